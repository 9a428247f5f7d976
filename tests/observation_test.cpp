/*
 * Checks the observation layer that turns simulated times into recorded ones: its parameter check,
 * the normal quantile and observeSeries, which rewrites a vector of times in place. The
 * statistical tests start from times that are all 1, so a departure from 1 plus t0 shows what
 * noise or contaminants did. Seed and series number are passed to each call, which lets the last
 * test compare draws between calls.
 */
#include "engine/observation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Observation, RefusesValuesOutsideTheirRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Observation observation;
    std::string message;
  };
  // Each row breaks the rule of one field and leaves the other two at 0, so the message can come
  // from that field alone. The bound 0.5 for pc is itself refused.
  const Case cases[] = {
      {{-1, 0, 0}, "sigma = -1: the noise's SD must be a finite number 0 or more"},
      {{INFINITY, 0, 0}, "sigma = inf: the noise's SD must be a finite number 0 or more"},
      {{0, 0.5, 0}, "pc = 0.5: the share of contaminants must be at least 0 and below 0.5"},
      {{0, -0.01, 0}, "pc = -0.01: the share of contaminants must be at least 0 and below 0.5"},
      {{0, nan, 0}, "pc = nan: the share of contaminants must be at least 0 and below 0.5"},
      {{0, 0, -0.2}, "t0 = -0.2: the non-decision time must be a finite number 0 or more"},
  };
  for (const Case& c : cases) {
    try {
      checkObservation(c.observation);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_NO_THROW(checkObservation({0.3, 0.49, 0.25}));
}

TEST(Observation, NormalQuantileMatchesKnownValues) {
  // From the inverse of erfc, to 16 digits.
  EXPECT_EQ(normalQuantile(0.5), 0);
  EXPECT_NEAR(normalQuantile(0.975), 1.959963984540054, 4e-16);
  EXPECT_NEAR(normalQuantile(0.025), -1.959963984540054, 4e-16);
  // Doubles between 2 and 4 lie 4.4e-16 apart, so a tolerance of 4e-16 demands the very double of
  // the literal; near 1.96 the spacing is 2.2e-16 and one step is allowed.
  EXPECT_NEAR(normalQuantile(0.01), -2.326347874040841, 4e-16);
  EXPECT_NEAR(normalQuantile(1e-10), -6.361340902404056, 8e-15);
  // The argument is the largest double below 1.
  EXPECT_NEAR(normalQuantile(1 - 0x1.0p-53), 8.209536151601387, 4e-15);
}

constexpr std::uint64_t kSeed = 20270104;

std::vector<double> ones(std::size_t n) { return std::vector<double>(n, 1.0); }

TEST(Observation, NoneLeavesTheTimesAsTheyAre) {
  std::vector<double> times = {1.5, 2.25, std::nan("")};
  observeSeries({}, 0, 10, kSeed, 3, times);
  EXPECT_EQ(times[0], 1.5);
  EXPECT_EQ(times[1], 2.25);
  EXPECT_TRUE(std::isnan(times[2]));
}

TEST(Observation, NoiseHasTheAskedMeanAndSD) {
  // 10^5 times of 1 with t0 = 0.25 and sigma = 0.1: mean 1.25 within 4 SE,
  // SD 0.1 within 2 %.
  std::vector<double> times = ones(100000);
  observeSeries({0.1, 0, 0.25}, 0, 10, kSeed, 0, times);
  double sum = 0, squares = 0;
  for (double t : times) sum += t;
  const double mean = sum / times.size();
  for (double t : times) squares += (t - mean) * (t - mean);
  const double sd = std::sqrt(squares / (times.size() - 1));
  EXPECT_NEAR(mean, 1.25, 4 * 0.1 / std::sqrt(1e5));
  // The standard error of the SD is about 0.1 / sqrt(2e5) = 0.00022, so this bound is far wider
  // than chance needs.
  EXPECT_NEAR(sd, 0.1, 0.002);
}

TEST(Observation, ContaminantsTakeTheirShareUniformlyOverTheRange) {
  // pc = 0.2 of 10^5 times, uniform over [2, 6]: share within 4 SE, the
  // contaminants' mean 4 and variance 16/12 within 2 %; the rest are t0 + 1.
  std::vector<double> times = ones(100000);
  observeSeries({0, 0.2, 0.5}, 2, 6, kSeed, 1, times);
  std::size_t contaminants = 0;
  double sum = 0, squares = 0;
  for (double t : times) {
    // Without noise the other times are exactly 1 + 0.5, which a double holds exactly and which
    // lies below the range, so equality separates the two kinds.
    if (t == 1.5) continue;
    ASSERT_GE(t, 2);
    ASSERT_LE(t, 6);
    ++contaminants;
    sum += t;
    squares += t * t;
  }
  const double share = static_cast<double>(contaminants) / times.size();
  EXPECT_NEAR(share, 0.2, 4 * std::sqrt(0.2 * 0.8 / 1e5));
  const double mean = sum / contaminants;
  // A contaminant replaces the whole time: if t0 were added to it, the mean would be 4.5.
  EXPECT_NEAR(mean, 4, 0.02);
  EXPECT_NEAR(squares / contaminants - mean * mean, 16.0 / 12, 0.03);
}

TEST(Observation, DrawsBelongToTheSeriesAndItsReactions) {
  // A missing trial keeps its draws, so the times after it are those of the
  // complete series; another series has other draws; a larger pc keeps the
  // contaminants of a smaller one (common random numbers).
  std::vector<double> whole = ones(50), gap = ones(50), other = ones(50);
  gap[10] = std::nan("");
  const Observation noisy{0.1, 0.1, 0};
  observeSeries(noisy, 0, 5, kSeed, 7, whole);
  observeSeries(noisy, 0, 5, kSeed, 7, gap);
  observeSeries(noisy, 0, 5, kSeed, 8, other);
  EXPECT_TRUE(std::isnan(gap[10]));
  for (std::size_t i = 0; i < 50; ++i)
    if (i != 10) {
      EXPECT_EQ(gap[i], whole[i]) << i;
    }
  EXPECT_NE(other, whole);

  std::vector<double> few = ones(1000), more = ones(1000);
  observeSeries({0, 0.05, 0}, 0, 5, kSeed, 2, few);
  observeSeries({0, 0.2, 0}, 0, 5, kSeed, 2, more);
  // With sigma and t0 at 0, a time other than 1 is a contaminant. The check runs one way, since
  // the larger share adds contaminants that the smaller one lacks.
  for (std::size_t i = 0; i < few.size(); ++i)
    if (few[i] != 1) {
      EXPECT_EQ(more[i], few[i]) << i;
    }
}

}  // namespace
