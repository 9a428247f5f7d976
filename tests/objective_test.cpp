#include "fit/objective.h"

#include <gtest/gtest.h>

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

}  // namespace
