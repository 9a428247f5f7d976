// The inhibition path of a series: the inhibition after each reaction, read
// back from the reaction times, against the simulation that made them.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "fit/inhibition_path.h"
#include "simulated_series.h"

namespace {

struct Case {
  const char* name;
  ModelParameters parameters;
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

const Case kCases[] = {
    {"defaults", {5, 1, 1, 0.5, 0.5, 5}},
    {"y0_0_long_rests", {1, 2, 1, 2, 1.5, 0}},
    {"few_work_steps", {0.5, 5, 1, 6.25, 2.906, 8}},
    {"scaled_a0", {2, 0.7, 3, 1.3, 0.4, 2.5}},
};

class InhibitionPathCase : public ::testing::TestWithParam<Case> {};

// The path from the times is the inhibition the simulation carried from
// reaction to reaction, and the restless reactions are those at A.
TEST_P(InhibitionPathCase, ReadsBackTheSimulatedInhibition) {
  const ModelParameters p = GetParam().parameters;
  Xoshiro256Uniform random(20261215);
  std::size_t restless = 0;
  for (int s = 0; s < 20; ++s) {
    const SimulatedSeries series = simulateSeries(p, 200, random);
    const InhibitionPath path = inhibitionPath(series.times, p);
    ASSERT_TRUE(path.possible);
    ASSERT_EQ(path.inhibition.size(), series.times.size());
    double before = p.y0;
    for (std::size_t n = 0; n < series.times.size(); ++n) {
      // Rounding: every time and inhibition is a sum of a few dozen rounded terms.
      const double tolerance = 1e-12 * (p.a1 * p.A + series.inhibition[n] + p.a0 * series.times[n]) * (n + 1);
      ASSERT_NEAR(path.inhibition[n], series.inhibition[n], tolerance) << "series " << s << " reaction " << n + 1;
      ASSERT_EQ(path.restless[n], std::fabs(series.times[n] - p.A) <= 1e-9 * p.A) << "reaction " << n + 1;
      ASSERT_NEAR(reactionTime(p, before, path.inhibition[n]), series.times[n], 1e-12 * series.times[n] * (n + 1));
      restless += path.restless[n];
      before = path.inhibition[n];
    }
  }
  // Some restless reactions were read (exp(−c1·A) is 4–14 % here).
  EXPECT_GT(restless, 20u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InhibitionPathCase, ::testing::ValuesIn(kCases));

TEST(InhibitionPath, ImpossibleSeriesStopAtTheirFirstImpossibleReaction) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  // Reaction 2 faster than A.
  InhibitionPath path = inhibitionPath(std::vector<double>{7, 4.9, 8}, p);
  EXPECT_FALSE(path.possible);
  EXPECT_EQ(path.inhibition.size(), 1u);
  // I_1 = 5 + 5 − 1·(15 − 5) = 0: no inhibition is left, which no collapse reaches.
  path = inhibitionPath(std::vector<double>{15, 6}, p);
  EXPECT_FALSE(path.possible);
  EXPECT_EQ(path.inhibition.size(), 1u);
  // Within the tolerance of A: restless, I_1 = y0 + a1·A exactly.
  path = inhibitionPath(std::vector<double>{5 * (1 - 0.5e-9), 5 * (1 + 0.5e-9)}, p);
  EXPECT_TRUE(path.possible);
  EXPECT_EQ(path.inhibition, (std::vector<double>{10, 15}));
  EXPECT_EQ(path.restless, (std::vector<bool>{true, true}));
}

}  // namespace
