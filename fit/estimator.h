#ifndef RTSIM_FIT_ESTIMATOR_H
#define RTSIM_FIT_ESTIMATOR_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/observation.h"
#include "model/parameters.h"

/// Observed reaction times of one participant: its series in order, each
/// series its reactions in order (reaction 1 first). Every time is finite and
/// above 0, or a quiet NaN for a missing trial: the model runs through that
/// reaction, the statistics leave it out. A series' length counts its
/// missing trials; those after its last observed time are not represented.
using ObservedSeries = std::vector<std::vector<double>>;

/// The fewest observed reaction times a participant needs to be fitted.
constexpr std::size_t kMinimumReactionTimes = 50;

/// How the parameters are estimated: by simulated moments, or by maximum
/// likelihood (fit/likelihood_fit.h).
enum class FitMethod { Moments, Likelihood };

/// How a likelihood fit gets its 95 % intervals: by profile likelihood, or
/// as the percentiles of parametric bootstrap replicates, each refitted by
/// maximum likelihood. Moment fits always use the bootstrap.
enum class IntervalMethod { Profile, Bootstrap };

/// What a fit is told besides the data.
struct FitOptions {
  FitMethod method = FitMethod::Moments;
  /// Parameters held at a value instead of estimated, indexed by Parameter.
  /// Scaling a1, a0, c0 and y0 together changes no reaction time, so one of
  /// them must be fixed: a0 = 1 by default.
  std::array<std::optional<double>, 6> fixed{std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt,
                                             std::nullopt};
  /// Parametric bootstrap replicates; 0 gives point estimates only. The
  /// likelihood fit uses them only with IntervalMethod::Bootstrap.
  std::uint32_t bootstrap = 200;
  IntervalMethod intervals = IntervalMethod::Profile;
  /// Every random draw of the fit (simulated replicates, starts, bootstrap
  /// data sets) comes from this seed: the same seed, data and options give
  /// the same result for every thread count.
  std::uint64_t seed = 0;
  std::uint32_t threads = 1;
  /// Simulated data sets of the observed design behind each evaluation of
  /// the model's statistics; the estimates' variance grows by about
  /// 1/replicates over that of an exact model. 0: enough for about 5000
  /// simulated reaction times, at least 5 and at most 50.
  std::uint32_t replicates = 0;
  /// Searches from different starting points in the first step, the best
  /// kept: the first from closed-form guesses, the others drawn around it.
  std::uint32_t starts = 3;
  /// When set, the fit stops soon (well within 0.1 s) after it becomes true
  /// and throws FitCancelled.
  const std::atomic<bool>* cancel = nullptr;
  /// The observation around the model: t0 known (subtracted from every time
  /// before the fit, so that A is reported without it), sigma and pc held at
  /// these values unless free (then these are ignored as starts). t0 cannot
  /// be estimated beside A: a constant added to every time gives the law of
  /// a larger A, so A includes any non-decision time not given here.
  Observation observation;
  bool freeSigma = false;
  bool freePc = false;
};

/// How one statistic of the data compares with the model at the estimate.
struct StatisticMisfit {
  std::string name;      ///< statisticName()
  std::string key;       ///< statisticKey(), for a CSV cell
  double observed = 0;   ///< the data's value (times in the data's unit, t0 included)
  double model = 0;      ///< the model's expectation at the estimate
  /// SD of (observed − model) under the model: from the covariance the
  /// weight inverts, with the weight's floor of 10^-3 of the data's SD (of 1
  /// for an autocorrelation or a share) but not its 1 % ridge
  double se = 0;
  double z = 0;          ///< (observed − model) / se
};

/// The seed (FitOptions::seed) of the fit of item `index` (a participant or
/// a parameter set, from 0 in the input) of a run started from `runSeed`:
/// from these two only, so that a shard of the run, the window and the
/// Python module fit an item with the numbers of the whole run.
std::uint64_t itemSeed(std::uint64_t runSeed, std::uint64_t index);

/// How far a fit has got, told on the calling thread about every 0.1 s.
struct FitProgress {
  enum class Stage { Estimating, Bootstrapping };
  Stage stage = Stage::Estimating;
  std::uint64_t done = 0;   ///< evaluations, or bootstrap replicates refitted
  std::uint64_t total = 0;  ///< the expected number, for a progress bar
};
using FitProgressCallback = std::function<void(const FitProgress&)>;

/// One reported quantity: a parameter (A, a1, a0, c1, c0, y0) or a derived
/// one (MeanRT, SD, q, work_step, rest_step).
struct FitQuantity {
  std::string name;
  double estimate = 0;
  /// Bootstrap standard error and percentile 95 % interval; NaN when the
  /// quantity is fixed or there was no bootstrap. Likelihood fits: the
  /// profile likelihood interval and half its width/1.96 (likelihood_fit.h).
  double se = 0;
  double lower = 0;
  double upper = 0;
  bool fixed = false;
  /// Poorly determined by data of this design; `why` says in one sentence.
  bool weak = false;
  std::string why;
};

