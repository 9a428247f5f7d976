#include "fit/objective.h"

#include <cmath>
#include <stdexcept>

#include "batch/batch_run.h"
#include "fit/estimator.h"

Matrix inverseSymmetric(const Matrix& matrix) {
  const std::size_t n = matrix.size;
  Matrix lower{n, std::vector<double>(n * n, 0.0)};
  for (std::size_t j = 0; j < n; ++j) {
    double diagonal = matrix(j, j);
    for (std::size_t k = 0; k < j; ++k) diagonal -= lower(j, k) * lower(j, k);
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
      for (std::size_t k = j; k < i; ++k) sum -= lower(i, k) * inverseLower(k, j);
      inverseLower(i, j) = sum / lower(i, i);
    }
  }
  Matrix inverse{n, std::vector<double>(n * n, 0.0)};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double sum = 0;
      for (std::size_t k = std::max(i, j); k < n; ++k) sum += inverseLower(k, i) * inverseLower(k, j);
      inverse(i, j) = sum;
    }
  return inverse;
}

SimulatedMoments::SimulatedMoments(Design design, std::vector<Statistic> statistics, std::uint32_t replicates,
                                   std::uint64_t seed, const std::atomic<bool>* cancel)
    : design_(std::move(design)),
      statistics_(std::move(statistics)),
      replicates_(replicates),
      seed_(seed),
      cancel_(cancel) {
  for (std::size_t length : design_) reactions_ += length;
  times_.resize(reactions_);
}

void SimulatedMoments::checkCancel() const {
  if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw FitCancelled();
}

void SimulatedMoments::simulate(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index) {
  std::size_t begin = 0;
  const std::uint64_t series = design_.size();
  for (std::size_t s = 0; s < series; ++s) {
    simulateSeries(parameters, seed, index * series + s, std::span<double>(times_).subspan(begin, design_[s]),
                   random_);
    begin += design_[s];
  }
}

std::vector<double> SimulatedMoments::expected(const ModelParameters& parameters) {
  std::vector<double> mean(statistics_.size(), 0.0);
  bool simulated = false;
  for (Statistic statistic : statistics_) simulated = simulated || !hasClosedForm(statistic);
  for (std::uint32_t r = 0; simulated && r < replicates_; ++r) {
    checkCancel();
    simulate(parameters, seed_, r);
    const std::vector<double> values = sampleStatistics(times_, design_, statistics_, scratch_);
    for (std::size_t i = 0; i < values.size(); ++i) mean[i] += values[i] / replicates_;
  }
  for (std::size_t i = 0; i < statistics_.size(); ++i)
    if (hasClosedForm(statistics_[i])) mean[i] = closedFormStatistic(statistics_[i], parameters, design_);
  return mean;
}

std::vector<double> SimulatedMoments::simulatedStatistics(const ModelParameters& parameters, std::uint64_t seed,
                                                          std::uint64_t index) {
  checkCancel();
  simulate(parameters, seed, index);
  return sampleStatistics(times_, design_, statistics_, scratch_);
}

std::vector<double> SimulatedMoments::simulatedTimes(const ModelParameters& parameters, std::uint64_t seed,
                                                     std::uint64_t index) {
  checkCancel();
  simulate(parameters, seed, index);
  return times_;
}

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
      if (!hasClosedForm(statistics[i]) && !hasClosedForm(statistics[j])) difference(i, j) *= 1 + 1.0 / replicates;
    }
  for (std::size_t i = 0; i < m; ++i) {
    const double scale = isTime(statistics[i]) ? dataSD : 1.0;
    difference(i, i) += 0.01 * covariance(i, i) + 1e-6 * scale * scale;
  }
  return inverseSymmetric(difference);
}

double distance(std::span<const double> observed, std::span<const double> expected, const Matrix& weight) {
  const std::size_t m = weight.size;
  double sum = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j)
      sum += (observed[i] - expected[i]) * weight(i, j) * (observed[j] - expected[j]);
  return sum;
}
