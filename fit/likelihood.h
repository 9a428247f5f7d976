#ifndef RTSIM_FIT_LIKELIHOOD_H
#define RTSIM_FIT_LIKELIHOOD_H

#include <cstdint>

#include "engine/observation.h"
#include "fit/estimator.h"
#include "model/parameters.h"

/// How the likelihood is computed.
struct LikelihoodOptions {
  /// Time steps (and cells) over one reaction's work in the transition
  /// kernel; the cost grows as steps², the error falls as 1/steps² (the
  /// log-likelihood of 1000 reaction times of the defaults is about 0.19
  /// too low at 50 steps, 0.05 at 100; docs/fitting.md).
  std::uint32_t steps = 100;
  /// Threads evaluating the reactions' transitions; the result is the same
  /// for every count.
  std::uint32_t threads = 1;
  /// Each transition's log-density also at 4/5 of the steps, and the two
  /// extrapolated to infinitely many steps along the 1/steps² law, at 1.64
  /// times the cost. It cancels the regular part of the error but amplifies
  /// the irregular part (cells near 0 and the cusp) about fourfold: at 50
  /// steps the error was at most 0.04 in 13 data sets, at 40 steps up to 0.2.
  bool extrapolate = false;
  /// Time steps per reaction of the filter over the inhibition
  /// (observedLogLikelihood with noise, contaminants or a missing trial;
  /// FilterOptions::steps): the grid has about 6.5 times as many points at
  /// the defaults, the cost grows as their square (docs/fitting.md gives
  /// the figures).
  std::uint32_t filterSteps = 48;
};

/// The log-likelihood of one participant's series at `parameters`, each
/// series complete from reaction 1 (no time missing), without measurement
/// noise: the times determine the inhibition I_n after every reaction
/// (inhibitionPath), and the series' likelihood is the product over its
/// reactions of exp(−c1·A) where RT_n is A (no rest) and otherwise
/// a0·p_A(I_n | I_n−1), p_A the density of TransitionKernel. −infinity when
/// the series is impossible there (an RT below A or an I_n ≤ 0).
///
/// Throws std::invalid_argument naming the value: a parameter that is not a
/// finite number above 0 (y0: ≥ 0), a reaction time that is not a finite
/// number above 0 (by series and reaction), steps or threads below 1.
double logLikelihood(const ObservedSeries& data, const ModelParameters& parameters,
                     const LikelihoodOptions& options = {});

/// The log-likelihood of observed times: each time is t0 + the model's time
/// + Normal(0, sigma²) noise, or with probability pc a contaminant uniform
/// over the participant's observed range (the smallest to the largest time
/// of `data`). A missing trial (NaN) contributes nothing of its own, while
/// the inhibition runs on through it. With sigma and pc 0 and no time
/// missing this is logLikelihood of the times less t0 (−infinity when one
/// is not above t0); otherwise the forward filter of
/// filteredLogLikelihood with options.filterSteps (options.steps is the
/// pair likelihood's only).
///
/// Throws std::invalid_argument naming the value: what logLikelihood and
/// checkObservation refuse (a missing time is allowed), filterSteps below
/// 1, pc above 0 where every observed time is the same.
double observedLogLikelihood(const ObservedSeries& data, const ModelParameters& parameters,
                             const Observation& observation, const LikelihoodOptions& options = {});

#endif
