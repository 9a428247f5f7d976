#ifndef RTSIM_FIT_SEARCH_SPACE_H
#define RTSIM_FIT_SEARCH_SPACE_H

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/observation.h"
#include "fit/statistics.h"
#include "model/parameters.h"

/// The parameters' names as the fit reports them, indexed by Parameter.
extern const std::array<const char*, 6> kParameterNames;

/// Where the search for the free parameters runs: their logarithms, each
/// within bounds, the fixed ones held at their values. When A is free, a1
/// and c1 are searched as a1·A and c1·A: the mean reaction time fixes
/// A·(1 + a1/a0) and the point mass at A fixes c1·A far more sharply than
/// either alone, and a simplex walks along such ridges slowly.
struct SearchSpace {
  ModelParameters base;              ///< the fixed values, and the starting guess of the free ones
  std::vector<Parameter> free;       ///< in Parameter order
  std::vector<double> lower, upper;  ///< bounds of the logarithms
  bool timesA = false;               ///< a1 and c1 (when free) searched as a1·A and c1·A
  /// The noise's SD and the share of contaminants: held at these values, or
  /// (when free) started from them and searched as their logarithms after
  /// the model's free parameters, sigma before pc. t0 is never searched.
  Observation observation;
  bool freeSigma = false;
  bool freePc = false;

  /// How many values the search moves: the free parameters, sigma, pc.
  std::size_t dimensions() const { return free.size() + (freeSigma ? 1 : 0) + (freePc ? 1 : 0); }
  /// The parameters at the logarithms of the free ones.
  ModelParameters at(std::span<const double> logs) const;
  /// The observation there (t0 that of `observation`).
  Observation observationAt(std::span<const double> logs) const;
  /// The logarithms of a point: the free parameters', then those of the
  /// free sigma and pc, taken from `observed` (none: from `observation`).
  std::vector<double> logsOf(const ModelParameters& parameters, const Observation* observed = nullptr) const;
};

/// Where a free share of contaminants starts.
constexpr double kContaminantsStart = 0.01;

/// Checks the fixed values: each must be finite and pass its parameter's
/// rule, at least one parameter must stay free, and the scale of a1, a0, c0
/// and y0 (which no reaction time shows) must be set by fixing one of a1, a0
/// or c0, or y0 above 0. Throws std::invalid_argument with the reason.
void checkFixed(const std::array<std::optional<double>, 6>& fixed);

/// A first guess of the parameters from the data's statistics (those of
/// statisticsFor), from the model's closed forms: A from the minimum,
/// a1/a0 from the mean, q from the lag-1 autocorrelation, c1 and c0/a0 from
/// q and the SD, y0/a0 from the mean of reaction 1; then the fixed values put
/// in, the scale carried to the parameter that fixes it. Bounds reach a
/// factor of 1000 either side of the guess (10^6 below for y0). Without the
/// minimum among the statistics (blurred times), A is guessed from the 5 %
/// quantile. `observation` holds sigma and pc where they are not free; a
/// free sigma starts from the spread of the 1 % to 5 % quantiles and runs
/// from 10^-4 to 2 times the data's SD, a free pc starts at 0.01 and runs
/// from 10^-4 to 0.49.
SearchSpace makeSearchSpace(const std::vector<Statistic>& statistics, std::span<const double> observed,
                            const std::array<std::optional<double>, 6>& fixed, const Observation& observation = {},
                            bool freeSigma = false, bool freePc = false);

/// The derived quantities' names and values: MeanRT, SD, q, the mean
/// work-step length 1/c1 and the mean rest-step length (a1/a0)/c1.
extern const std::array<const char*, 5> kDerivedNames;
std::array<double, 5> derivedQuantities(const ModelParameters& parameters);

#endif
