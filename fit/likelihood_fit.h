#ifndef RTSIM_FIT_LIKELIHOOD_FIT_H
#define RTSIM_FIT_LIKELIHOOD_FIT_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fit/estimator.h"

/// The time steps of the likelihood's transition kernel for n reaction
/// times, chosen by the accuracy wanted: the log-likelihood's error is about
/// −0.48·n/steps² (measured at the defaults, docs/fitting.md) and nearly the
/// same across parameters near an estimate. The search: at most 1 (from 30
/// to 60 steps); the polish and the reported log-likelihood: at most 0.1
/// (from 60 to 200 steps; above 9000 times the cap lets it grow as n).
std::uint32_t searchSteps(std::size_t times);
std::uint32_t polishSteps(std::size_t times);

/// The maximum-likelihood fit of one participant's series (what fitModel
/// does for FitMethod::Likelihood), with the options' fixed values and
/// observation: t0 taken off every time, sigma and pc held at their values
/// unless free (FitOptions::freeSigma, freePc). The likelihood is
/// observedLogLikelihood's: the exact product of pairs without noise,
/// contaminants or a missing trial, else the filter.
///
/// Without noise, A (when free) is the fastest time less t0, exactly: the
/// likelihood is 0 for A above it and rises with A up to it. Its interval is
/// that time within kAtMinimumTolerance when the fastest time is repeated
/// (the model puts ties only at A); otherwise A is at most that time and the
/// lower end is not estimated (NaN, A marked weak). The other free
/// parameters are searched on their logarithms with NLopt's Nelder–Mead
/// from `starts` starting points (the closed-form guesses of the moment fit,
/// made possible where they are not, and points drawn from the seed within a
/// factor of 3) at searchSteps, the best searched again to a tolerance of
/// 10⁻⁴, then polished with NLopt's BOBYQA at polishSteps, where the
/// reported log-likelihood is computed. A fixed A above the fastest time is
/// refused.
///
/// With sigma or pc free or above 0, A is searched with the others, sigma
/// on its logarithm and pc as ln(pc)/3 in the moment fit's bounds
/// (makeSearchSpace, from the guess of the blurred statistics), and with
/// the filter (noise, contaminants or a gap) every stage is Nelder–Mead
/// with a value tolerance above the filter's roughness, the search at 32
/// filter steps and the polish and the reported value at 48
/// (docs/fitting.md). sigma and pc get rows after y0 when free or above 0,
/// profile intervals when free, and count in AIC and BIC when free;
/// FitResult::observation is the observation at the estimate.
///
/// With `intervals`, each free parameter but a boundary A gets its 95 % profile
/// likelihood interval (where 2·(ℓmax − ℓprofile) = 3.84, ℓprofile
/// re-maximised over the others at each point, at searchSteps) and se =
/// half its width/1.96; work_step = 1/c1 the interval of c1 transformed.
/// MeanRT, SD, q and rest_step get no interval (NaN).
///
/// With IntervalMethod::Bootstrap the intervals come instead from
/// options.bootstrap parametric replicates (none with 0): data sets of the
/// data's design and missing trials simulated at the estimate through its
/// observation, each fitted as the data were (point estimate only, one
/// thread each: the same replicates for every thread count); se is their
/// SD and the interval the basic one in logarithms, θ̂²/q97.5 to θ̂²/q2.5
/// with q the replicates' percentiles, for every free parameter, sigma and
/// pc and all derived quantities, except A at the fastest time, which keeps
/// its exact interval. FitResult::bootstrap counts
/// the replicates used: one whose fit finds no possible start is left out.
/// Throws as fitModel does.
FitResult fitLikelihood(const ObservedSeries& data, const FitOptions& options,
                        const FitProgressCallback& progress = {}, bool intervals = true);

/// A likelihood-ratio test of nested fits: the parameters in `null` held at
/// those values against the fit `free` with the options' fixed values.
struct LikelihoodRatioTest {
  std::string hypothesis;          ///< "c0=0.5", several joined by ","
  double nullLogLikelihood = 0;    ///< of the fit under the hypothesis
  double statistic = 0;            ///< 2·(ℓfree − ℓnull), at least 0
  int df = 0;                      ///< the parameters the hypothesis fixes
  double p = 0;                    ///< P(χ²_df ≥ statistic)
};

/// Fits the data again with `null`'s values fixed as well (point estimate
/// only) and compares; `observation` holds sigma and pc (free in the
/// options) at its values too ("sigma=0"). sigma = 0 or pc = 0 lies on the
/// edge of its range, where the statistic's law is the 50:50 mixture of 0
/// and χ²₁: the χ² p is then conservative (twice the mixture's). Throws
/// std::invalid_argument when `null` and `observation` name nothing, or
/// something the options hold already, and as fitModel does.
LikelihoodRatioTest likelihoodRatioTest(const ObservedSeries& data, const FitOptions& options,
                                        const FitResult& free,
                                        const std::array<std::optional<double>, 6>& null,
                                        const std::array<std::optional<double>, 2>& observation = {});

#endif
