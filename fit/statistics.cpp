#include "fit/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr std::size_t kMinimumPairs = 10;
// Times this close to the fastest, relatively, count as equal to it: the
// model's times at the point mass are A up to the rounding of a cut work step.
constexpr double kTied = 1e-9;

std::size_t pairsAtLag(const Design& design, std::size_t lag, std::span<const double> times) {
  std::size_t pairs = 0;
  if (times.empty()) {
    for (std::size_t length : design) pairs += length > lag ? length - lag : 0;
    return pairs;
  }
  std::size_t begin = 0;
  for (std::size_t length : design) {
    for (std::size_t t = begin; t + lag < begin + length; ++t)
      pairs += std::isnan(times[t]) || std::isnan(times[t + lag]) ? 0 : 1;
    begin += length;
  }
  return pairs;
}

double quantileProbability(Statistic statistic) {
  switch (statistic) {
    case Statistic::Q01: return 0.01;
    case Statistic::Q05: return 0.05;
    case Statistic::Q10: return 0.10;
    case Statistic::Q25: return 0.25;
    case Statistic::Q50: return 0.50;
    case Statistic::Q75: return 0.75;
    case Statistic::Q90: return 0.90;
    case Statistic::Q99: return 0.99;
    default: return -1;
  }
}

// Lag-k autocorrelation pooled over the series: products of deviations from
// the overall mean at lag k within each series, averaged, over the variance
// (both divided by their own counts). Short series bias it; the simulated
// data sets have the same design and so the same bias. A pair with a
// missing time is left out.
double autocorrelation(std::span<const double> times, const Design& design, std::size_t lag, double mean,
                       double variance) {
  double sum = 0;
  std::size_t pairs = 0;
  std::size_t begin = 0;
  for (std::size_t length : design) {
    for (std::size_t t = begin; t + lag < begin + length; ++t) {
      if (std::isnan(times[t]) || std::isnan(times[t + lag])) continue;
      sum += (times[t] - mean) * (times[t + lag] - mean);
      ++pairs;
    }
    begin += length;
  }
  if (pairs == 0 || variance <= 0) return 0;
  return sum / static_cast<double>(pairs) / variance;
}

}  // namespace

std::vector<Statistic> statisticsFor(const Design& design, bool blurred, std::span<const double> times) {
  std::vector<Statistic> statistics{Statistic::Mean, Statistic::FirstMean, Statistic::SD};
  if (pairsAtLag(design, 1, times) >= kMinimumPairs) statistics.push_back(Statistic::Lag1);
  if (pairsAtLag(design, 2, times) >= kMinimumPairs) statistics.push_back(Statistic::Lag2);
  if (blurred) {
    // No time sits on the point mass: the lower tail carries A, c1·A and
    // the noise's SD, the upper tail the contaminants.
    for (Statistic s : {Statistic::Q01, Statistic::Q05, Statistic::Q10, Statistic::Q25, Statistic::Q50,
                        Statistic::Q75, Statistic::Q90, Statistic::Q99})
      statistics.push_back(s);
    return statistics;
  }
  for (Statistic s : {Statistic::Minimum, Statistic::AtMinimum, Statistic::Q25, Statistic::Q50, Statistic::Q75,
                      Statistic::Q90})
    statistics.push_back(s);
  return statistics;
}

std::string statisticName(Statistic statistic) {
  switch (statistic) {
    case Statistic::Mean: return "mean";
    case Statistic::FirstMean: return "mean of reaction 1";
    case Statistic::SD: return "SD";
    case Statistic::Minimum: return "minimum";
    case Statistic::AtMinimum: return "share at the minimum";
    case Statistic::Lag1: return "lag-1 autocorrelation";
    case Statistic::Lag2: return "lag-2 autocorrelation";
    case Statistic::Q01: return "1 % quantile";
    case Statistic::Q05: return "5 % quantile";
    case Statistic::Q10: return "10 % quantile";
    case Statistic::Q25: return "25 % quantile";
    case Statistic::Q50: return "median";
    case Statistic::Q75: return "75 % quantile";
    case Statistic::Q90: return "90 % quantile";
    case Statistic::Q99: return "99 % quantile";
  }
  return {};
}

std::string statisticKey(Statistic statistic) {
  switch (statistic) {
    case Statistic::Mean: return "mean";
    case Statistic::FirstMean: return "mean1";
    case Statistic::SD: return "sd";
    case Statistic::Minimum: return "minimum";
    case Statistic::AtMinimum: return "at_minimum";
    case Statistic::Lag1: return "lag1";
    case Statistic::Lag2: return "lag2";
    case Statistic::Q01: return "q01";
    case Statistic::Q05: return "q05";
    case Statistic::Q10: return "q10";
    case Statistic::Q25: return "q25";
    case Statistic::Q50: return "q50";
    case Statistic::Q75: return "q75";
    case Statistic::Q90: return "q90";
    case Statistic::Q99: return "q99";
  }
  return {};
}

bool hasClosedForm(Statistic statistic) {
  return statistic == Statistic::Mean || statistic == Statistic::FirstMean || statistic == Statistic::AtMinimum;
}

bool isTime(Statistic statistic) {
  return statistic != Statistic::Lag1 && statistic != Statistic::Lag2 && statistic != Statistic::AtMinimum;
}

double sortedQuantile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return 0;
  const double position = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + fraction * (sorted[above] - sorted[below]);
}

