/*
 * Picks the widest usable instruction set and runs a batch of series through its kernel, with
 * scalar code standing in where a lane cannot go on. simulateInLanes settles the path, turns down
 * the scalar path and unsuitable parameters, then fills one LaneRun that points at the jobs, the
 * parameters and a Fallback. The kernel calls back through the Fallback's two static functions,
 * which get the object as an untyped context. The processor checks and the process's path are
 * function-local statics, so each is worked out once.
 */
#include "model/lane_simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "model/checked.h"
#include "model/lane_kernel.h"
#include "model/simulation.h"
#include "model/step_terms.h"

namespace {

// A path runs where the processor has its instructions and its kernels pass
// their start-up check (which needs those instructions), each found once.
bool supportsAvx2() {
  // The order of the && matters: arithmeticHolds() runs only after both processor tests pass,
  // since without those instructions it could not execute.
  static const bool supports =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && lanes_avx2::arithmeticHolds();
  return supports;
}

bool supportsAvx512() {
  static const bool supports = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") &&
                               __builtin_cpu_supports("fma") && lanes_avx512::arithmeticHolds();
  return supports;
}

// The lanes take the leftover work's rescale by PreviousA1/a1 as exactly 1
// and the terms' ratios 1/c1, a0/c0, 1/a0 as finite: true for every set that
// passes the parameter rules with finite values. Anything else (and a1 = 0,
// whose rescale is an error) stays on the scalar path.
bool lanesTake(const ModelParameters& p) {
  for (double positive : {p.A, p.a1, p.a0, p.c1, p.c0})
    if (!(positive > 0) || !std::isfinite(positive)) return false;
  return p.y0 >= 0 && std::isfinite(p.y0);
}

// The scalar path's reactions and operations for a lane.
struct Fallback {
  QuietReactions reactions;
  FastTerms terms;
  double a1;

  // Does one operation on the operands in `in`. An arithmetic error becomes a false return, with
  // `out` left unwritten.
  static bool operate(const void* context, LaneOperation operation, const double* in, double& out) {
    using checked::Ext;
    using checked::store;
    const Fallback& self = *static_cast<const Fallback*>(context);
    try {
      switch (operation) {
        case LaneOperation::Work: out = self.terms.work(in[0]); break;
        case LaneOperation::Rest: out = self.terms.rest(in[0], in[1]); break;
        case LaneOperation::Add: out = store(Ext(in[0]) + in[1]); break;
        case LaneOperation::Subtract: out = store(Ext(in[0]) - in[1]); break;
        // The product stays in Ext until store() rounds the whole sum: 2, 3, 4 gives 10.
        case LaneOperation::MultiplyAdd: out = store(Ext(in[0]) * in[1] + in[2]); break;
        case LaneOperation::SubtractProduct: out = store(in[0] - Ext(in[1]) * in[2]); break;
      }
    } catch (const checked::ArithmeticError&) {
      return false;
    }
    return true;
  }

  // Simulates one whole reaction on copies of the lane's state. The lane and `time` are written
  // only after run() succeeds, so a false return leaves both as they were.
  static bool redo(const void* context, LaneSeries& lane, double& time) {
    const Fallback& self = *static_cast<const Fallback*>(context);
    SeriesState series;
    series.ReactionNumber = lane.reactionNumber;
    series.CarriedInhibition = lane.carriedInhibition;
    series.LeftoverWork = lane.leftoverWork;
    // Equal to the current a1, so the leftover work's rescale is 1 here too.
    series.PreviousA1 = self.a1;
    RunState run;
    Xoshiro256Uniform random;
    random.setState({lane.random[0], lane.random[1], lane.random[2], lane.random[3]});
    try {
      self.reactions.run(series, run, random);
    } catch (const checked::ArithmeticError&) {
      return false;
    } catch (const StepLimitError&) {
      return false;
    }
    lane.carriedInhibition = series.CarriedInhibition;
    lane.leftoverWork = series.LeftoverWork;
    const auto state = random.state();
    // The lane's next reaction must draw on from where this one stopped.
    for (std::size_t i = 0; i < state.size(); ++i) lane.random[i] = state[i];
    time = run.XValue;
    return true;
  }
};

}  // namespace

LanePath bestLanePath() {
  if (supportsAvx512()) return LanePath::Avx512;
  if (supportsAvx2()) return LanePath::Avx2;
  return LanePath::Scalar;
}

LanePath availableLanePath(LanePath requested) {
  switch (requested) {
    case LanePath::Scalar: return requested;
    case LanePath::Avx2: return supportsAvx2() ? requested : bestLanePath();
    case LanePath::Avx512: return supportsAvx512() ? requested : bestLanePath();
  }
  return bestLanePath();
}

std::optional<LanePath> lanePathNamed(std::string_view name) {
  if (name == "scalar") return LanePath::Scalar;
  if (name == "avx2") return LanePath::Avx2;
  if (name == "avx512") return LanePath::Avx512;
  return std::nullopt;
}

LanePath lanePath() {
  static const LanePath path = [] {
    const char* name = std::getenv("RTSIM_LANES");
    // The match is exact, so "AVX2" in capitals counts as no request.
    const std::optional<LanePath> requested = name ? lanePathNamed(name) : std::nullopt;
    return requested ? availableLanePath(*requested) : bestLanePath();
  }();
  return path;
}

int laneWidth(LanePath path) {
  switch (path) {
    case LanePath::Scalar: return 1;
    case LanePath::Avx2: return 4;
    case LanePath::Avx512: return 8;
  }
  return 1;
}

bool simulateInLanes(const ModelParameters& parameters, std::span<const SeriesJob> jobs, const LaneOptions& options,
                     LaneCounts* counts) {
  const LanePath path = availableLanePath(options.path);
  if (path == LanePath::Scalar || !lanesTake(parameters)) return false;
  std::vector<LaneJob> laneJobs;
  laneJobs.reserve(jobs.size());
  for (const SeriesJob& job : jobs) laneJobs.push_back(LaneJob{job.seed, job.times.data(), job.times.size()});
  const Fallback fallback{QuietReactions(parameters, options.maxSteps), FastTerms(parameters), parameters.a1};
  LaneRun run{};
  run.parameters = &parameters;
  run.jobs = laneJobs.data();
  run.jobCount = laneJobs.size();
  // A maxSteps of 0 means no bound, so it must stay out of the minimum: 0 gives laneSteps, 1000
  // with the default laneSteps gives 1000.
  run.stepLimit = options.maxSteps == 0 ? options.laneSteps : std::min(options.maxSteps, options.laneSteps);
  // These pointers refer to locals, so `run` must not be used after this call returns.
  run.fallback = LaneFallback{&Fallback::redo, &Fallback::operate, &fallback};
  // Scales the share to 32 bits: 0.5 becomes 2147483648. The cap keeps 1 at 4294967295, as 2^32
  // would not fit.
  run.forcedDoubt = static_cast<std::uint32_t>(std::fmin(options.forcedDoubt, 1 - 0x1p-32) * 0x1p32);
  const bool done = path == LanePath::Avx512 ? lanes_avx512::simulate(run) : lanes_avx2::simulate(run);
  if (counts) {
    // Added rather than assigned, so one LaneCounts can total several runs, failed ones included.
    counts->reactions += run.reactions;
    counts->redone += run.redone;
    counts->draws += run.draws;
    counts->scalarDraws += run.scalarDraws;
    counts->scalarOperations += run.scalarOperations;
  }
  return done;
}
