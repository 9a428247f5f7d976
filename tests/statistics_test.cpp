// The statistics a fit matches: the model's exact properties that the fit
// builds on, each against the batch engine's simulation (fixed seeds), and
// the sample statistics on small hand-made data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <span>
#include <vector>

#include "engine/batch_run.h"
#include "fit/statistics.h"

namespace {

// Two-sided 99.9 % normal quantile: how far chance alone may carry an
// average of many simulated values from its expectation.
constexpr double kZ = 3.29;

struct Case {
  const char* name;
  ModelParameters parameters;
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

const Case kCases[] = {
    {"defaults", {5, 1, 1, 0.5, 0.5, 5}},
    {"y0_0_long_rests", {1, 2, 1, 2, 1.5, 0}},
    {"few_work_steps", {0.5, 5, 1, 2, 2.906, 8}},
};

class ExactStatistics : public ::testing::TestWithParam<Case> {};

// Scaling a1, a0, c0 and y0 by one factor changes no reaction time: work
// durations do not involve them, the surviving fraction U^(a0/c0) does not
// change, and each rest lasts (inhibition lost)/a0. A factor of 2 is exact
// in binary; another factor changes roundings only.
TEST_P(ExactStatistics, ScalingTheInhibitionChangesNoReactionTime) {
  const ModelParameters p = GetParam().parameters;
  Xoshiro256Uniform random;
  std::vector<double> reference(200);
  simulateSeries(p, 42, 3, reference, random);
  for (double factor : {2.0, 3.0, 0.37}) {
    ModelParameters scaled = p;
    scaled.a1 *= factor;
    scaled.a0 *= factor;
    scaled.c0 *= factor;
    scaled.y0 *= factor;
    std::vector<double> times(reference.size());
    simulateSeries(scaled, 42, 3, times, random);
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (factor == 2.0)
        ASSERT_EQ(times[i], reference[i]) << "reaction " << i + 1;
      else
        ASSERT_NEAR(times[i], reference[i], 1e-12 * reference[i]) << "factor " << factor << " reaction " << i + 1;
    }
  }
}

// A non-decision time t0 added to every time is a larger A: the rests
// depend on A only through a1·A/a0 and c1·A, so (A + t0, a1·A/(A + t0),
// c1·A/(A + t0)) makes the times of (A, a1, c1) plus t0 from the same
// seed, up to rounding. This is why a fit cannot estimate t0 beside A.
TEST_P(ExactStatistics, ANonDecisionTimeIsALargerA) {
  const ModelParameters p = GetParam().parameters;
  Xoshiro256Uniform random;
  for (double t0 : {0.3, 0.25 * p.A, 2.0}) {
    ModelParameters larger = p;
    larger.A = p.A + t0;
    larger.a1 = p.a1 * p.A / larger.A;
    larger.c1 = p.c1 * p.A / larger.A;
    for (std::uint64_t series : {0u, 5u}) {
      std::vector<double> reference(300), times(300);
      simulateSeries(p, 42, series, reference, random);
      simulateSeries(larger, 42, series, times, random);
      for (std::size_t i = 0; i < times.size(); ++i)
        ASSERT_NEAR(times[i], reference[i] + t0, 1e-9 * times[i]) << "t0 " << t0 << " reaction " << i + 1;
    }
  }
}

// From many simulated series: the mean of reaction n (ExpectedRT(n)) and of
// the design; from the reactions after the first 20 (settled): the SD, the
// lag-1 and lag-2 autocorrelations -(1-q) q^(k-1) / 2, and the point mass at
// RT = A, exp(-c1 A) (the work left when a reaction begins is exponential
// with rate c1, whatever came before).
TEST_P(ExactStatistics, AgreeWithTheSimulation) {
  const ModelParameters p = GetParam().parameters;
  constexpr std::size_t kSeries = 4000;
  constexpr std::size_t kLength = 40;
  constexpr std::size_t kSettled = 20;
  Xoshiro256Uniform random;
  std::vector<double> times(kSeries * kLength);
  for (std::size_t s = 0; s < kSeries; ++s)
    simulateSeries(p, 7, s, std::span<double>(times).subspan(s * kLength, kLength), random);

  const double sd = p.MeanPlusSD() - p.MeanRT();
  for (std::int32_t n : {1, 2, 3}) {
    double sum = 0;
    for (std::size_t s = 0; s < kSeries; ++s) sum += times[s * kLength + static_cast<std::size_t>(n) - 1];
    // The first reactions scatter less than 2 SD in every case here.
    EXPECT_NEAR(sum / kSeries, p.ExpectedRT(n), kZ * 2 * sd / std::sqrt(kSeries)) << "reaction " << n;
  }
  double all = 0;
  for (double t : times) all += t;
  // Each series' sum telescopes to (a1/a0 + 1) A L minus its change of
  // inhibition over a0, so the design mean scatters far less than sd/sqrt(n).
  const Design design(kSeries, kLength);
  EXPECT_NEAR(all / static_cast<double>(times.size()), closedFormStatistic(Statistic::Mean, p, design),
              kZ * 2 * sd / kLength / std::sqrt(kSeries));

  double sum = 0, squares = 0, count = 0, atA = 0;
  for (std::size_t s = 0; s < kSeries; ++s)
    for (std::size_t t = kSettled; t < kLength; ++t) {
      const double x = times[s * kLength + t];
      sum += x;
      squares += x * x;
      count += 1;
      atA += x == p.A ? 1 : 0;
    }
  const double mean = sum / count;
  const double variance = squares / count - mean * mean;
  EXPECT_NEAR(std::sqrt(variance), sd, 0.02 * sd);
  const double share = std::exp(-p.c1 * p.A);
  EXPECT_NEAR(atA / count, share, kZ * std::sqrt(share * (1 - share) / count));
  const double q = p.q();
  for (std::size_t lag : {1u, 2u}) {
    double products = 0, pairs = 0;
    for (std::size_t s = 0; s < kSeries; ++s)
      for (std::size_t t = kSettled; t + lag < kLength; ++t) {
        products += (times[s * kLength + t] - mean) * (times[s * kLength + t + lag] - mean);
        pairs += 1;
      }
    const double expected = -(1 - q) * std::pow(q, static_cast<double>(lag) - 1) / 2;
    EXPECT_NEAR(products / pairs / variance, expected, 0.02) << "lag " << lag;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ExactStatistics, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleStatistics, OfTwoSmallSeries) {
  // Series (1, 3, 2) and (4, 5): mean 3, variance 10/5 = 2 (by n) and 2.5 by n - 1.
  const std::vector<double> times{1, 3, 2, 4, 5};
  const Design design{3, 2};
  std::vector<double> scratch;
  const std::vector<Statistic> wanted{Statistic::Mean, Statistic::FirstMean, Statistic::SD,      Statistic::Lag1,
                                      Statistic::Lag2, Statistic::Q25,       Statistic::Q50,     Statistic::Q90,
                                      Statistic::Minimum, Statistic::AtMinimum};
  const std::vector<double> values = sampleStatistics(times, design, wanted, scratch);
  EXPECT_DOUBLE_EQ(values[0], 3);
  EXPECT_DOUBLE_EQ(values[1], 2.5);
  EXPECT_DOUBLE_EQ(values[2], std::sqrt(2.5));
  // Lag 1 within series only: (-2)(0) + (0)(-1) + (1)(2) = 2 over 3 pairs.
  EXPECT_DOUBLE_EQ(values[3], 2.0 / 3 / 2);
  // Lag 2: (-2)(-1) over 1 pair.
  EXPECT_DOUBLE_EQ(values[4], 2.0 / 2);
  // Sorted 1 2 3 4 5: positions 1, 2 and 3.6.
  EXPECT_DOUBLE_EQ(values[5], 2);
  EXPECT_DOUBLE_EQ(values[6], 3);
  EXPECT_DOUBLE_EQ(values[7], 4.6);
  EXPECT_DOUBLE_EQ(values[8], 1);
  EXPECT_DOUBLE_EQ(values[9], 1.0 / 5);
}

// The fastest time and the share of times that equal it: the model's times
// at the point mass are A up to a rounding, and those count; a time above
// the fastest by more than that does not.
TEST(SampleStatistics, ShareAtTheMinimum) {
  const std::vector<Statistic> wanted{Statistic::Minimum, Statistic::AtMinimum};
  std::vector<double> scratch;
  const double a = 0.1;  // not exact in binary
  const std::vector<double> times{3 * a, 0.3, 0.3000001, 0.3 * (1 + 1e-12), 2, 0.31, 0.3, 5};
  const std::vector<double> values = sampleStatistics(times, Design{8}, wanted, scratch);
  EXPECT_DOUBLE_EQ(values[0], 0.3);
  EXPECT_DOUBLE_EQ(values[1], 4.0 / 8);
}

// Quantiles are placed by selection, several in one buffer: each must be the
// one a full sort gives, whatever order the statistics come in, ties and all.
TEST(SampleStatistics, QuantilesAsAFullSortGivesThem) {
  Xoshiro256Uniform random(5);
  for (std::size_t n : {1u, 2u, 7u, 100u, 1001u}) {
    std::vector<double> times(n);
    for (double& t : times) t = random.next() < 0.2 ? 1.0 : 1 + std::floor(10 * random.next());
    const std::vector<Statistic> wanted{Statistic::Q90, Statistic::Q25, Statistic::Q75, Statistic::Q05,
                                        Statistic::Q50, Statistic::Q10};
    std::vector<double> scratch;
    const std::vector<double> values = sampleStatistics(times, Design{n}, wanted, scratch);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double p[] = {0.9, 0.25, 0.75, 0.05, 0.5, 0.1};
    for (std::size_t i = 0; i < wanted.size(); ++i)
      EXPECT_EQ(values[i], sortedQuantile(sorted, p[i])) << "n " << n << " p " << p[i];
  }
}

// The expected share of a design's times at its fastest: the point mass
// exp(-c1 A), and 1/n for the data sets in which no time falls on it. With
// 40 times and a point mass of 5 % the second part is 0.003, about six
// standard errors of the average over the data sets here.
TEST(SampleStatistics, ShareAtTheMinimumAgreesWithTheSimulation) {
  const ModelParameters p{0.5, 5, 1, 6, 2.906, 8};
  const Design design{10, 10, 10, 10};
  constexpr std::size_t kDataSets = 4000;
  const std::vector<Statistic> wanted{Statistic::AtMinimum};
  Xoshiro256Uniform random;
  std::vector<double> times(40), scratch;
  double sum = 0, squares = 0;
  for (std::size_t d = 0; d < kDataSets; ++d) {
    for (std::size_t s = 0; s < design.size(); ++s)
      simulateSeries(p, 9, d * design.size() + s, std::span<double>(times).subspan(s * 10, 10), random);
    const double share = sampleStatistics(times, design, wanted, scratch)[0];
    sum += share;
    squares += share * share;
  }
  const double mean = sum / kDataSets;
  const double se = std::sqrt((squares / kDataSets - mean * mean) / kDataSets);
  EXPECT_NEAR(mean, shareAtMinimum(p, design), kZ * se);
  EXPECT_EQ(closedFormStatistic(Statistic::AtMinimum, p, design), shareAtMinimum(p, design));
}

// A missing trial (NaN) is left out of every statistic: the same data
// without it, except that a pair at a lag needs both its times and the
// mean of reaction 1 the series that observed it.
TEST(SampleStatistics, MissingTrialsAreLeftOut) {
  constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
  // Series (1, -, 3, 2) and (-, 4, 5): observed 1 2 3 4 5, mean 3, variance 2.
  const std::vector<double> times{1, kGap, 3, 2, kGap, 4, 5};
  const Design design{4, 3};
  const std::vector<Statistic> wanted{Statistic::Mean, Statistic::FirstMean, Statistic::SD,     Statistic::Lag1,
                                      Statistic::Lag2, Statistic::Minimum,   Statistic::AtMinimum, Statistic::Q01,
                                      Statistic::Q50,  Statistic::Q99};
  std::vector<double> scratch;
  const std::vector<double> values = sampleStatistics(times, design, wanted, scratch);
  EXPECT_DOUBLE_EQ(values[0], 3);
  EXPECT_DOUBLE_EQ(values[1], 1) << "only series 1 observed its first reaction";
  EXPECT_DOUBLE_EQ(values[2], std::sqrt(2.5));
  // Lag 1: (3, 2) and (4, 5): (0)(-1) + (1)(2) = 2 over 2 pairs, over 2.
  EXPECT_DOUBLE_EQ(values[3], 0.5);
  // Lag 2: (1, 3) and nothing in series 2 (its first is missing): (-2)(0) = 0.
  EXPECT_DOUBLE_EQ(values[4], 0);
  EXPECT_DOUBLE_EQ(values[5], 1);
  EXPECT_DOUBLE_EQ(values[6], 1.0 / 5);
  EXPECT_DOUBLE_EQ(values[7], 1.04);
  EXPECT_DOUBLE_EQ(values[8], 3);
  EXPECT_DOUBLE_EQ(values[9], 4.96);

  // The design mean weights reaction n by the times observed at n.
  const std::vector<std::size_t> counts = observedCounts(times, design);
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, 2, 1}));
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const double weighted = (p.ExpectedRT(1) + p.ExpectedRT(2) + 2 * p.ExpectedRT(3) + p.ExpectedRT(4)) / 5;
  EXPECT_NEAR(closedFormStatistic(Statistic::Mean, p, design, counts), weighted, 1e-12 * weighted);
  EXPECT_EQ(closedFormStatistic(Statistic::AtMinimum, p, design, counts), shareAtMinimum(p, design, 5));
  // Autocorrelations need ten observed pairs.
  std::vector<double> sparse(40, 1.0);
  for (std::size_t i = 1; i < sparse.size(); i += 2) sparse[i] = kGap;
  const std::vector<Statistic> lags = statisticsFor(Design{40}, false, sparse);
  EXPECT_EQ(std::count(lags.begin(), lags.end(), Statistic::Lag1), 0);
  EXPECT_EQ(std::count(lags.begin(), lags.end(), Statistic::Lag2), 1);
}

