#include "fit/objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

namespace {

TEST(Objective, InverseOfASymmetricMatrix) {
  const Matrix m{3, {4, 2, 0.6, 2, 2, 0.5, 0.6, 0.5, 3}};
  const Matrix inverse = inverseSymmetric(m);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      double product = 0;
      for (std::size_t k = 0; k < 3; ++k) product += m(i, k) * inverse(k, j);
      EXPECT_NEAR(product, i == j ? 1 : 0, 1e-12) << i << " " << j;
    }
  EXPECT_THROW(inverseSymmetric(Matrix{2, {1, 2, 2, 1}}), std::domain_error);
}

// The difference between a data statistic and the model's: a closed form
// adds no variance, an average of R simulated data sets adds 1/R of it; the
// ridge adds 1 % and a floor of 1e-6 of the squared scale.
TEST(Objective, WeightCountsTheSimulationsShare) {
  const std::vector<Statistic> statistics{Statistic::Mean, Statistic::SD, Statistic::Lag1};
  const Matrix covariance{3, {4, 0, 0, 0, 9, 0, 0, 0, 0}};
  const Matrix weight = weightMatrix(covariance, statistics, 4, 10, true);
  EXPECT_NEAR(1 / weight(0, 0), 4 * 1.01 + 1e-4, 1e-12);
  EXPECT_NEAR(1 / weight(1, 1), 9 * 1.25 + 9 * 0.01 + 1e-4, 1e-12);
  EXPECT_NEAR(1 / weight(2, 2), 1e-6, 1e-18);
  const std::vector<double> observed{1, 2, 3}, expected{0, 2, 3};
  EXPECT_NEAR(distance(observed, expected, weight), weight(0, 0), 1e-12);
}

// Replicates simulated on several threads add up to the same expectations
// as on one, to the last bit: the objective must not depend on the threads.
TEST(Objective, SameExpectationsForOneAndThreeThreads) {
  const Design design{30, 30, 25};
  const std::vector<Statistic> statistics = statisticsFor(design);
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  SimulatedMoments one(design, statistics, 7, 11, nullptr, 1);
  SimulatedMoments three(design, statistics, 7, 11, nullptr, 3);
  EXPECT_EQ(one.expected(p), three.expected(p));
  const ModelParameters other{4, 1.5, 1, 0.7, 0.9, 2};
  EXPECT_EQ(one.expected(other), three.expected(other));
}

// The simulated data sets miss the data's trials and are seen through the
// observation with the series' own seeds: the model's times of the same
// seed, NaN where the data have one, then observeSeries over the data's
// range; the closed-form mean mixes in the contaminants' mean.
TEST(Objective, SimulatedDataSetsMissTheDatasTrialsAndSeeThroughTheObservation) {
  const Design design{30, 20};
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  std::vector<double> data(50, 7.0);
  data[3] = data[31] = std::numeric_limits<double>::quiet_NaN();
  const Observation observation{0.3, 0.1, 0};
  SimulatedMoments plain(design, {}, 1, 11, nullptr);
  SimulatedMoments seen(design, {Statistic::Mean}, 4, 11, nullptr);
  seen.setMissing(data);
  seen.setContaminantRange(4, 20);
  std::vector<double> expected = plain.simulatedTimes(p, 11, 2);
  expected[3] = expected[31] = std::numeric_limits<double>::quiet_NaN();
  observeSeries(observation, 4, 20, 11, 2 * 2, std::span<double>(expected).subspan(0, 30));
  observeSeries(observation, 4, 20, 11, 2 * 2 + 1, std::span<double>(expected).subspan(30, 20));
  const std::vector<double> times = seen.simulatedTimes(p, 11, 2, observation);
  ASSERT_EQ(times.size(), expected.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(times[i])) << i;
    else
      EXPECT_EQ(times[i], expected[i]) << i;
  }
  const std::vector<std::size_t> counts = observedCounts(data, design);
  const double model = closedFormStatistic(Statistic::Mean, p, design, counts);
  EXPECT_NEAR(seen.expected(p, observation)[0], 0.9 * model + 0.1 * 12, 1e-12 * model);
}

}  // namespace
