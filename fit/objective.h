#ifndef RTSIM_FIT_OBJECTIVE_H
#define RTSIM_FIT_OBJECTIVE_H

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/observation.h"
#include "fit/statistics.h"
#include "model/random.h"

/// A square matrix, row after row.
struct Matrix {
  std::size_t size = 0;
  std::vector<double> values;
  double operator()(std::size_t i, std::size_t j) const { return values[i * size + j]; }
  double& operator()(std::size_t i, std::size_t j) { return values[i * size + j]; }
};

/// The inverse of a symmetric positive definite matrix (by its Cholesky
/// factor). Throws std::domain_error when it is not positive definite.
Matrix inverseSymmetric(const Matrix& matrix);

/// The simulated-moments model of one data set: the statistics the model
/// expects for the data's design, from closed forms where they exist and
/// otherwise as the mean over replicate data sets of that design simulated by
/// the batch engine. The replicates' seeds are fixed, so the expectations
/// are a deterministic function of the parameters (common random numbers).
/// Not shared between threads: each keeps its own copy. With `threads`
/// above 1, expected() simulates its replicates on that many threads of its
/// own, with the same result.
class SimulatedMoments {
 public:
  SimulatedMoments(Design design, std::vector<Statistic> statistics, std::uint32_t replicates, std::uint64_t seed,
                   const std::atomic<bool>* cancel, std::uint32_t threads = 1);

  const Design& design() const { return design_; }
  const std::vector<Statistic>& statistics() const { return statistics_; }
  std::uint32_t replicates() const { return replicates_; }
  std::uint64_t reactions() const { return reactions_; }

  /// Every simulated data set misses the trials that `times` (the data,
  /// laid out as the design) miss, NaN there, and the closed forms count
  /// the observed times only. Times without a NaN change nothing.
  void setMissing(std::span<const double> times);

  /// The range [low, high] that contaminants are drawn from (the data's).
  void setContaminantRange(double low, double high);

  /// The model's statistics at `parameters` (which must pass the model's
  /// rules), the times seen through `observation`: each simulated series as
  /// observeSeries turns it, from the series' own seed and index, so that
  /// the noise and the contaminants are common random numbers too; the
  /// closed-form means mixed with the contaminants' mean. Arithmetic errors
  /// of the model propagate; throws FitCancelled when the cancel flag is set.
  std::vector<double> expected(const ModelParameters& parameters, const Observation& observation = {});

  /// The statistics of data set `index` simulated at `parameters` from
  /// `seed` with the design: series s is the batch engine's series
  /// index · series count + s.
  std::vector<double> simulatedStatistics(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index,
                                          const Observation& observation = {});

  /// The reaction times of that data set, series after series.
  std::vector<double> simulatedTimes(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index,
                                     const Observation& observation = {});

 private:
  // What one thread simulates into.
  struct Buffers {
    std::vector<double> times;
    std::vector<double> scratch;
    Xoshiro256Uniform random;
  };
  void simulate(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index,
                const Observation& observation, Buffers& buffers) const;
  void checkCancel() const;

  Design design_;
  std::vector<Statistic> statistics_;
  std::uint32_t replicates_;
  std::uint64_t seed_;
  const std::atomic<bool>* cancel_;
  std::uint64_t reactions_ = 0;
  bool simulated_ = false;  // some statistic has no closed form
  std::vector<std::size_t> missing_;  // positions of the data's missing trials
  std::vector<std::size_t> counts_;   // observed times per reaction number; empty: the design's
  double low_ = 0, high_ = 0;         // of the contaminants
  std::vector<Buffers> buffers_;                 // one per thread
  std::vector<std::vector<double>> replicated_;  // the statistics of each replicate
};

/// The covariance of statistics, one row of `samples` per simulated data set.
Matrix sampleCovariance(const std::vector<std::vector<double>>& samples);

/// The weight of the distance between observed and expected statistics: the
/// inverse of the covariance of their difference. Simulated statistics are
/// means over `replicates` data sets independent of the data, so their part
/// of the covariance grows by 1/replicates; closed forms add nothing. A ridge
/// keeps the matrix invertible when a statistic barely varies (a quantile on
/// the point mass at A): 1 % of each variance plus (1e-3 · scale)^2, scale
/// being the data's SD for times and 1 for autocorrelations. With `diagonal`
/// only the variances are used.
Matrix weightMatrix(const Matrix& covariance, const std::vector<Statistic>& statistics, std::uint32_t replicates,
                    double dataSD, bool diagonal);

/// (observed − expected)ᵀ · weight · (observed − expected).
double distance(std::span<const double> observed, std::span<const double> expected, const Matrix& weight);

#endif
