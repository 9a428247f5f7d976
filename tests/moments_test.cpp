#include "engine/moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Values far from zero with a spread of one: a sum of squares would lose
// every digit of the spread; the sample standard deviation is exactly 1.
std::vector<double> offsetSample() {
  std::vector<double> values;
  for (int i = 0; i < 200; ++i) values.push_back(1e9 + (i % 2 == 0 ? -1 : 1) * std::sqrt(199.0 / 200.0));
  return values;
}

TEST(Moments, AddingKeepsTheSpreadOfValuesFarFromZero) {
  Moments m;
  for (const double x : offsetSample()) m.add(x);
  EXPECT_EQ(m.count, 200u);
  EXPECT_NEAR(m.mean(), 1e9, 1e-6);
  EXPECT_NEAR(m.standardDeviation(), 1, 1e-6);
}

TEST(Moments, MergingPartsEqualsAddingEverything) {
  const std::vector<double> values = offsetSample();
  Moments all;
  for (const double x : values) all.add(x);
  // Empty parts on either side, a single value, uneven parts.
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{37}, values.size() - 1, values.size()}) {
    Moments first;
    Moments second;
    for (std::size_t i = 0; i < values.size(); ++i) (i < split ? first : second).add(values[i]);
    first.merge(second);
    EXPECT_EQ(first.count, all.count) << "split at " << split;
    EXPECT_NEAR(first.mean(), all.mean(), 1e-6) << "split at " << split;
    EXPECT_NEAR(first.standardDeviation(), all.standardDeviation(), 1e-6) << "split at " << split;
  }
}

TEST(Moments, FewerThanTwoValuesHaveNoStandardDeviation) {
  Moments m;
  EXPECT_TRUE(std::isnan(m.standardDeviation()));
  m.add(3);
  EXPECT_TRUE(std::isnan(m.standardDeviation()));
  m.add(5);
  EXPECT_DOUBLE_EQ(m.standardDeviation(), std::sqrt(2.0));
}

// Squares of deviations from about 1e154 on pass the largest double; the
// standard deviation of any finite values of one sign is finite, and exact
// where the values make it so.
TEST(Moments, HugeAndTinyValuesKeepTheirStandardDeviation) {
  const double largest = std::numeric_limits<double>::max();
  struct Case {
    std::vector<double> values;
    double sd;
    double ulps;  // how far from sd the result may be
  };
  const Case cases[] = {
      // Two units in the last place apart: sd = 2 * 2^612 / sqrt(2).
      {{1e200, 1.0000000000000003e200}, std::ldexp(std::sqrt(2.0), 612), 0},
      {{largest, 0}, largest / std::sqrt(2.0), 1},
      {{largest, largest, 0, 0}, largest / std::sqrt(3.0), 1},
      {{4e-320, 0}, 4e-320 / std::sqrt(2.0), 1},
  };
  for (const Case& c : cases) {
    Moments added;
    for (const double x : c.values) added.add(x);
    const double unit = std::nextafter(c.sd, INFINITY) - c.sd;
    EXPECT_NEAR(added.standardDeviation(), c.sd, c.ulps * unit) << c.values[0];
    // Merged from halves as the run merges its chunks.
    Moments first;
    Moments second;
    for (std::size_t i = 0; i < c.values.size(); ++i) (i < c.values.size() / 2 ? first : second).add(c.values[i]);
    first.merge(second);
    EXPECT_NEAR(first.standardDeviation(), c.sd, c.ulps * unit) << c.values[0];
  }
}

}  // namespace
