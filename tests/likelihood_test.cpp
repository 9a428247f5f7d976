// The exact log-likelihood of reaction-time series without measurement
// noise: its normalisation, its score at the truth, and its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/inhibition_filter.h"
#include "fit/likelihood.h"
#include "simulated_series.h"

namespace {

// Two-sided 99.9 % normal quantile.
constexpr double kZ = 3.29;

ObservedSeries simulateData(const ModelParameters& p, std::size_t series, std::size_t length, std::uint64_t seed) {
  Xoshiro256Uniform random(seed);
  ObservedSeries data;
  for (std::size_t s = 0; s < series; ++s) data.push_back(simulateSeries(p, length, random).times);
  return data;
}

// The law of one reaction time: the density exp(logLikelihood) of a series
// of one reaction over RT > A and the point mass at A add up to 1. This
// holds the Jacobian a0 and the direction of the path (a0 ≠ 1 here).
TEST(Likelihood, OneReactionTimeHasTotalProbabilityOne) {
  for (const ModelParameters& p : {ModelParameters{5, 1, 1, 0.5, 0.5, 5}, ModelParameters{2, 0.7, 3, 1.3, 0.4, 2.5}}) {
    const double longest = p.A + (p.y0 + p.a1 * p.A) / p.a0;
    const int points = 4000;
    const double width = (longest - p.A) / points;
    double total = 0;
    for (int i = 0; i < points; ++i) {
      const double rt = p.A + (i + 0.5) * width;
      total += std::exp(logLikelihood({{rt}}, p, {200, 1})) * width;
    }
    total += std::exp(logLikelihood({{p.A}}, p));
    EXPECT_NEAR(std::exp(logLikelihood({{p.A}}, p)), std::exp(-p.c1 * p.A), 1e-15);
    EXPECT_NEAR(total, 1, 1e-3) << "a0 " << p.a0;
  }
}

struct ScoreCase {
  const char* name;
  ModelParameters parameters;
  std::vector<Parameter> free;
  friend std::ostream& operator<<(std::ostream& out, const ScoreCase& c) { return out << c.name; }
};

// a1 and y0 move the path, and the density of an I_n near 0 goes as I_n^θ:
// their scores have a finite variance only for θ = c0/a0 above 1.
const ScoreCase kScoreCases[] = {
    {"defaults", {5, 1, 1, 0.5, 0.5, 5}, {Parameter::c1, Parameter::c0}},
    {"theta_1_5", {1, 2, 1, 2, 1.5, 2}, {Parameter::a1, Parameter::c1, Parameter::c0, Parameter::y0}},
};

class LikelihoodScore : public ::testing::TestWithParam<ScoreCase> {};

// The score (central differences, step 10^-5 of the value) at the true
// parameters has mean 0: over 200 data sets of 5 × 20 reaction times its
// average is within kZ standard errors of 0 for every free parameter.
TEST_P(LikelihoodScore, MeanScoreAtTheTruthIsZero) {
  const ModelParameters truth = GetParam().parameters;
  const std::vector<Parameter>& free = GetParam().free;
  const LikelihoodOptions options{50, 2};
  const int sets = 200;
  std::vector<double> sum(free.size(), 0), squares(free.size(), 0);
  for (int d = 0; d < sets; ++d) {
    const ObservedSeries data = simulateData(truth, 5, 20, 1000 + d);
    for (std::size_t k = 0; k < free.size(); ++k) {
      ModelParameters up = truth, down = truth;
      const double step = 1e-5 * truth[free[k]];
      up[free[k]] += step;
      down[free[k]] -= step;
      const double score = (logLikelihood(data, up, options) - logLikelihood(data, down, options)) / (2 * step);
      ASSERT_TRUE(std::isfinite(score)) << "data set " << d;
      sum[k] += score;
      squares[k] += score * score;
    }
  }
  for (std::size_t k = 0; k < free.size(); ++k) {
    const double mean = sum[k] / sets;
    const double se = std::sqrt((squares[k] / sets - mean * mean) / (sets - 1));
    EXPECT_LT(std::fabs(mean), kZ * se) << "parameter " << static_cast<int>(free[k]) << ": mean " << mean << " SE " << se;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LikelihoodScore, ::testing::ValuesIn(kScoreCases));

TEST(Likelihood, ImpossibleSeriesHaveLikelihoodZero) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const double minusInfinity = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(logLikelihood({{7, 8}, {6, 4.99}}, p), minusInfinity);  // faster than A
  EXPECT_EQ(logLikelihood({{7, 8}, {15.5}}, p), minusInfinity);     // I_1 = 5 + 5 − 10.5 < 0
  EXPECT_TRUE(std::isfinite(logLikelihood({{7, 8}, {14.9}}, p)));
  EXPECT_EQ(logLikelihood({}, p), 0);
}

TEST(Likelihood, SameForAnyThreadCount) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const ObservedSeries data = simulateData(p, 20, 50, 7);
  const double one = logLikelihood(data, p, {50, 1});
  EXPECT_EQ(logLikelihood(data, p, {50, 2}), one);
  EXPECT_EQ(logLikelihood(data, p, {50, 3}), one);
}