std::vector<double> sampleStatistics(std::span<const double> times, const Design& design,
                                     const std::vector<Statistic>& statistics, std::vector<double>& scratch) {
  // Missing trials (NaN) are skipped; without them each sum runs as over
  // all the times, in the same order.
  std::size_t observed = 0;
  double sum = 0;
  double minimum = 0;
  for (double t : times) {
    if (std::isnan(t)) continue;
    minimum = observed == 0 ? t : std::min(minimum, t);
    sum += t;
    ++observed;
  }
  const auto n = static_cast<double>(observed);
  const double mean = sum / n;
  double squares = 0;
  std::size_t atMinimum = 0;
  for (double t : times) {
    if (std::isnan(t)) continue;
    squares += (t - mean) * (t - mean);
    atMinimum += t <= minimum * (1 + kTied) ? 1 : 0;
  }
  const double variance = squares / n;

  std::vector<double> values(statistics.size(), 0.0);
  std::vector<std::size_t> quantiles;
  for (std::size_t i = 0; i < statistics.size(); ++i) {
    switch (statistics[i]) {
      case Statistic::Mean: values[i] = mean; break;
      case Statistic::FirstMean: {
        double first = 0;
        std::size_t count = 0;
        std::size_t begin = 0;
        for (std::size_t length : design) {
          if (length > 0 && !std::isnan(times[begin])) {
            first += times[begin];
            ++count;
          }
          begin += length;
        }
        values[i] = count ? first / static_cast<double>(count) : 0;
        break;
      }
      case Statistic::SD: values[i] = std::sqrt(squares / std::max(1.0, n - 1)); break;
      case Statistic::Minimum: values[i] = minimum; break;
      case Statistic::AtMinimum: values[i] = static_cast<double>(atMinimum) / n; break;
      case Statistic::Lag1: values[i] = autocorrelation(times, design, 1, mean, variance); break;
      case Statistic::Lag2: values[i] = autocorrelation(times, design, 2, mean, variance); break;
      default: quantiles.push_back(i);
    }
  }
  if (quantiles.empty() || observed == 0) return values;
  // Selection instead of a sort: each quantile needs two neighbouring order
  // statistics, and once the lower one is in place everything above it is in
  // the upper part, so the quantiles are placed in increasing order, each in
  // what the one before left.
  std::sort(quantiles.begin(), quantiles.end(), [&](std::size_t a, std::size_t b) {
    return quantileProbability(statistics[a]) < quantileProbability(statistics[b]);
  });
  if (observed == times.size()) {
    scratch.assign(times.begin(), times.end());
  } else {
    scratch.clear();
    for (double t : times)
      if (!std::isnan(t)) scratch.push_back(t);
  }
  std::size_t placed = 0;
  for (std::size_t i : quantiles) {
    const double position = quantileProbability(statistics[i]) * (n - 1);
    const auto below = std::max(placed, static_cast<std::size_t>(std::floor(position)));
    std::nth_element(scratch.begin() + static_cast<std::ptrdiff_t>(placed),
                     scratch.begin() + static_cast<std::ptrdiff_t>(below), scratch.end());
    const double above =
        below + 1 < scratch.size()
            ? *std::min_element(scratch.begin() + static_cast<std::ptrdiff_t>(below) + 1, scratch.end())
            : scratch[below];
    values[i] = scratch[below] + (position - static_cast<double>(below)) * (above - scratch[below]);
    placed = below;
  }
  return values;
}

double shareAtMinimum(const ModelParameters& parameters, const Design& design, std::size_t observed) {
  std::size_t n = observed;
  if (n == 0)
    for (std::size_t length : design) n += length;
  if (n == 0) return 0;
  const double mass = std::exp(-parameters.c1 * parameters.A);
  return mass + std::pow(1 - mass, static_cast<double>(n)) / static_cast<double>(n);
}

std::vector<std::size_t> observedCounts(std::span<const double> times, const Design& design) {
  std::vector<std::size_t> counts;
  std::size_t begin = 0;
  for (std::size_t length : design) {
    if (counts.size() < length) counts.resize(length, 0);
    for (std::size_t n = 0; n < length; ++n) counts[n] += std::isnan(times[begin + n]) ? 0 : 1;
    begin += length;
  }
  return counts;
}

double closedFormStatistic(Statistic statistic, const ModelParameters& parameters, const Design& design,
                           std::span<const std::size_t> counts) {
  if (statistic == Statistic::FirstMean) return parameters.ExpectedRT(1);
  if (statistic == Statistic::AtMinimum) {
    const std::size_t observed = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
    return shareAtMinimum(parameters, design, observed);
  }
  // The mean over the design weights reaction number n by the series that
  // reach it. ExpectedRT(n) settles on its stationary value within a few
  // dozen reactions; from there on each value is the last one. Observed
  // counts, when given, take the place of the series that reach n.
  const std::size_t longest =
      !counts.empty() ? counts.size() : design.empty() ? 0 : *std::max_element(design.begin(), design.end());
  double sum = 0;
  std::size_t count = 0;
  double previous = 0;
  bool settled = false;
  for (std::size_t n = 1; n <= longest; ++n) {
    std::size_t reaching = 0;
    if (!counts.empty())
      reaching = counts[n - 1];
    else
      for (std::size_t length : design) reaching += length >= n ? 1 : 0;
    double expected = previous;
    if (!settled) {
      expected = parameters.ExpectedRT(static_cast<std::int32_t>(n));
      settled = n > 1 && expected == previous;
      previous = expected;
    }
    sum += expected * static_cast<double>(reaching);
    count += reaching;
  }
  return count ? sum / static_cast<double>(count) : 0;
}
