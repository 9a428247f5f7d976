#include "fit/objective.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>

#include "engine/batch_run.h"
#include "fit/estimator.h"

namespace {

// Between two looks at the cancel flag a simulation does at least this many
// series (enough to fill the vector lanes) of together this many reactions.
constexpr std::size_t kReactionsPerCheck = 2048;
constexpr std::size_t kSeriesPerCheck = 16;

}  // namespace

// Reads the diagonal and lower triangle alone, so an asymmetry above the diagonal goes unnoticed.
// For rows (4, 2) and (2, 3) the factor is (2, 0) and (1, √2), and the inverse starts with 1/4 +
// 1/8 = 0.375.
Matrix inverseSymmetric(const Matrix& matrix) {
  const std::size_t n = matrix.size;
  Matrix lower{n, std::vector<double>(n * n, 0.0)};
  for (std::size_t j = 0; j < n; ++j) {
    double diagonal = matrix(j, j);
    for (std::size_t k = 0; k < j; ++k) diagonal -= lower(j, k) * lower(j, k);
    // Written as a negation so that NaN is refused too, since every comparison with NaN is false.
    if (!(diagonal > 0)) throw std::domain_error("matrix not positive definite");
    lower(j, j) = std::sqrt(diagonal);
    for (std::size_t i = j + 1; i < n; ++i) {
      double sum = matrix(i, j);
      for (std::size_t k = 0; k < j; ++k) sum -= lower(i, k) * lower(j, k);
      lower(i, j) = sum / lower(j, j);
    }
  }
  // Invert the factor, then inverse = L^-T L^-1.
  Matrix inverseLower{n, std::vector<double>(n * n, 0.0)};
  for (std::size_t j = 0; j < n; ++j) {
    inverseLower(j, j) = 1 / lower(j, j);
    for (std::size_t i = j + 1; i < n; ++i) {
      double sum = 0;
      // Forward substitution down column j: row i needs the entries of rows j to i − 1, which are
      // already final.
      for (std::size_t k = j; k < i; ++k) sum -= lower(i, k) * inverseLower(k, j);
      inverseLower(i, j) = sum / lower(i, i);
    }
  }
  Matrix inverse{n, std::vector<double>(n * n, 0.0)};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double sum = 0;
      // Rows of the inverted factor above max(i, j) hold a zero in one of the two columns, so the
      // sum can start there.
      for (std::size_t k = std::max(i, j); k < n; ++k) sum += inverseLower(k, i) * inverseLower(k, j);
      inverse(i, j) = sum;
    }
  return inverse;
}

// There is one buffer per useful thread: 8 threads for 3 replicates make 3 buffers. At least one
// is kept even for 0 replicates, because simulatedStatistics and simulatedTimes work in the first.
SimulatedMoments::SimulatedMoments(Design design, std::vector<Statistic> statistics, std::uint32_t replicates,
                                   std::uint64_t seed, const std::atomic<bool>* cancel, std::uint32_t threads)
    : design_(std::move(design)),
      statistics_(std::move(statistics)),
      replicates_(replicates),
      seed_(seed),
      cancel_(cancel),
      buffers_(std::clamp<std::uint32_t>(threads, 1, std::max<std::uint32_t>(replicates, 1))),
      replicated_(replicates) {
  for (std::size_t length : design_) reactions_ += length;
  for (Buffers& buffers : buffers_) buffers.times.resize(reactions_);
  for (Statistic statistic : statistics_) simulated_ = simulated_ || !hasClosedForm(statistic);
}

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag
// publishes no other data.
void SimulatedMoments::checkCancel() const {
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw FitCancelled();
}

void SimulatedMoments::setMissing(std::span<const double> times) {
  missing_.clear();
  for (std::size_t i = 0; i < times.size(); ++i)
    if (std::isnan(times[i])) missing_.push_back(i);
  counts_.clear();
  if (!missing_.empty()) counts_ = observedCounts(times, design_);
}

void SimulatedMoments::setContaminantRange(double low, double high) {
  low_ = low;
  high_ = high;
}

void SimulatedMoments::simulate(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index,
                                const Observation& observation, Buffers& buffers) const {
  // A data set of many long reactions takes seconds: the cancel flag is read
  // between groups of series. Each series has its own seed, so the groups
  // give the doubles (and the first error) of one group of all.
  const std::span<const std::size_t> lengths(design_);
  const std::span<double> times(buffers.times);
  std::size_t first = 0;
  std::size_t begin = 0;
  while (first < lengths.size()) {
    std::size_t end = first;
    std::size_t reactions = 0;
    while (end < lengths.size() && (reactions < kReactionsPerCheck || end - first < kSeriesPerCheck))
      reactions += lengths[end++];
    checkCancel();
    simulateSeriesGroup(parameters, seed, index * design_.size() + first, lengths.subspan(first, end - first),
                        times.subspan(begin, reactions), buffers.random);
    first = end;
    begin += reactions;
  }
  for (std::size_t i : missing_) times[i] = std::numeric_limits<double>::quiet_NaN();
  if (observation.none()) return;
  begin = 0;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    observeSeries(observation, low_, high_, seed, index * design_.size() + s, times.subspan(begin, lengths[s]));
    begin += lengths[s];
  }
}