TEST(Likelihood, RefusesBadInputNamingTheValue) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const ObservedSeries data{{7, 8}, {6, 9}};
  const auto message = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return error.what();
    }
    return "no error";
  };
  struct Case {
    ModelParameters parameters;
    const char* expected;
  } cases[] = {
      {{0, 1, 1, 0.5, 0.5, 5}, "A must be a finite number above 0, not 0"},
      {{5, -1, 1, 0.5, 0.5, 5}, "a1 must be a finite number above 0, not -1"},
      {{5, 1, NAN, 0.5, 0.5, 5}, "a0 must be a finite number above 0, not nan"},
      {{5, 1, 1, INFINITY, 0.5, 5}, "c1 must be a finite number above 0, not inf"},
      {{5, 1, 1, 0.5, 0, 5}, "c0 must be a finite number above 0, not 0"},
      {{5, 1, 1, 0.5, 0.5, -0.25}, "y0 must be a finite number of at least 0, not -0.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(message([&] { logLikelihood(data, c.parameters); }), c.expected);
  EXPECT_EQ(message([&] { logLikelihood({{7, 8}, {6, NAN}}, p); }),
            "reaction time 2 of series 2 is not a finite number above 0: nan");
  EXPECT_EQ(message([&] { logLikelihood({{-3}}, p); }), "reaction time 1 of series 1 is not a finite number above 0: -3");
  EXPECT_EQ(message([&] { logLikelihood(data, p, {0, 1}); }), "steps must be at least 1, not 0");
  EXPECT_EQ(message([&] { logLikelihood(data, p, {50, 0}); }), "threads must be at least 1, not 0");
  EXPECT_EQ(logLikelihood({{0.0 + 5}}, {5, 1, 1, 0.5, 0.5, 0}), -2.5);  // y0 = 0 is allowed
}

// Observed times: without noise, contaminants or a gap the exact pair
// likelihood of the times less t0, bit for bit; a gap or noise goes to the
// filter, on the participant's observed range.
TEST(ObservedLikelihood, PairLikelihoodUnlessBlurredOrMissing) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const ObservedSeries data = simulateData(p, 3, 30, 11);
  ObservedSeries later = data;
  for (auto& series : later)
    for (double& time : series) time += 0.25;
  const LikelihoodOptions options{50, 2};
  EXPECT_EQ(observedLogLikelihood(later, p, {0, 0, 0.25}, options), logLikelihood(data, p, options));
  EXPECT_EQ(observedLogLikelihood(data, p, {}, options), logLikelihood(data, p, options));
  // A time at or below t0 is impossible.
  EXPECT_EQ(observedLogLikelihood({{7, 0.2}}, p, {0, 0, 0.25}), -std::numeric_limits<double>::infinity());

  ObservedSeries gap = data;
  gap[1][4] = NAN;
  const double withGap = observedLogLikelihood(gap, p, {}, options);
  EXPECT_EQ(withGap, filteredLogLikelihood(gap, p, {}, 0, 0, {options.filterSteps, 2}));
  // The observed range is the contaminants' range.
  double low = INFINITY, high = -INFINITY;
  for (const auto& series : gap)
    for (double time : series)
      if (!std::isnan(time)) low = std::min(low, time), high = std::max(high, time);
  const Observation blurred{0.2, 0.02, 0};
  EXPECT_EQ(observedLogLikelihood(gap, p, blurred, options), filteredLogLikelihood(gap, p, blurred, low, high, {options.filterSteps, 2}));
}

TEST(ObservedLikelihood, RefusesBadInputNamingTheValue) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const auto message = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return error.what();
    }
    return "no error";
  };
  EXPECT_EQ(message([&] { observedLogLikelihood({{7, NAN}, {-1}}, p, {}); }),
            "reaction time 1 of series 2 is not a finite number above 0: -1");
  EXPECT_EQ(message([&] { observedLogLikelihood({{7, INFINITY}}, p, {0.1, 0, 0}); }),
            "reaction time 2 of series 1 is not a finite number above 0: inf");
  EXPECT_EQ(message([&] { observedLogLikelihood({{7}}, {5, 1, 1, 0.5, 0, 5}, {}); }),
            "c0 must be a finite number above 0, not 0");
  EXPECT_EQ(message([&] { observedLogLikelihood({{7}}, p, {-1, 0, 0}); }),
            "sigma = -1: the noise's SD must be a finite number 0 or more");
  EXPECT_EQ(message([&] { observedLogLikelihood({{7, NAN}}, p, {}, {100, 1, false, 0}); }),
            "filterSteps must be at least 1, not 0");
  EXPECT_EQ(message([&] { observedLogLikelihood({{7, NAN, 7}}, p, {0.1, 0.05, 0}); }),
            "the contaminants' range must be wider than 0: the observed times run from 7 to 7");
}

}  // namespace
