// Between the lane engine (model/lane_simulation.h) and its kernels: one copy
// of model/lane_kernel.cpp per vector instruction set, each in a namespace of
// its own. Plain structures only, with nothing inline, so that the kernels'
// translation units define no function that code for another instruction
// set could end up calling.
#ifndef RTSIM_MODEL_LANE_KERNEL_H
#define RTSIM_MODEL_LANE_KERNEL_H

#include <cstdint>

#include "model/parameters.h"

/// One series to simulate: its generator seeded with `seed`, reactions
/// 1 .. `count`, their reaction times into `times`.
struct LaneJob {
  std::uint64_t seed;
  double* times;
  std::uint64_t count;
};

/// What one series carries from one reaction to the next, generator included.
struct LaneSeries {
  std::int32_t reactionNumber;  ///< of the reaction about to be simulated
  double carriedInhibition;
  double leftoverWork;
  std::uint64_t random[4];  ///< the xoshiro256** state
};

/// The operations of lane_arithmetic.h, for the scalar path to do on one lane.
enum class LaneOperation { Work, Rest, Add, Subtract, MultiplyAdd, SubtractProduct };

/// The scalar path, for what the lanes cannot vouch for.
struct LaneFallback {
  /// Simulates reaction series.reactionNumber from `series`, leaves there
  /// what the series carries on, and its reaction time in `time`. False when
  /// the reaction raised an error (arithmetic or the step bound); `series` is
  /// then unspecified.
  bool (*redo)(const void* context, LaneSeries& series, double& time);
  /// One operation on one lane's operands `in`, in the order of the lane
  /// function's parameters (Work: u; Rest: u, inhibition), into `out`.
  /// False when it raised an arithmetic error.
  bool (*operate)(const void* context, LaneOperation operation, const double* in, double& out);
  const void* context;
};

/// A run of the lane engine: its input, and counts of what it did.
struct LaneRun {
  const ModelParameters* parameters;  ///< pass ReadParameters, a1 finite and > 0
  const LaneJob* jobs;
  std::uint64_t jobCount;
  /// A reaction writing more log lines than this goes to the fallback, which
  /// raises the step bound where it is the model's.
  std::uint64_t stepLimit;
  LaneFallback fallback;
  /// For tests: a lane's operation goes to the fallback with probability
  /// forcedDoubt / 2^32, as if the arithmetic left it in doubt.
  std::uint32_t forcedDoubt;
  // Counted by the kernel:
  std::uint64_t reactions;         ///< simulated
  std::uint64_t redone;            ///< of them, whole by the fallback (the line limit)
  std::uint64_t draws;             ///< step terms
  std::uint64_t scalarDraws;       ///< of them, by the fallback
  std::uint64_t scalarOperations;  ///< operations by the fallback, step terms included
};

namespace lanes_avx2 {
/// Simulates the jobs, 4 series side by side (AVX2 and FMA). False as soon as
/// the fallback reports an error; the times are then unspecified.
bool simulate(LaneRun& run);
/// The kernels' start-up check: false where their arithmetic cannot be trusted
/// on this machine, which then takes the scalar path.
bool arithmeticHolds();
}  // namespace lanes_avx2

namespace lanes_avx512 {
/// simulate() of lanes_avx2, 8 series side by side (AVX-512 F, DQ and VL).
bool simulate(LaneRun& run);
/// arithmeticHolds() of lanes_avx2, for these kernels.
bool arithmeticHolds();
}  // namespace lanes_avx512

#endif
