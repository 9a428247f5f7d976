#include "batch/moments.h"

#include <gtest/gtest.h>

#include <cmath>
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
  EXPECT_NEAR(m.mean, 1e9, 1e-6);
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
    EXPECT_NEAR(first.mean, all.mean, 1e-6) << "split at " << split;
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

}  // namespace
