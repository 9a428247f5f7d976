#include "model/simulation.h"

#include "model/checked.h"

using checked::divide;
using checked::Ext;
using checked::store;

namespace {

constexpr double kReactionNumberAxisMaximum = 50;

// One run of the process over the shared state; the steps read like the model.
class Reaction {
 public:
  Reaction(SimulatorState& state, ReactionView& view, UniformSource& random)
      : p_(state.parameters), series_(state.series), run_(state.run), view_(view), random_(random) {}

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
      ++run_.N;
      if (run_.N == 3 && series_.ReactionNumber > 1) restStep();
      workStep();
      restStep();
    }
  }

 private:
  void startSeries() {
    run_.Inhibition = p_.y0;
    view_.repaintNow();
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
    run_.WTerm = store(0 - checked::ln(random_.next()) * divide(1, p_.c1));
    run_.Inhibition = store(Ext(p_.a1) * run_.WTerm + run_.Inhibition);
    run_.YEnd = run_.Inhibition;
    run_.K = 1;
    run_.asom = store(Ext(run_.asom) + run_.WTerm);
    if (completed()) {
      // The step is cut where the accumulated work equals A; Inhibition and
      // asom keep their untruncated values.
      const double excess = store(Ext(run_.asom) - p_.A);
      run_.YEnd = store(run_.YEnd - Ext(excess) * p_.a1);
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
    const Ext survives = checked::power(random_.next(), divide(p_.a0, p_.c0));
    run_.DTerm = store((1 - survives) * divide(1, p_.a0) * run_.Inhibition);
    run_.Inhibition = store(run_.Inhibition - Ext(p_.a0) * run_.DTerm);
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

  // Accumulated work landing exactly on A completes the reaction as well.
  bool completed() const { return run_.asom >= p_.A; }

  void plot() { view_.addPoint(Series::InhibitionPath, run_.XValue, run_.YValue); }

  void logShort() { log(LogLine::Kind::Short); }
  void logLong() { log(LogLine::Kind::Long); }
  void log(LogLine::Kind kind) {
    view_.appendLogLine(LogLine{kind, run_.N, run_.K, run_.YBegin, run_.YEnd, run_.WTerm, run_.DTerm,
                                run_.XValue, run_.YValue, run_.asom});
  }

  const ModelParameters& p_;
  SeriesState& series_;
  RunState& run_;
  ReactionView& view_;
  UniformSource& random_;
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

  Reaction(state, view, random).run();
  return true;
}