struct FitResult {
  ModelParameters parameters;           ///< the estimate, all six
  /// A, a1, a0, c1, c0, y0, then sigma and pc where they are free or not 0,
  /// then the derived ones.
  std::vector<FitQuantity> quantities;
  double J = 0;                         ///< goodness-of-fit statistic
  int df = 0;                           ///< its degrees of freedom
  double p = 0;                         ///< its p-value from the chi-square distribution
  /// The share of bootstrap replicates whose J reaches this J: a p-value that
  /// does not lean on J's large-sample distribution. NaN without bootstrap.
  double pBootstrap = 0;
  std::uint64_t evaluations = 0;        ///< of the objective, for the point estimate
  bool converged = false;
  std::uint32_t bootstrap = 0;          ///< replicates used
  /// The estimate of each bootstrap replicate, in replicate order.
  std::vector<ModelParameters> replicates;
  /// Likelihood fits: the log-likelihood at the estimate, and
  /// AIC = 2k − 2·logLikelihood and BIC = k·ln(n) − 2·logLikelihood with k
  /// the free parameters and n the reaction times. NaN for moment fits.
  double logLikelihood = std::numeric_limits<double>::quiet_NaN();
  double aic = std::numeric_limits<double>::quiet_NaN();
  double bic = std::numeric_limits<double>::quiet_NaN();
  /// The observation at the estimate: sigma and pc estimated or held, t0 as given.
  Observation observation;
  /// That of each bootstrap replicate, in replicate order, when sigma or pc is free.
  std::vector<Observation> replicateObservations;
  /// Per statistic, in the fit's order; empty for likelihood fits.
  std::vector<StatisticMisfit> misfit;
};

/// The fit was cancelled through FitOptions::cancel; nothing of it is kept.
class FitCancelled : public std::runtime_error {
 public:
  FitCancelled() : std::runtime_error("cancelled") {}
};

/// Estimates the model from one participant's series. Throws
/// std::invalid_argument with a message for data or options that cannot be
/// fitted (fewer than kMinimumReactionTimes times, a fixed value a parameter's
/// rule refuses, nothing left free), FitCancelled when cancelled.
/// Also refused: a time that is not a finite number above 0 (or a NaN for a
/// missing trial), one not above t0 unless sigma or pc is free or not 0, an
/// observation that checkObservation refuses, and fixed values that leave
/// the scale of a1, a0, c0 and y0 open (fix one of a1, a0, c0, or y0 above
/// 0). With sigma or pc free or not 0 the statistics are those of blurred
/// times (statisticsFor), and the simulated data sets are seen through the
/// same observation, contaminants over the data's range less t0.
FitResult fitModel(const ObservedSeries& data, const FitOptions& options, const FitProgressCallback& progress = {});

/// Parameter recovery of one parameter set: for each free parameter the
/// bias and RMSE of the estimates and the share of 95 % intervals that hold
/// the true value, over `datasets` data sets of `series` series of
/// `reactions` reactions simulated from `truth`.
/// The truth is compared in the scale the options fix (a0 = 1 by default:
/// a1, a0, c0 and y0 of `truth` scaled to it). Data sets are fitted one per
/// thread, each with the options (bootstrap included) and its own seed from
/// options.seed; progress counts the data sets fitted (stage Estimating).
/// The options' observation is the truth's too: each data set is seen
/// through it (contaminants over the range of its model times plus t0), and
/// free sigma and pc get rows. `missing`: each trial is missing with this
/// probability (from a stream of its own, so fixed per data set), trailing
/// missing trials of a series left off. Throws as fitModel does.
struct RecoveryRow {
  std::string name;
  double truth = 0;
  double bias = 0;
  double rmse = 0;
  double coverage = 0;  ///< NaN without bootstrap
  std::uint32_t fits = 0;
};
std::vector<RecoveryRow> recoverParameters(const ModelParameters& truth, std::uint64_t series, std::int32_t reactions,
                                           std::uint32_t datasets, const FitOptions& options,
                                           const FitProgressCallback& progress = {}, double missing = 0);

/// The fits behind recoverParameters: `truth` in the scale the options fix,
/// and the fit of each data set in order. Data sets `first`, first + 1, ...
/// are those recoverParameters numbers so: a long recovery can be run in
/// pieces.
struct Recovery {
  ModelParameters truth;
  std::vector<FitResult> fits;
};
Recovery recoverDataSets(const ModelParameters& truth, std::uint64_t series, std::int32_t reactions,
                         std::uint32_t datasets, const FitOptions& options, const FitProgressCallback& progress = {},
                         std::uint32_t first = 0, double missing = 0);

/// recoverParameters' rows from its fits.
std::vector<RecoveryRow> recoveryRows(const Recovery& recovery, const FitOptions& options);

#endif
