#include "model/simulation.h"

#include <string>

#include "model/checked.h"
#include "model/step_terms.h"

using checked::divide;
using checked::Ext;
using checked::store;

namespace {

constexpr double kReactionNumberAxisMaximum = 50;

// Sends the path and the log of a reaction to the window.
class ViewTrace {
 public:
  explicit ViewTrace(ReactionView& view) : view_(view) {}
  void repaint() { view_.repaintNow(); }
  void point(double x, double y) { view_.addPoint(Series::InhibitionPath, x, y); }
  void line(const LogLine& line) { view_.appendLogLine(line); }

 private:
  ReactionView& view_;
};

std::uint64_t lineLimit(std::uint64_t maxSteps) { return maxSteps == 0 ? UINT64_MAX : maxSteps; }

// Receives nothing but counts the lines: with these inline, no log line is
// even assembled.
class NoTrace {
 public:
  explicit NoTrace(std::uint64_t maxSteps) : left_(lineLimit(maxSteps)), limit_(maxSteps) {}
  void repaint() {}
  void point(double, double) {}
  void line(const LogLine&) {
    if (left_-- == 0) [[unlikely]]
      throw StepLimitError(limit_);
  }

 private:
  std::uint64_t left_;
  std::uint64_t limit_;
};

// Hands every line to a sink, up to the bound.
class SinkTrace {
 public:
  SinkTrace(StepSink& sink, std::uint64_t maxSteps) : sink_(sink), left_(lineLimit(maxSteps)), limit_(maxSteps) {}
  void repaint() {}
  void point(double, double) {}
  void line(const LogLine& line) {
    if (left_-- == 0) throw StepLimitError(limit_);
    sink_.step(line);
  }

 private:
  StepSink& sink_;
  std::uint64_t left_;
  std::uint64_t limit_;
};

// One run of the process over the shared state; the steps read like the model.
// `Random` is the concrete source where the caller knows it, so that the draw
// of the batch path is not a virtual call; `Terms` computes the step durations.
template <class Trace, class Random, class Terms>
class Reaction {
 public:
  Reaction(const ModelParameters& p, const Terms& terms, SeriesState& series, RunState& run, Trace trace,
           Random& random)
      : p_(p), series_(series), run_(run), trace_(trace), random_(random), terms_(terms) {}

  void run() {
    run_.asom = 0;
    // The leftover work is rescaled to the current a1, so that the inhibition
    // it adds, a1 times the leftover, stays what it was when it was produced.
    series_.LeftoverWork = store(divide(series_.PreviousA1, p_.a1) * series_.LeftoverWork);
    series_.PreviousA1 = p_.a1;

    if (series_.ReactionNumber == 1) {
      startSeries();
    } else {
      continueSeries();
    }
    while (run_.asom < p_.A) {
      // A reaction that never ends with no log to stop it (a batch run) counts
      // on past 2^31 steps by wrapping, as a 32-bit counter does, not by
      // undefined overflow.
      run_.N = static_cast<std::int32_t>(static_cast<std::uint32_t>(run_.N) + 1u);
      if (run_.N == 3 && series_.ReactionNumber > 1) restStep();
      workStep();
      restStep();
    }
  }

 private:
  void startSeries() {
    run_.Inhibition = p_.y0;
    trace_.repaint();
    run_.N = 1;
    run_.K = 1;
    run_.YValue = run_.Inhibition;
    run_.XValue = 0;
    plot();
    logShort();
  }

  void continueSeries() {
    run_.N = 1;
    run_.K = 1;
    run_.YValue = series_.CarriedInhibition;
    run_.XValue = 0;
    plot();
    logShort();

    run_.K = 2;
    run_.YValue = store(Ext(p_.a1) * series_.LeftoverWork + series_.CarriedInhibition);
    run_.XValue = series_.LeftoverWork;
    run_.asom = store(Ext(run_.asom) + series_.LeftoverWork);
    // A leftover that reaches A completes the reaction on its own; reaching A
    // exactly counts too, so the carried state never goes stale.
    if (series_.LeftoverWork >= p_.A) {
      series_.LeftoverWork = store(Ext(series_.LeftoverWork) - p_.A);
      run_.XValue = p_.A;
      run_.YValue = store(Ext(p_.a1) * p_.A + series_.CarriedInhibition);
      series_.CarriedInhibition = run_.YValue;
    }
    plot();
    logShort();
    run_.Inhibition = run_.YValue;
    run_.N = 2;
  }

