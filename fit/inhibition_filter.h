#ifndef RTSIM_FIT_INHIBITION_FILTER_H
#define RTSIM_FIT_INHIBITION_FILTER_H

#include <cstdint>

#include "engine/observation.h"
#include "fit/estimator.h"
#include "model/parameters.h"

/// How the filter's grid is laid out.
struct FilterOptions {
  /// About this many grid points over the inhibition, from 0 to the top of
  /// the range (docs/fitting.md); the grid spacing is a1·A/steps with steps
  /// the whole number that comes nearest (at least kFilterMinimumSteps), so
  /// that the spacing is a cell of TransitionKernel. The cost grows as
  /// cells², the error falls about as 1/cells².
  std::uint32_t cells = 200;
  /// Threads filtering the series; the result is the same for every count.
  std::uint32_t threads = 1;
};

/// The fewest time steps per reaction of the filter's transition kernel.
constexpr std::uint32_t kFilterMinimumSteps = 8;

/// The log-likelihood of observed times by a forward filter over the latent
/// inhibition I_n after each reaction. Each observed time is t0 + RT_n +
/// Normal(0, sigma²) with probability 1 − pc, where RT_n = A + (a1·A −
/// (I_n − I_n−1))/a0, and uniform over [low, high] with probability pc; a
/// missing trial (NaN) observes nothing while the inhibition runs on. With
/// sigma 0 a time within kAtMinimumTolerance of t0 + A is the restless
/// reaction's point mass (probability (1 − pc)·exp(−c1·A)), any other has a
/// density, as in logLikelihood.
///
/// The law of the inhibition is carried on grid points that move with the
/// path the times imply (docs/fitting.md), so that as sigma → 0 the filter
/// tends to the product of transitions of logLikelihood, up to the grid's
/// error. The transition densities come from TransitionKernel on lattice
/// starts, once per call, and are interpolated between them.
///
/// The parameters must be valid (A, a1, a0, c1, c0 above 0, y0 ≥ 0), the
/// observation valid (checkObservation) and every time finite or NaN; when
/// pc > 0, high must be above low. Throws std::invalid_argument naming the
/// value: high not above low with pc > 0, cells or threads below 1.
double filteredLogLikelihood(const ObservedSeries& data, const ModelParameters& parameters,
                             const Observation& observation, double low, double high,
                             const FilterOptions& options = {});

#endif
