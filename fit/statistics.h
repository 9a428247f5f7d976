#ifndef RTSIM_FIT_STATISTICS_H
#define RTSIM_FIT_STATISTICS_H

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "model/parameters.h"

/// The lengths of a data set's series, in order: the design that every
/// simulated data set of a fit copies.
using Design = std::vector<std::size_t>;

/// The summary statistics a fit matches between the data and the model.
enum class Statistic {
  Mean,       ///< mean of all reaction times
  FirstMean,  ///< mean of the first reaction of each series
  SD,         ///< standard deviation of all reaction times
  Minimum,    ///< the fastest reaction time
  AtMinimum,  ///< the share of reaction times equal to the fastest (within a relative 1e-9)
  Lag1,       ///< autocorrelation of reaction times one apart in a series
  Lag2,       ///< two apart
  Q01,        ///< 1 % quantile of all reaction times
  Q05,        ///< 5 %
  Q10,
  Q25,
  Q50,
  Q75,
  Q90,
  Q99,
};

/// The statistics a design supports: all of them, without an autocorrelation
/// whose lag fewer than 10 pairs of one series span. `blurred`: the observed
/// times carry noise or contaminants, so that no time sits on the point mass
/// at A: the minimum and the share at it are left out and the 1 %, 5 % and
/// 10 % quantiles come in for them, and the 99 % one. `times`, when given,
/// are the data (NaN a missing trial): an autocorrelation's pairs count only
/// where both times are observed.
std::vector<Statistic> statisticsFor(const Design& design, bool blurred = false,
                                     std::span<const double> times = {});

std::string statisticName(Statistic statistic);

/// A short name without spaces for a CSV cell: mean, mean1, sd, minimum,
/// at_minimum, lag1, lag2, q01 ... q99.
std::string statisticKey(Statistic statistic);

/// True when the model's expectation of the statistic over the design has a
/// closed form, so that it needs no simulation.
bool hasClosedForm(Statistic statistic);

/// True for statistics in the unit of the reaction times (all but the
/// autocorrelations and the share at the minimum).
bool isTime(Statistic statistic);

/// The statistics of reaction times laid out series after series as `design`
/// says. A NaN is a missing trial: every statistic is taken over the observed
/// times only (an autocorrelation over the pairs whose two times are
/// observed, the mean of reaction 1 over the series that observed it).
/// `scratch` is working memory, reused from call to call.
std::vector<double> sampleStatistics(std::span<const double> times, const Design& design,
                                     const std::vector<Statistic>& statistics, std::vector<double>& scratch);

/// The expectation of a closed-form statistic over the design. Arithmetic
/// errors of the model propagate. `counts`, when not empty, holds how many
/// times of each reaction number (from 1) are observed: the mean then
/// weights the reaction numbers by them instead of by the design.
double closedFormStatistic(Statistic statistic, const ModelParameters& parameters, const Design& design,
                           std::span<const std::size_t> counts = {});

/// How many observed (not NaN) times each reaction number has, reaction 1
/// first, over times laid out as `design` says.
std::vector<std::size_t> observedCounts(std::span<const double> times, const Design& design);

/// The quantile at probability p of sorted values, interpolated between order
/// statistics (the sample quantile most packages give by default).
double sortedQuantile(std::span<const double> sorted, double p);

/// The expected share of a design's reaction times that equal its fastest:
/// the point mass at RT = A, exp(−c1·A), plus 1/n when no time of the n
/// falls on it (then the fastest stands alone). `observed`: n when some
/// trials are missing (0: the design's length).
double shareAtMinimum(const ModelParameters& parameters, const Design& design, std::size_t observed = 0);

#endif