// Blurred times have no point mass: the minimum and the share at it give
// way to the low quantiles and the 99 % one.
TEST(SampleStatistics, BlurredTimesAreMatchedByQuantiles) {
  const std::vector<Statistic> blurred = statisticsFor(Design(20, 50), true);
  for (Statistic gone : {Statistic::Minimum, Statistic::AtMinimum})
    EXPECT_EQ(std::count(blurred.begin(), blurred.end(), gone), 0);
  for (Statistic in : {Statistic::Q01, Statistic::Q05, Statistic::Q10, Statistic::Q25, Statistic::Q99})
    EXPECT_EQ(std::count(blurred.begin(), blurred.end(), in), 1);
  EXPECT_EQ(statisticsFor(Design(20, 50)).size(), 11u);
}

TEST(SampleStatistics, AutocorrelationsNeedPairs) {
  // Fifty series of one reaction have no pairs; five of three have ten at lag 1, five at lag 2.
  const std::vector<Statistic> single = statisticsFor(Design(50, 1));
  EXPECT_EQ(std::count(single.begin(), single.end(), Statistic::Lag1), 0);
  const std::vector<Statistic> three = statisticsFor(Design(5, 3));
  EXPECT_EQ(std::count(three.begin(), three.end(), Statistic::Lag1), 1);
  EXPECT_EQ(std::count(three.begin(), three.end(), Statistic::Lag2), 0);
}

}  // namespace
