#ifndef RTSIM_MODEL_LANE_SIMULATION_H
#define RTSIM_MODEL_LANE_SIMULATION_H

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/parameters.h"

/// Where the lane engine runs: the scalar path alone, or 4 (AVX2) or 8
/// (AVX-512) series side by side in vector registers.
enum class LanePath { Scalar, Avx2, Avx512 };

/// The widest path this processor runs: AVX-512 F, DQ and VL give 8 lanes,
/// AVX2 with FMA 4, anything else the scalar path. A path whose kernels fail
/// their start-up check (the library's logarithm or power outside the
/// bounds they assume) is not run.
LanePath bestLanePath();

/// `requested` if this processor runs it, otherwise bestLanePath().
LanePath availableLanePath(LanePath requested);

/// The path named "scalar", "avx2" or "avx512"; nothing for another text.
std::optional<LanePath> lanePathNamed(std::string_view name);

/// The path of this process: the one the environment variable RTSIM_LANES
/// names where this processor runs it, otherwise bestLanePath(). Read once.
LanePath lanePath();

/// Series side by side on `path`: 1, 4 or 8.
int laneWidth(LanePath path);

/// One series: its generator seeded with `seed` (seriesSeed of the series),
/// then reactions 1, 2, ... into `times`, one reaction time each.
struct SeriesJob {
  std::uint64_t seed = 0;
  std::span<double> times;
};

/// How a run of the lane engine goes.
struct LaneOptions {
  LanePath path = lanePath();
  /// A reaction with more log lines than this is an error (0: no bound).
  std::uint64_t maxSteps = 0;
  /// A reaction with more log lines than this is redone by the scalar path,
  /// which counts on past it (and wraps the step number past 2^31 as it does).
  std::uint64_t laneSteps = std::uint64_t{1} << 24;
  /// For tests: the share of the lanes' operations taken as doubtful, which
  /// the scalar path then does.
  double forcedDoubt = 0;
};

/// What a run of the lane engine did.
struct LaneCounts {
  std::uint64_t reactions = 0;         ///< simulated
  std::uint64_t redone = 0;            ///< of them, whole by the scalar path
  std::uint64_t draws = 0;             ///< step terms
  std::uint64_t scalarDraws = 0;       ///< of them, by the scalar path
  std::uint64_t scalarOperations = 0;  ///< lanes' operations by the scalar path, terms included
};

/// Simulates the jobs' series as QuietReactions does, several side by side
/// in the lanes of `options.path`, with the same doubles in `times`: an
/// operation (a step term, a sum, a product) whose rounding a lane cannot
/// vouch for is done for that lane by the scalar path, and a reaction longer
/// than `maxSteps` or `laneSteps` is redone by the scalar path from where it
/// started. Returns false, with the times unspecified,
/// when it did not simulate them all: on the scalar path, for parameters
/// outside the model's rules, and when a reaction raised an error or passed
/// `maxSteps`; the caller then simulates them by the scalar path, which
/// raises that error where it arises. `parameters` as ReadParameters leaves
/// them when it returns true.
bool simulateInLanes(const ModelParameters& parameters, std::span<const SeriesJob> jobs,
                     const LaneOptions& options = {}, LaneCounts* counts = nullptr);

#endif
