#ifndef RTSIM_MODEL_SIMULATION_H
#define RTSIM_MODEL_SIMULATION_H

#include <cstdint>
#include <stdexcept>

#include "model/parameters.h"
#include "model/random.h"
#include "model/reaction_view.h"
#include "model/step_terms.h"

/// What lives from one reaction of a series to the next.
struct SeriesState {
  std::int32_t ReactionNumber = 0;  ///< number of the reaction about to be simulated
  double CarriedInhibition = 0;     ///< inhibition when the last reaction completed
  double LeftoverWork = 0;          ///< work by which the last reaction passed A
  double PreviousA1 = 0;            ///< the a1 with which LeftoverWork was produced
};

/// The working values of one reaction, kept after it: XValue is its reaction time.
struct RunState {
  double Inhibition = 0;
  double XValue = 0;
  double YValue = 0;
  double asom = 0;
  double WTerm = 0;
  double DTerm = 0;
  double YBegin = 0;
  double YEnd = 0;
  std::int32_t N = 0;
  std::int32_t K = 0;
};

/// All state of the program, owned by its window.
struct SimulatorState {
  ModelParameters parameters;
  Predictions predictions;
  SeriesState series;
  RunState run;
};

/// Simulates one reaction: clears the log and the inhibition path, reads the
/// parameters, sets the axes, then alternates work and rest steps until the
/// accumulated work reaches A, sending every point and log line to the view.
/// Returns false, having changed nothing else, when a parameter failed its
/// check. Arithmetic and view errors propagate; what was done stays done.
bool SimulateReaction(SimulatorState& state, ReactionView& view, UniformSource& random);

/// The error that ends a reaction with more steps (log lines) than its bound.
class StepLimitError : public std::runtime_error {
 public:
  explicit StepLimitError(std::uint64_t limit);
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
};

/// Receives the log lines of a reaction, one per step, as they are made.
class StepSink {
 public:
  virtual ~StepSink() = default;
  virtual void step(const LogLine& line) = 0;
};

/// The process of SimulateReaction alone, for many reactions at speed: the
/// same results bit for bit, draws, decisions and errors (the step durations
/// come from FastTerms), with nothing drawn or logged, the parameters not read
/// again and the predictions not recomputed. Prepared once for many reactions
/// with the same parameters.
class QuietReactions {
 public:
  /// `parameters` must have passed ReadParameters. With `maxSteps` above 0, a
  /// reaction that would write more log lines than that throws StepLimitError
  /// instead (0: no bound).
  explicit QuietReactions(const ModelParameters& parameters, std::uint64_t maxSteps = 0)
      : parameters_(parameters), terms_(parameters), maxSteps_(maxSteps) {}

  /// Simulates one reaction; its reaction time is run.XValue afterwards.
  void run(SeriesState& series, RunState& run, Xoshiro256Uniform& random) const;

  /// run(), with every log line handed to `sink` (the lines of the bound
  /// reached are delivered, the one beyond it is not).
  void trace(SeriesState& series, RunState& run, Xoshiro256Uniform& random, StepSink& sink) const;

 private:
  ModelParameters parameters_;
  FastTerms terms_;
  std::uint64_t maxSteps_;
};

/// One reaction of QuietReactions(parameters, maxSteps).
void RunQuietReaction(const ModelParameters& parameters, SeriesState& series, RunState& run, Xoshiro256Uniform& random,
                      std::uint64_t maxSteps = 0);

/// One traced reaction of QuietReactions(parameters, maxSteps).
void RunTracedReaction(const ModelParameters& parameters, SeriesState& series, RunState& run, Xoshiro256Uniform& random,
                       StepSink& sink, std::uint64_t maxSteps = 0);

#endif