  void workStep() {
    run_.YBegin = run_.Inhibition;
    run_.WTerm = terms_.work(random_.next());
    run_.Inhibition = store(Ext(p_.a1) * run_.WTerm + run_.Inhibition);
    run_.YEnd = run_.Inhibition;
    run_.K = 1;
    run_.asom = store(Ext(run_.asom) + run_.WTerm);
    if (completed()) {
      // The step is cut where the accumulated work equals A; Inhibition and
      // asom keep their untruncated values.
      const double excess = store(Ext(run_.asom) - p_.A);
      run_.YEnd = nonNegative(store(run_.YEnd - Ext(excess) * p_.a1));
      series_.CarriedInhibition = run_.YEnd;
      run_.WTerm = store(Ext(run_.WTerm) - excess);
      series_.LeftoverWork = excess;
    }
    run_.YValue = run_.YEnd;
    run_.XValue = store(Ext(run_.XValue) + run_.WTerm);
    plot();
    logLong();
  }

  void restStep() {
    run_.YBegin = run_.Inhibition;
    run_.DTerm = terms_.rest(random_.next(), run_.Inhibition);
    run_.Inhibition = nonNegative(store(run_.Inhibition - Ext(p_.a0) * run_.DTerm));
    run_.YEnd = run_.Inhibition;
    run_.K = 2;
    run_.YValue = run_.YEnd;
    run_.XValue = store(Ext(run_.XValue) + run_.DTerm);
    if (completed()) {
      // The rest after the completing work step is drawn and logged, but its
      // point repeats the completion point.
      run_.XValue = store(Ext(run_.XValue) - run_.DTerm);
      run_.YValue = series_.CarriedInhibition;
    }
    plot();
    logLong();
  }

  // A rest leaves the fraction U^(a0/c0) >= 0 of the inhibition, and a cut work
  // step ends no lower than it began, so inhibition is never below 0. The
  // difference of rounded terms can still land a rounding error below 0 (a
  // DTerm of 1e290 is rounded before a0 times it is subtracted), and the next
  // rest would then run time backwards: the inhibition stored is 0 instead.
  static double nonNegative(double inhibition) { return inhibition < 0 ? 0 : inhibition; }

  // Accumulated work landing exactly on A completes the reaction as well.
  bool completed() const { return run_.asom >= p_.A; }

  void plot() { trace_.point(run_.XValue, run_.YValue); }

  void logShort() { log(LogLine::Kind::Short); }
  void logLong() { log(LogLine::Kind::Long); }
  void log(LogLine::Kind kind) {
    trace_.line(LogLine{kind, run_.N, run_.K, run_.YBegin, run_.YEnd, run_.WTerm, run_.DTerm, run_.XValue, run_.YValue,
                        run_.asom});
  }

  const ModelParameters& p_;
  SeriesState& series_;
  RunState& run_;
  Trace trace_;
  Random& random_;
  const Terms& terms_;
};

}  // namespace

bool SimulateReaction(SimulatorState& state, ReactionView& view, UniformSource& random) {
  view.clearLog();
  view.clearSeries(Series::InhibitionPath);
  if (!ReadParameters(state.parameters, view)) return false;

  Predictions& predictions = state.predictions;
  predictions.AxisSpan = state.parameters.AxisSpan();
  view.setAxisRange(Axis::Time, 0, predictions.AxisSpan);
  view.setAxisMinimum(Axis::Inhibition, 0);
  view.setAxisRange(Axis::ReactionNumber, 0, kReactionNumberAxisMaximum);
  view.setAxisRange(Axis::ReactionTime, 0, predictions.AxisSpan);
  predictions.MeanRT = state.parameters.MeanRT();
  predictions.MeanPlusSD = state.parameters.MeanPlusSD();

  // The parameters have passed their checks, so 1/c1, a0/c0 and 1/a0 are
  // finite in the extended range: computing them once before the steps rather
  // than in every step cannot move or add an error.
  const ReferenceTerms terms(state.parameters);
  Reaction<ViewTrace, UniformSource, ReferenceTerms>(state.parameters, terms, state.series, state.run, ViewTrace(view),
                                                     random)
      .run();
  return true;
}

StepLimitError::StepLimitError(std::uint64_t limit)
    : std::runtime_error("more than " + std::to_string(limit) + " steps"), limit_(limit) {}

void QuietReactions::run(SeriesState& series, RunState& run, Xoshiro256Uniform& random) const {
  Reaction<NoTrace, Xoshiro256Uniform, FastTerms>(parameters_, terms_, series, run, NoTrace(maxSteps_), random).run();
}

void QuietReactions::trace(SeriesState& series, RunState& run, Xoshiro256Uniform& random, StepSink& sink) const {
  Reaction<SinkTrace, Xoshiro256Uniform, FastTerms>(parameters_, terms_, series, run, SinkTrace(sink, maxSteps_), random)
      .run();
}

void RunQuietReaction(const ModelParameters& parameters, SeriesState& series, RunState& run, Xoshiro256Uniform& random,
                      std::uint64_t maxSteps) {
  QuietReactions(parameters, maxSteps).run(series, run, random);
}

void RunTracedReaction(const ModelParameters& parameters, SeriesState& series, RunState& run, Xoshiro256Uniform& random,
                       StepSink& sink, std::uint64_t maxSteps) {
  QuietReactions(parameters, maxSteps).trace(series, run, random, sink);
}