std::vector<double> SimulatedMoments::expected(const ModelParameters& parameters, const Observation& observation) {
  std::vector<double> mean(statistics_.size(), 0.0);
  if (simulated_) {
    // Thread t simulates replicates t, t + threads, ...; their statistics are
    // added in replicate order whatever the threads, so the sum is the same.
    auto replicateFrom = [&](std::size_t t) {
      for (std::size_t r = t; r < replicates_; r += buffers_.size()) {
        checkCancel();
        simulate(parameters, seed_, r, observation, buffers_[t]);
        replicated_[r] = sampleStatistics(buffers_[t].times, design_, statistics_, buffers_[t].scratch);
      }
    };
    if (buffers_.size() == 1) {
      replicateFrom(0);
    } else {
      std::vector<std::exception_ptr> errors(buffers_.size());
      {
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < buffers_.size(); ++t)
          threads.emplace_back([&, t] {
            try {
              replicateFrom(t);
            } catch (...) {
              errors[t] = std::current_exception();
            }
          });
        try {
          replicateFrom(0);
        } catch (...) {
          errors[0] = std::current_exception();
        }
      }
      for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
    }
    for (const std::vector<double>& values : replicated_)
      for (std::size_t i = 0; i < values.size(); ++i) mean[i] += values[i] / replicates_;
  }
  for (std::size_t i = 0; i < statistics_.size(); ++i) {
    if (!hasClosedForm(statistics_[i])) continue;
    mean[i] = closedFormStatistic(statistics_[i], parameters, design_, counts_);
    // The noise has mean 0; a contaminant replaces a time by one of mean
    // the range's middle. (The share at the minimum is not matched then.)
    if (!observation.none() && isTime(statistics_[i])) {
      const long double pc = observation.pc;
      mean[i] = static_cast<double>(observation.t0 + (1 - pc) * mean[i] + pc * (0.5L * low_ + 0.5L * high_));
    }
  }
  return mean;
}

std::vector<double> SimulatedMoments::simulatedStatistics(const ModelParameters& parameters, std::uint64_t seed,
                                                          std::uint64_t index, const Observation& observation) {
  checkCancel();
  simulate(parameters, seed, index, observation, buffers_.front());
  return sampleStatistics(buffers_.front().times, design_, statistics_, buffers_.front().scratch);
}

std::vector<double> SimulatedMoments::simulatedTimes(const ModelParameters& parameters, std::uint64_t seed,
                                                     std::uint64_t index, const Observation& observation) {
  checkCancel();
  simulate(parameters, seed, index, observation, buffers_.front());
  return buffers_.front().times;
}

// Needs at least two rows, since the sums are divided by the row count less one.
Matrix sampleCovariance(const std::vector<std::vector<double>>& samples) {
  const std::size_t m = samples.empty() ? 0 : samples.front().size();
  const auto count = static_cast<double>(samples.size());
  std::vector<double> mean(m, 0.0);
  for (const auto& row : samples)
    for (std::size_t i = 0; i < m; ++i) mean[i] += row[i] / count;
  Matrix covariance{m, std::vector<double>(m * m, 0.0)};
  for (const auto& row : samples)
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) covariance(i, j) += (row[i] - mean[i]) * (row[j] - mean[j]) / (count - 1);
  return covariance;
}

Matrix weightMatrix(const Matrix& covariance, const std::vector<Statistic>& statistics, std::uint32_t replicates,
                    double dataSD, bool diagonal) {
  const std::size_t m = covariance.size;
  Matrix difference = covariance;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      if (diagonal && i != j) difference(i, j) = 0;
      // The factor applies only where both statistics are simulated: 50 replicates give 1.02. A
      // closed form has no simulation noise to share with its partner.
      if (!hasClosedForm(statistics[i]) && !hasClosedForm(statistics[j])) difference(i, j) *= 1 + 1.0 / replicates;
    }
  for (std::size_t i = 0; i < m; ++i) {
    const double scale = isTime(statistics[i]) ? dataSD : 1.0;
    // The ridge is taken from the unscaled covariance: a time with variance 4 and a data SD of 100
    // gets 0.04 + 0.01 added.
    difference(i, i) += 0.01 * covariance(i, i) + 1e-6 * scale * scale;
  }
  return inverseSymmetric(difference);
}

// The weight's size sets how many entries are read, so both spans must hold at least that many, in
// the same order of statistics as the weight.
double distance(std::span<const double> observed, std::span<const double> expected, const Matrix& weight) {
  const std::size_t m = weight.size;
  double sum = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j)
      sum += (observed[i] - expected[i]) * weight(i, j) * (observed[j] - expected[j]);
  return sum;
}
