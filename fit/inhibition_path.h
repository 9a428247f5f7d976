#ifndef RTSIM_FIT_INHIBITION_PATH_H
#define RTSIM_FIT_INHIBITION_PATH_H

#include <span>
#include <vector>

#include "model/parameters.h"

/// A reaction time within this relative distance of A counts as A: the
/// reaction had no rest (its work ends in a step cut at A, whose rounding
/// can leave the time a few units in the last place off).
constexpr double kAtMinimumTolerance = 1e-9;

/// The inhibition at the end of each reaction of a series, which the
/// reaction times and the parameters determine: within a reaction the work
/// adds up to A and the rests lower the inhibition by a0 times their length,
/// so I_n = I_n−1 + a1·A − a0·(RT_n − A), from I_0 = y0.
struct InhibitionPath {
  std::vector<double> inhibition;  ///< I_n at index n − 1
  std::vector<bool> restless;      ///< RT_n is A (within kAtMinimumTolerance): I_n = I_n−1 + a1·A exactly
  /// False when the series is impossible under the parameters: some RT_n
  /// below A, or some I_n ≤ 0. The path stops at the first such reaction.
  bool possible = true;
};

/// The path of a series of reaction times from reaction 1 on, computed in
/// the extended format and stored as doubles.
InhibitionPath inhibitionPath(std::span<const double> times, const ModelParameters& parameters);

/// The reaction time that takes the inhibition from `before` to `after`:
/// A + (a1·A − (after − before))/a0.
double reactionTime(const ModelParameters& parameters, double before, double after);

#endif
