// The estimator end to end on small simulated data sets: what it refuses,
// what it recovers, and that threads, cancellation and recovery behave.
#include "fit/estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/batch_run.h"
#include "engine/observation.h"
#include "fit/search_space.h"

namespace {

// In the order A, a1, a0, c1, c0, y0, which is also the order of the slots in FitOptions::fixed.
const ModelParameters kDefaults{5, 1, 1, 0.5, 0.5, 5};

// Each row gets its length before the call, since simulateSeries is passed no separate count. The
// tests rely on equal arguments giving equal data.
ObservedSeries simulated(const ModelParameters& p, std::size_t series, std::size_t reactions, std::uint64_t seed) {
  ObservedSeries data(series, std::vector<double>(reactions));
  Xoshiro256Uniform random;
  for (std::size_t s = 0; s < series; ++s) simulateSeries(p, seed, s, data[s], random);
  return data;
}

// Small settings to keep the tests quick. Without bootstrap samples a fit has no standard errors,
// so tests that look at those or at intervals set bootstrap themselves. The fixed values stay at
// their defaults, under which a0 comes out as exactly 1.
FitOptions quick() {
  FitOptions options;
  options.bootstrap = 0;
  options.starts = 2;
  options.seed = 11;
  return options;
}

TEST(FitModel, RefusesWhatCannotBeFitted) {
  const ObservedSeries data = simulated(kDefaults, 10, 30, 1);
  struct Case {
    const char* name;
    ObservedSeries data;
    // One slot for each parameter; an empty slot leaves that parameter free.
    std::array<std::optional<double>, 6> fixed;
    std::string message;
  };
  // Builds the whole array, so whatever FitOptions fixes by default is dropped. That is why cases
  // about something else name a0 again: without it they could fail for want of a scale.
  auto fix = [](std::initializer_list<std::pair<Parameter, double>> values) {
    std::array<std::optional<double>, 6> fixed{};
    for (auto [p, v] : values) fixed[static_cast<int>(p)] = v;
    return fixed;
  };
  ObservedSeries negative = data;
  // One bad value among 300 must be enough to refuse the data.
  negative[3][7] = -1;
  // The first case has 7 times 7, or 49 times, one short of the minimum. Every other case has 300,
  // so its own fault is what gets reported.
  const Case cases[] = {
      {"too few", simulated(kDefaults, 7, 7, 1), fix({{Parameter::a0, 1}}),
       "too few reaction times to fit: 49, at least 50 are needed"},
      {"not a time", negative, fix({{Parameter::a0, 1}}), "a reaction time is not a finite number above 0"},
      {"nothing free",
       data,
       fix({{Parameter::A, 5}, {Parameter::a1, 1}, {Parameter::a0, 1}, {Parameter::c1, 1}, {Parameter::c0, 1},
            {Parameter::y0, 0}}),
       "every parameter is fixed: nothing is left to estimate"},
      {"A at 0", data, fix({{Parameter::a0, 1}, {Parameter::A, 0}}), "the fixed value of A must be above 0"},
      {"y0 below 0", data, fix({{Parameter::a0, 1}, {Parameter::y0, -1}}), "the fixed value of y0 must be 0 or above"},
      {"c1 not finite", data, fix({{Parameter::a0, 1}, {Parameter::c1, NAN}}), "the fixed value of c1 must be above 0"},
      {"no scale", data, fix({{Parameter::y0, 0}}),
       "a1, a0, c0 and y0 scaled together give the same reaction times: fix one of a1, a0 and c0, or y0 above 0"},
  };
  for (const Case& c : cases) {
    FitOptions options = quick();
    options.fixed = c.fixed;
    try {
      fitModel(c.data, options);
      // ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
}

// Fixed values that make a reaction longer than the search allows are
// refused before anything is simulated there (which could take hours).
TEST(FitModel, RefusesFixedValuesThatMakeReactionsTooLong) {
  const ObservedSeries data = simulated(kDefaults, 10, 30, 1);
  // An empty end matches any message, so the 1e308 row checks just the start and the limit. Its
  // message gives the largest double as a lower bound in place of a length.
  const struct {
    Parameter fixed;
    double value;
    std::string start;
    std::string end;
  } cases[] = {
      {Parameter::c1, 1e6, "the fixed value of c1 makes a reaction about ", "or below"},
      {Parameter::c1, 1e308, "the fixed value of c1 makes a reaction more than 1.79769e+308 work steps long", ""},
      {Parameter::A, 1e6, "the fixed value of A makes a reaction about ", "or below"},
  };
  for (const auto& c : cases) {
    FitOptions options = quick();
    options.fixed[static_cast<int>(c.fixed)] = c.value;
    try {
      fitModel(data, options);
      ADD_FAILURE() << c.value << ": no error";
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only there, so this tests the prefix. The
      // length that follows "about " is left open.
      EXPECT_EQ(message.rfind(c.start, 0), 0u) << message;
      EXPECT_NE(message.find("a fit allows at most 500"), std::string::npos) << message;
      EXPECT_TRUE(message.ends_with(c.end)) << message;
    }
  }
}

// Cancelled while the weights are simulated, at parameters whose reactions
// are as long as a fit allows: the simulation of one data set sees the flag.
TEST(FitModel, CancelReachesTheCovarianceSimulation) {
  const ObservedSeries data = simulated(kDefaults, 400, 50, 2);
  std::atomic<bool> cancel{false};
  FitOptions options = quick();
  // 495 / 5 sets c1 to 99, and the product 495 stays just under the limit of 500, so the fit is
  // not refused at once. A is fixed as well, to hold that product in place.
  options.fixed[static_cast<int>(Parameter::c1)] = 495 / kDefaults.A;  // c1·A: 495 work steps
  options.fixed[static_cast<int>(Parameter::A)] = kDefaults.A;
  options.cancel = &cancel;
  options.threads = 2;
  FitProgress last;
  EXPECT_THROW(fitModel(data, options,
                        [&](const FitProgress& progress) {
                          // The first report sets the flag, so the cancel comes from inside the
                          // running fit. The flag is atomic because worker threads may read it
                          // meanwhile.
                          last = progress;
                          cancel = true;
                        }),
               FitCancelled);
  // Had no report come, nothing would have set the flag and the expected throw would be missing,
  // so a 0 here is not just an untouched default.
  EXPECT_EQ(last.done, 0u) << "cancelled before the first evaluation, in the covariance step";
}

// One fixed data set of 20 series of 50 reactions from the defaults. The
// bounds are about four standard errors of the estimates, taken from the
// bootstrap at this size.
TEST(FitModel, RecoversTheParametersOfOneDataSet) {
  const FitResult result = fitModel(simulated(kDefaults, 20, 50, 5), quick());
  const ModelParameters& p = result.parameters;
  EXPECT_NEAR(p.A, 5, 0.05);
  EXPECT_NEAR(p.a1, 1, 0.05);
  // Exact, because a0 is held fixed to set the scale and is not estimated.
  EXPECT_EQ(p.a0, 1);
  EXPECT_NEAR(p.c1, 0.5, 0.05);
  EXPECT_NEAR(p.c0, 0.5, 0.4);
  EXPECT_NEAR(p.y0, 5, 2.5);
  EXPECT_GT(result.evaluations, 0u);
  // Five is the number of free parameters: six less the fixed a0.
  EXPECT_EQ(result.df, 11 - 5);
  // Stops the test on a wrong size, since the lines below index the list. The six parameters come
  // first and derived values such as MeanRT follow from index 6.
  ASSERT_EQ(result.quantities.size(), 11u);
  EXPECT_EQ(result.quantities[6].name, "MeanRT");
  EXPECT_NEAR(result.quantities[6].estimate, p.MeanRT(), 1e-12);
  // quick() asks for no bootstrap, and the missing standard error shows as NaN, not as 0.
  EXPECT_TRUE(std::isnan(result.quantities[0].se));
}

TEST(FitModel, FixedParametersStayAndOthersCarryTheScale) {
  FitOptions options = quick();
  // Slot 2 is a0 and slot 5 is y0. The data have a1 equal to a0, so with a0 held at 2 the estimate
  // of a1 must come out near 2; in the scale a0 = 1 it would be near 1.
  options.fixed = {std::nullopt, std::nullopt, 2.0, std::nullopt, std::nullopt, 0.0};
  const FitResult result = fitModel(simulated({5, 2, 2, 0.5, 1, 0}, 20, 50, 6), options);
  EXPECT_EQ(result.parameters.a0, 2);
  EXPECT_EQ(result.parameters.y0, 0);
  EXPECT_NEAR(result.parameters.a1, 2, 0.1);
  EXPECT_TRUE(result.quantities[5].fixed);
  EXPECT_FALSE(result.quantities[0].fixed);
}

TEST(FitModel, SameResultForOneAndTwoThreads) {
  const ObservedSeries data = simulated(kDefaults, 10, 30, 3);
  FitOptions options = quick();
  options.replicates = 2;  // a rough objective serves here, and is quicker
  options.bootstrap = 4;
  options.threads = 1;
  const FitResult one = fitModel(data, options);
  options.threads = 2;
  const FitResult two = fitModel(data, options);
  // Compared without tolerance: the number of threads must not change even the last bit, so no
  // result may depend on which thread finishes first.
  EXPECT_EQ(one.J, two.J);
  EXPECT_EQ(one.evaluations, two.evaluations);
  EXPECT_EQ(one.pBootstrap, two.pBootstrap);
  for (std::size_t i = 0; i < one.quantities.size(); ++i) {
    EXPECT_EQ(one.quantities[i].estimate, two.quantities[i].estimate) << one.quantities[i].name;
    if (one.quantities[i].fixed) continue;  // no interval
    EXPECT_EQ(one.quantities[i].lower, two.quantities[i].lower) << one.quantities[i].name;
    EXPECT_EQ(one.quantities[i].upper, two.quantities[i].upper) << one.quantities[i].name;
  }
  // Shows that the bootstrap really ran, so the intervals compared above were computed ones.
  EXPECT_EQ(one.bootstrap, 4u);
  EXPECT_FALSE(std::isnan(one.quantities[0].se));
}

TEST(FitModel, CancelStopsTheFitAndProgressIsTold) {
  const ObservedSeries data = simulated(kDefaults, 20, 50, 4);
  std::atomic<bool> cancel{false};
  FitOptions options = quick();
  options.cancel = &cancel;
  options.threads = 2;
  int reports = 0;
  EXPECT_THROW(fitModel(data, options,
                        [&](const FitProgress& progress) {
                          ++reports;
                          // Even the first report must already name the estimating stage.
                          EXPECT_EQ(progress.stage, FitProgress::Stage::Estimating);
                          cancel = true;
                        }),
               FitCancelled);
  // At least one, not exactly one: another report may still arrive between setting the flag and
  // the fit stopping.
  EXPECT_GE(reports, 1);
}

TEST(RecoverParameters, ReportsEveryFreeParameter) {
  FitOptions options = quick();
  options.replicates = 2;
  options.bootstrap = 3;
  options.threads = 2;
  // The true values are given with a0 = 2, while the fit works with a0 = 1. So a1, c0 and y0 are
  // halved, 2, 1 and 10 becoming 1, 0.5 and 5, and A and c1 stay. The final 2 is the number of
  // data sets, each fitted once.
  const std::vector<RecoveryRow> rows = recoverParameters({5, 2, 2, 0.5, 1, 10}, 10, 30, 2, options);
  // a0 is fixed and gets no row, which leaves five; the arrays below are indexed on that count.
  ASSERT_EQ(rows.size(), 5u);
  const char* names[] = {"A", "a1", "c1", "c0", "y0"};
  const double truth[] = {5, 1, 0.5, 0.5, 5};  // in the scale a0 = 1
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_DOUBLE_EQ(rows[i].truth, truth[i]);
    EXPECT_EQ(rows[i].fits, 2u);
    // The mean squared error is the squared bias plus the spread of the estimates, so its root
    // cannot be less than the size of the bias.
    EXPECT_GE(rows[i].rmse, std::fabs(rows[i].bias));
    EXPECT_GE(rows[i].coverage, 0);
    EXPECT_LE(rows[i].coverage, 1);
  }
  // Two fits are too few to bound each bias, so just A is checked, which the recovery test above
  // also holds to the tightest relative bound.
  EXPECT_LT(std::fabs(rows[0].bias), 0.1);
}

// Data of 20 series of 50 reactions of the defaults as measured: Gaussian
// noise of SD 0.25 (2.5 % of MeanRT) and 2 % contaminants over the range of
// the model's times.
ObservedSeries measured(std::uint64_t seed, const Observation& observation) {
  ObservedSeries data = simulated(kDefaults, 20, 50, seed);
  double low = data[0][0], high = low;
  for (const auto& series : data)
    for (double t : series) {
      low = std::min(low, t);
      high = std::max(high, t);
    }
  for (std::size_t s = 0; s < data.size(); ++s) observeSeries(observation, low, high, seed + 1, s, data[s]);
  return data;
}

double ratio(const ModelParameters& p) { return p.a1 / p.a0; }

// A fit that estimates the noise and the contaminants finds them, and A and
// a1/a0 with them; one anticipation (a time moved to a fifth of the
// fastest) moves A and a1/a0 by at most 2 %, where the fit without them
// puts A at the anticipation. Bounds: about four bootstrap SEs at this size.
TEST(FitModel, NoiseAndContaminantsAreEstimatedAndAnAnticipationChangesLittle) {
  const ObservedSeries data = measured(21, {0.25, 0.02, 0});
  FitOptions options = quick();
  options.freeSigma = options.freePc = true;
  const FitResult result = fitModel(data, options);
  EXPECT_NEAR(result.parameters.A, 5, 0.25);
  EXPECT_NEAR(ratio(result.parameters), 1, 0.06);
  EXPECT_NEAR(result.observation.sigma, 0.25, 0.12);
  EXPECT_NEAR(result.observation.pc, 0.02, 0.015);
  EXPECT_EQ(result.df, 13 - 7);
  ASSERT_EQ(result.quantities.size(), 13u);
  EXPECT_EQ(result.quantities[6].name, "sigma");
  EXPECT_EQ(result.quantities[6].estimate, result.observation.sigma);
  EXPECT_EQ(result.quantities[7].name, "pc");
  EXPECT_FALSE(result.quantities[7].fixed);
  EXPECT_EQ(result.quantities[8].name, "MeanRT");

  ObservedSeries anticipated = data;
  double fastest = data[0][0];
  for (const auto& series : data)
    for (double t : series) fastest = std::min(fastest, t);
  anticipated[7][20] = 0.2 * fastest;
  const FitResult moved = fitModel(anticipated, options);
  EXPECT_NEAR(moved.parameters.A / result.parameters.A, 1, 0.02);
  EXPECT_NEAR(ratio(moved.parameters) / ratio(result.parameters), 1, 0.02);
  const FitResult sharp = fitModel(anticipated, quick());
  EXPECT_LT(sharp.parameters.A, 0.3 * fastest) << "without them A is the anticipation";
}

// A known t0 is taken off every time: the data plus t0 fitted with t0 give
// the fit of the data, A without t0, and the misfit in the data's unit.
TEST(FitModel, AKnownNonDecisionTimeIsTakenOff) {
  const ObservedSeries data = simulated(kDefaults, 20, 50, 5);
  ObservedSeries later = data;
  for (auto& series : later)
    for (double& t : series) t += 0.4;
  FitOptions options = quick();
  options.observation.t0 = 0.4;
  const FitResult plain = fitModel(data, quick());
  const FitResult shifted = fitModel(later, options);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(shifted.parameters[static_cast<Parameter>(i)], plain.parameters[static_cast<Parameter>(i)],
                1e-3 * plain.parameters[static_cast<Parameter>(i)])
        << kParameterNames[i];
  EXPECT_EQ(shifted.quantities.size(), plain.quantities.size()) << "no rows for sigma and pc held at 0";
  ASSERT_EQ(shifted.misfit.size(), plain.misfit.size());
  for (std::size_t i = 0; i < plain.misfit.size(); ++i) {
    const bool place = plain.misfit[i].key == "mean" || plain.misfit[i].key == "mean1" ||
                       plain.misfit[i].key == "minimum" || plain.misfit[i].key[0] == 'q';
    EXPECT_NEAR(shifted.misfit[i].observed, plain.misfit[i].observed + (place ? 0.4 : 0), 1e-9)
        << plain.misfit[i].key;
  }
}

// Per statistic the data's value, the model's and z: on data of the model
// each z is small, and the data's values are their statistics.
TEST(FitModel, MisfitOfEveryStatistic) {
  const ObservedSeries data = simulated(kDefaults, 20, 50, 5);
  const FitResult result = fitModel(data, quick());
  ASSERT_EQ(result.misfit.size(), 11u);
  const char* keys[] = {"mean", "mean1", "sd", "lag1", "lag2", "minimum", "at_minimum", "q25", "q50", "q75", "q90"};
  double sum = 0;
  for (const auto& series : data)
    for (double t : series) sum += t;
  EXPECT_NEAR(result.misfit[0].observed, sum / 1000, 1e-12);
  EXPECT_EQ(result.misfit[0].name, "mean");
  for (std::size_t i = 0; i < result.misfit.size(); ++i) {
    const StatisticMisfit& m = result.misfit[i];
    EXPECT_EQ(m.key, keys[i]);
    EXPECT_GT(m.se, 0) << m.key;
    EXPECT_NEAR(m.z, (m.observed - m.model) / m.se, 1e-9 * (1 + std::fabs(m.z))) << m.key;
    EXPECT_LT(std::fabs(m.z), 4) << m.key;
  }
}

// Missing trials: the fit runs the model through them and counts only the
// observed times; the data set with 5 % of its trials missing is fitted
// about as well as the whole.
TEST(FitModel, MissingTrialsAreSkipped) {
  ObservedSeries data = simulated(kDefaults, 20, 50, 5);
  Xoshiro256Uniform random(3);
  for (auto& series : data)
    for (double& t : series)
      if (random.next() < 0.05) t = std::numeric_limits<double>::quiet_NaN();
  const FitResult result = fitModel(data, quick());
  EXPECT_NEAR(result.parameters.A, 5, 0.05);
  EXPECT_NEAR(result.parameters.a1, 1, 0.05);
  EXPECT_NEAR(result.parameters.c1, 0.5, 0.06);
  for (const StatisticMisfit& m : result.misfit) EXPECT_TRUE(std::isfinite(m.observed)) << m.key;

  ObservedSeries sparse = simulated(kDefaults, 2, 30, 5);
  for (std::size_t i = 0; i < 15; ++i) sparse[1][2 * i + 1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(
      try { fitModel(sparse, quick()); } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "too few reaction times to fit: 45, at least 50 are needed");
        throw;
      },
      std::invalid_argument);
}

TEST(FitModel, RefusesAnObservationItCannotUse) {
  const ObservedSeries data = simulated(kDefaults, 10, 30, 1);
  const struct {
    const char* name;
    Observation observation;
    std::string message;
  } cases[] = {
      {"pc at half", {0, 0.5, 0}, "pc = 0.5: the share of contaminants must be at least 0 and below 0.5"},
      {"sigma below 0", {-1, 0, 0}, "sigma = -1: the noise's SD must be a finite number 0 or more"},
      {"t0 not a number", {0, 0, NAN}, "t0 = nan: the non-decision time must be a finite number 0 or more"},
  };
  for (const auto& c : cases) {
    FitOptions options = quick();
    options.observation = c.observation;
    try {
      fitModel(data, options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
  // Without noise every time must lie above t0; with it, any may.
  FitOptions options = quick();
  options.observation.t0 = 5.5;
  EXPECT_THROW(fitModel(data, options), std::invalid_argument);
  options.freeSigma = true;
  options.bootstrap = 0;
  options.starts = 1;
  options.replicates = 2;
  EXPECT_NO_THROW(fitModel(data, options));
}

TEST(RecoverParameters, NoiseContaminantsAndMissingTrials) {
  FitOptions options = quick();
  options.replicates = 2;
  options.bootstrap = 3;
  options.threads = 2;
  options.observation = {0.2, 0.02, 0};
  options.freeSigma = options.freePc = true;
  const std::vector<RecoveryRow> rows = recoverParameters(kDefaults, 10, 30, 2, options, {}, 0.05);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5].name, "sigma");
  EXPECT_EQ(rows[5].truth, 0.2);
  EXPECT_EQ(rows[6].name, "pc");
  EXPECT_EQ(rows[6].truth, 0.02);
  EXPECT_LT(std::fabs(rows[0].bias), 0.5);
  EXPECT_THROW(recoverParameters(kDefaults, 10, 30, 2, options, {}, 1), std::invalid_argument);
}

}  // namespace
