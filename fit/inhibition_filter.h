#ifndef RTSIM_FIT_INHIBITION_FILTER_H
#define RTSIM_FIT_INHIBITION_FILTER_H

#include <cstdint>

#include "engine/observation.h"
#include "fit/estimator.h"
#include "model/parameters.h"

/// How the filter's grid is laid out.
struct FilterOptions {
  /// Time steps per reaction of the transition kernel, whose cells of width
  /// a1·A/steps are the grid's spacing; the grid covers the inhibition from
  /// 0 to the top of the range (docs/fitting.md): about 310 points at the
  /// defaults, at most kFilterMostPoints. The cost grows as the square of
  /// the points, the error falls about as 1/steps².
  std::uint32_t steps = 48;
  /// Threads filtering the series; the result is the same for every count.
  std::uint32_t threads = 1;
};

/// The most grid points of the filter: a range wider than this many steps
/// is cut at the top.
constexpr std::uint32_t kFilterMostPoints = 2000;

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
/// value: high not above low with pc > 0, steps or threads below 1.
double filteredLogLikelihood(const ObservedSeries& data, const ModelParameters& parameters,
                             const Observation& observation, double low, double high,
                             const FilterOptions& options = {});

#endif
