// The maximum-likelihood fit on small simulated data sets of fixed seeds:
// what it recovers, its profile intervals, the boundary estimate of A, the
// likelihood-ratio test, and that threads do not change it.
#include "fit/likelihood_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/batch_run.h"
#include "engine/observation.h"
#include "fit/fit_report.h"
#include "fit/likelihood.h"
#include "fit/search_space.h"
#include "fit/statistics.h"

namespace {

const ModelParameters kDefaults{5, 1, 1, 0.5, 0.5, 5};

ObservedSeries simulated(const ModelParameters& p, std::size_t series, std::size_t reactions, std::uint64_t seed) {
  ObservedSeries data(series, std::vector<double>(reactions));
  Xoshiro256Uniform random;
  for (std::size_t s = 0; s < series; ++s) simulateSeries(p, seed, s, data[s], random);
  return data;
}

FitOptions likelihood(std::uint32_t threads = 2) {
  FitOptions options;
  options.method = FitMethod::Likelihood;
  options.seed = 7;
  options.threads = threads;
  return options;
}

double fastest(const ObservedSeries& data) {
  double least = INFINITY;
  for (const auto& series : data)
    for (double t : series) least = std::min(least, t);
  return least;
}

// 10 series of 40 of the defaults, fitted once for the tests that read it.
class SmallCase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new ObservedSeries(simulated(kDefaults, 10, 40, 4));
    result_ = new FitResult(fitModel(*data_, likelihood()));
  }
  static void TearDownTestSuite() {
    delete data_;
    delete result_;
  }
  static const FitQuantity& quantity(const std::string& name) {
    for (const FitQuantity& q : result_->quantities)
      if (q.name == name) return q;
    throw std::logic_error(name);
  }
  static ObservedSeries* data_;
  static FitResult* result_;
};
ObservedSeries* SmallCase::data_ = nullptr;
FitResult* SmallCase::result_ = nullptr;

TEST_F(SmallCase, RecoversTheTruthWithinProfileIntervalsThatHoldIt) {
  // A is the fastest time exactly; the point mass exp(−2.5) = 8 % puts about
  // 33 of the 400 times there, so A's interval is that time within the
  // tolerance that counts a time as A.
  const FitQuantity& a = quantity("A");
  EXPECT_EQ(a.estimate, fastest(*data_));
  EXPECT_FALSE(a.weak);
  EXPECT_NEAR(a.estimate, 5, 5e-9);
  EXPECT_LE(a.lower, 5);
  EXPECT_GE(a.upper, 5);
  // The truth inside each interval, and the estimates within a stated
  // distance of it (a1 to 0.5 %, c1 and c0 to 40 %, y0 to 10 %: a few
  // profile widths at 400 times).
  const struct {
    const char* name;
    double truth;
    double tolerance;
  } rows[] = {{"a1", 1, 0.005}, {"c1", 0.5, 0.4}, {"c0", 0.5, 0.4}, {"y0", 5, 0.1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const FitQuantity& q = quantity(row.name);
    EXPECT_FALSE(q.fixed);
    EXPECT_NEAR(q.estimate / row.truth, 1, row.tolerance);
    EXPECT_LT(q.lower, row.truth);
    EXPECT_GT(q.upper, row.truth);
    EXPECT_LT(q.lower, q.estimate);
    EXPECT_GT(q.upper, q.estimate);
    EXPECT_DOUBLE_EQ(q.se, (q.upper - q.lower) / (2 * 1.959963984540054));
  }
  EXPECT_TRUE(quantity("a0").fixed);
  EXPECT_TRUE(std::isnan(quantity("a0").se));
  // work_step = 1/c1 carries c1's interval; the other derived ones have none.
  EXPECT_DOUBLE_EQ(quantity("work_step").lower, 1 / quantity("c1").upper);
  EXPECT_TRUE(std::isnan(quantity("q").lower));
}

TEST_F(SmallCase, ProfileEndsLieWhereTheLikelihoodHasFallenBy192) {
  // At an interval's end, the best log-likelihood with the parameter held
  // there is 1.92 below the maximum (searched at the search's steps); held
  // at the end, the others re-fitted, the drop is within a few hundredths.
  for (const char* name : {"c0", "y0"}) {
    SCOPED_TRACE(name);
    const int index = name == std::string("c0") ? 4 : 5;
    const double end = quantity(name).upper;
    FitOptions held = likelihood();
    held.fixed[index] = end;
    const FitResult at = fitLikelihood(*data_, held, {}, false);
    EXPECT_NEAR(result_->logLikelihood - at.logLikelihood, 1.92, 0.15);
  }
}

// A data set of 10 × 30 of the defaults whose a1 profile once ended just
// above the estimate (1.000060 times it), where the likelihood had hardly
// fallen: the others, re-fitted from the last point tried far outside,
// stayed on the cusp of a1 and y0. Both ends of every profile lie where a
// full fit with the parameter held there is 1.92 below the maximum.
TEST(LikelihoodFit, ProfileEndsOfA1AreWhereTheLikelihoodHasFallenBy192) {
  const ObservedSeries data = simulated(kDefaults, 10, 30, 1004);
  FitOptions options = likelihood();
  options.seed = 11;
  const FitResult result = fitModel(data, options);
  for (const int index : {1, 3, 4, 5}) {
    const FitQuantity& q = result.quantities[static_cast<std::size_t>(index)];
    for (const double end : {q.lower, q.upper}) {
      SCOPED_TRACE(q.name + " at " + std::to_string(end));
      std::array<std::optional<double>, 6> held{};
      held[static_cast<std::size_t>(index)] = end;
      EXPECT_NEAR(likelihoodRatioTest(data, options, result, held).statistic, 3.84, 0.4);
    }
  }
}

TEST_F(SmallCase, LogLikelihoodAicAndBicCountAAmongTheFreeParameters) {
  const LikelihoodOptions at{polishSteps(400), 1, false};
  EXPECT_DOUBLE_EQ(result_->logLikelihood, logLikelihood(*data_, result_->parameters, at));
  EXPECT_DOUBLE_EQ(result_->aic, 2 * 5 - 2 * result_->logLikelihood);
  EXPECT_DOUBLE_EQ(result_->bic, 5 * std::log(400.0) - 2 * result_->logLikelihood);
  EXPECT_TRUE(std::isnan(result_->J));
  EXPECT_TRUE(result_->converged);
  EXPECT_GT(result_->evaluations, 0u);
}

TEST_F(SmallCase, LikelihoodRatioTestKeepsTheTruthAndRejectsAFarValue) {
  std::array<std::optional<double>, 6> truth{}, far{};
  truth[4] = 0.5;
  far[4] = 5;
  const LikelihoodRatioTest kept = likelihoodRatioTest(*data_, likelihood(), *result_, truth);
  EXPECT_EQ(kept.hypothesis, "c0=0.5");
  EXPECT_EQ(kept.df, 1);
  EXPECT_GE(kept.statistic, 0);
  EXPECT_DOUBLE_EQ(kept.statistic, std::max(0.0, 2 * (result_->logLikelihood - kept.nullLogLikelihood)));
  EXPECT_GT(kept.p, 0.05);
  const LikelihoodRatioTest rejected = likelihoodRatioTest(*data_, likelihood(), *result_, far);
  EXPECT_LT(rejected.p, 1e-6);
  // Two values at once: df 2.
  far[5] = 5;
  EXPECT_EQ(likelihoodRatioTest(*data_, likelihood(), *result_, far).df, 2);
}

TEST_F(SmallCase, BootstrapIntervalsAreThoseOfReplicatesRefittedByLikelihood) {
  FitOptions options = likelihood(3);
  options.intervals = IntervalMethod::Bootstrap;
  options.bootstrap = 20;
  const FitResult boot = fitModel(*data_, options);
  // The same estimate; A keeps its exact interval; every other free
  // parameter and every derived quantity has the SD of its 20 replicates
  // and their percentiles turned about the estimate in logarithms; they
  // spread about as far as the profile (its half-width/1.96 within a
  // factor of 2).
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(boot.parameters[static_cast<Parameter>(i)], result_->parameters[static_cast<Parameter>(i)]);
  EXPECT_DOUBLE_EQ(boot.logLikelihood, result_->logLikelihood);
  ASSERT_EQ(boot.bootstrap, 20u);
  ASSERT_EQ(boot.replicates.size(), 20u);
  EXPECT_TRUE(boot.replicateObservations.empty());
  EXPECT_EQ(boot.quantities[0].lower, quantity("A").lower);
  EXPECT_EQ(boot.quantities[0].upper, quantity("A").upper);
  for (const int index : {1, 3, 4, 5}) {
    const FitQuantity& q = boot.quantities[static_cast<std::size_t>(index)];
    SCOPED_TRACE(q.name);
    std::vector<double> values;
    for (const ModelParameters& r : boot.replicates) values.push_back(r[static_cast<Parameter>(index)]);
    std::sort(values.begin(), values.end());
    EXPECT_DOUBLE_EQ(q.lower, q.estimate * q.estimate / sortedQuantile(values, 0.975));
    EXPECT_DOUBLE_EQ(q.upper, q.estimate * q.estimate / sortedQuantile(values, 0.025));
    EXPECT_GT(q.se, quantity(q.name).se / 2);
    EXPECT_LT(q.se, quantity(q.name).se * 2);
  }
  for (const char* name : {"MeanRT", "SD", "q", "work_step", "rest_step"}) {
    SCOPED_TRACE(name);
    const auto q = std::find_if(boot.quantities.begin(), boot.quantities.end(),
                                [&](const FitQuantity& f) { return f.name == name; });
    ASSERT_NE(q, boot.quantities.end());
    EXPECT_LT(q->lower, q->upper);
    EXPECT_GT(q->se, 0);
  }
  EXPECT_NE(fitResultText(FitFormat::Text, "", false, 0, boot).find("  bootstrap=20\n"), std::string::npos);
  // None asked: point estimates only.
  options.bootstrap = 0;
  const FitResult none = fitModel(*data_, options);
  EXPECT_EQ(none.bootstrap, 0u);
  EXPECT_TRUE(std::isnan(none.quantities[1].lower));
}

// A t0 above the fastest time, which noise and contaminants allow: the
// replicates' contaminants fall over the data's range, so none is below 0
// and every replicate is fitted (drawn over the range less t0, some fell
// below 0 and all three replicates here were left out).
TEST(LikelihoodFit, BootstrapReplicatesKeepTheDatasT0) {
  const ObservedSeries data = simulated(kDefaults, 4, 20, 12);
  FitOptions options = likelihood(3);
  options.intervals = IntervalMethod::Bootstrap;
  options.bootstrap = 3;
  options.observation = {0.5, 0.2, fastest(data) + 1};
  const FitResult result = fitModel(data, options);
  EXPECT_EQ(result.bootstrap, 3u);
  EXPECT_EQ(result.observation.t0, options.observation.t0);
  EXPECT_LT(result.quantities[0].lower, result.quantities[0].upper);
}

TEST(LikelihoodFit, BootstrapIsTheSameForOneAndThreeThreads) {
  const ObservedSeries data = simulated(kDefaults, 5, 20, 9);
  FitOptions options = likelihood(1);
  options.intervals = IntervalMethod::Bootstrap;
  options.bootstrap = 6;
  const FitResult one = fitModel(data, options);
  options.threads = 3;
  const FitResult three = fitModel(data, options);
  EXPECT_EQ(fitResultText(FitFormat::Csv, "p", true, 0, one), fitResultText(FitFormat::Csv, "p", true, 0, three));
  ASSERT_EQ(one.replicates.size(), three.replicates.size());
  for (std::size_t r = 0; r < one.replicates.size(); ++r)
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(one.replicates[r][static_cast<Parameter>(i)], three.replicates[r][static_cast<Parameter>(i)]);
}

TEST(LikelihoodFit, OneAndTwoThreadsGiveTheSameResult) {
  const ObservedSeries data = simulated(kDefaults, 5, 20, 9);
  const FitResult one = fitModel(data, likelihood(1));
  const FitResult two = fitModel(data, likelihood(2));
  EXPECT_EQ(fitResultText(FitFormat::Csv, "p", true, 0, one), fitResultText(FitFormat::Csv, "p", true, 0, two));
}

TEST(LikelihoodFit, AnUnrepeatedFastestTimeBoundsAOnlyFromAbove) {
  // Every time at the point mass but one moved up by 0.3: A is still the
  // fastest time, but nothing in the data sets a lower end.
  ObservedSeries data = simulated(kDefaults, 5, 20, 9);
  const double least = fastest(data);
  bool first = true;
  for (auto& series : data)
    for (double& t : series)
      if (t <= least * (1 + 1e-9)) {
        if (!first) t += 0.3;
        first = false;
      }
  const FitResult result = fitModel(data, likelihood());
  const FitQuantity& a = result.quantities[0];
  EXPECT_EQ(a.estimate, least);
  EXPECT_TRUE(std::isnan(a.lower));
  EXPECT_GE(a.upper, least);
  EXPECT_TRUE(a.weak);
  EXPECT_NE(a.why.find("not repeated"), std::string::npos);
}

TEST(LikelihoodFit, FixedValuesAreKeptAndAFixedAAboveTheFastestTimeIsImpossible) {
  const ObservedSeries data = simulated(kDefaults, 5, 20, 9);
  FitOptions options = likelihood();
  options.fixed[4] = 0.5;
  options.fixed[5] = 5;
  const FitResult held = fitLikelihood(data, options, {}, false);
  EXPECT_EQ(held.parameters.c0, 0.5);
  EXPECT_EQ(held.parameters.y0, 5);
  EXPECT_TRUE(held.quantities[4].fixed);
  EXPECT_DOUBLE_EQ(held.aic, 2 * 3 - 2 * held.logLikelihood);  // A, a1, c1

  options.fixed[0] = 2 * fastest(data);
  try {
    fitLikelihood(data, options, {}, false);
    ADD_FAILURE() << "a fixed A above the fastest time was fitted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("is above the fastest reaction time"), std::string::npos) << error.what();
  }
}

TEST(LikelihoodFit, RefusesWhatCannotBeFittedOrTested) {
  const ObservedSeries data = simulated(kDefaults, 5, 20, 9);
  EXPECT_THROW(fitModel(simulated(kDefaults, 7, 7, 1), likelihood()), std::invalid_argument);
  FitOptions options = likelihood();
  options.fixed[2] = std::nullopt;  // no scale
  options.fixed[5] = 0;
  EXPECT_THROW(fitModel(data, options), std::invalid_argument);
  const FitResult free = fitLikelihood(data, likelihood(), {}, false);
  std::array<std::optional<double>, 6> none{}, a0{};
  a0[2] = 2;
  EXPECT_THROW(likelihoodRatioTest(data, likelihood(), free, none), std::invalid_argument);
  EXPECT_THROW(likelihoodRatioTest(data, likelihood(), free, a0), std::invalid_argument);
}

// `data` seen through `observation`, contaminants over its range.
ObservedSeries observed(ObservedSeries data, const Observation& observation, std::uint64_t seed) {
  double low = INFINITY, high = -INFINITY;
  for (const auto& series : data)
    for (double t : series) {
      low = std::min(low, t);
      high = std::max(high, t);
    }
  for (std::size_t s = 0; s < data.size(); ++s) observeSeries(observation, low, high, seed, s, data[s]);
  return data;
}

const FitQuantity& named(const FitResult& result, const std::string& name) {
  for (const FitQuantity& q : result.quantities)
    if (q.name == name) return q;
  throw std::logic_error(name);
}

TEST(LikelihoodFit, NoiseAndContaminantsAreEstimatedWithAAndProfileIntervals) {
  // 10 × 40 of the defaults through noise of SD 0.3 and 4 % contaminants:
  // A joins the search (no time sits at it), sigma and pc get rows after
  // y0 and profile intervals, and AIC counts all seven.
  const Observation truth{0.3, 0.04, 0};
  const ObservedSeries data = observed(simulated(kDefaults, 10, 40, 4), truth, 11);
  FitOptions options = likelihood();
  options.freeSigma = options.freePc = true;
  const FitResult result = fitModel(data, options);
  std::vector<std::string> names;
  for (const FitQuantity& q : result.quantities) names.push_back(q.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a1", "a0", "c1", "c0", "y0", "sigma", "pc", "MeanRT", "SD", "q",
                                             "work_step", "rest_step"}));
  const FitQuantity& a = named(result, "A");
  const FitQuantity& sigma = named(result, "sigma");
  EXPECT_NEAR(a.estimate, 5, 0.1);  // a few profile widths
  EXPECT_LT(a.lower, a.estimate);
  EXPECT_GT(a.upper, a.estimate);
  EXPECT_FALSE(sigma.fixed);
  EXPECT_LT(sigma.lower, 0.3);
  EXPECT_GT(sigma.upper, 0.3);
  EXPECT_EQ(sigma.estimate, result.observation.sigma);
  const FitQuantity& pc = named(result, "pc");
  EXPECT_EQ(pc.estimate, result.observation.pc);
  EXPECT_LT(pc.lower, pc.estimate);
  EXPECT_GT(pc.upper, pc.estimate);
  for (const char* name : {"a1", "c1", "c0", "y0"}) {
    SCOPED_TRACE(name);
    const FitQuantity& q = named(result, name);
    EXPECT_LT(q.lower, q.estimate);
    EXPECT_GT(q.upper, q.estimate);
  }
  EXPECT_NEAR(named(result, "a1").estimate, 1, 0.05);
  // The reported value is the filter's at the polish's 48 steps.
  LikelihoodOptions at{polishSteps(400), 1, false};
  at.filterSteps = 48;
  EXPECT_DOUBLE_EQ(result.logLikelihood, observedLogLikelihood(data, result.parameters, result.observation, at));
  EXPECT_DOUBLE_EQ(result.aic, 2 * 7 - 2 * result.logLikelihood);
  // No noise (pc still free) is rejected; sigma can be tested only where it is free.
  const LikelihoodRatioTest noiseless = likelihoodRatioTest(data, options, result, {}, {0.0, std::nullopt});
  EXPECT_EQ(noiseless.hypothesis, "sigma=0");
  EXPECT_EQ(noiseless.df, 1);
  EXPECT_LT(noiseless.p, 1e-6);
  options.freeSigma = false;
  EXPECT_THROW(likelihoodRatioTest(data, options, result, {}, {0.0, std::nullopt}), std::invalid_argument);
}

TEST(LikelihoodFit, AKnownT0IsTakenOffTheTimes) {
  // The same times 0.7 later: without t0 A is 0.7 larger, with t0 = 0.7
  // the fit is that of the times as they were (to the rounding of t − t0).
  const ObservedSeries data = simulated(kDefaults, 5, 20, 9);
  ObservedSeries later = data;
  for (auto& series : later)
    for (double& t : series) t += 0.7;
  const FitResult plain = fitLikelihood(data, likelihood(), {}, false);
  const FitResult shifted = fitLikelihood(later, likelihood(), {}, false);
  FitOptions options = likelihood();
  options.observation.t0 = 0.7;
  const FitResult known = fitLikelihood(later, options, {}, false);
  EXPECT_NEAR(shifted.parameters.A, plain.parameters.A + 0.7, 1e-12);
  EXPECT_NEAR(known.parameters.A, plain.parameters.A, 1e-12);
  for (Parameter p : {Parameter::a1, Parameter::c1, Parameter::c0, Parameter::y0})
    EXPECT_NEAR(known.parameters[p] / plain.parameters[p], 1, 1e-3) << kParameterNames[static_cast<int>(p)];
  EXPECT_NEAR(known.logLikelihood, plain.logLikelihood, 1e-3);
  EXPECT_EQ(known.observation.t0, 0.7);
  options.observation.t0 = fastest(later);
  EXPECT_THROW(fitLikelihood(later, options, {}, false), std::invalid_argument);
}

TEST(LikelihoodFit, SeriesWithMissingTrialsAreFittedThroughTheFilter) {
  // Every 7th trial of 10 × 40 missing: every series has a gap, and all
  // of them count (the reported value is the filter's over all the data).
  ObservedSeries data = simulated(kDefaults, 10, 40, 4);
  for (auto& series : data)
    for (std::size_t n = 3; n < series.size(); n += 7) series[n] = NAN;
  const FitResult result = fitModel(data, likelihood());
  LikelihoodOptions at{polishSteps(400 - 50), 1, false};
  at.filterSteps = 48;
  EXPECT_DOUBLE_EQ(result.logLikelihood, observedLogLikelihood(data, result.parameters, {}, at));
  // No noise: A is still the fastest time.
  double least = INFINITY;
  for (const auto& series : data)
    for (double t : series)
      if (!std::isnan(t)) least = std::min(least, t);
  EXPECT_EQ(result.parameters.A, least);
  for (const char* name : {"a1", "c1", "c0", "y0"}) {
    SCOPED_TRACE(name);
    const FitQuantity& q = named(result, name);
    EXPECT_LT(q.lower, q.estimate);
    EXPECT_GT(q.upper, q.estimate);
  }
  EXPECT_NEAR(result.parameters.a1, 1, 0.02);
  EXPECT_NEAR(result.parameters.c1, 0.5, 0.2);
}

TEST(LikelihoodFit, NoisyFitIsTheSameForOneAndTwoThreads) {
  const Observation truth{0.2, 0.02, 0};
  ObservedSeries data = observed(simulated(kDefaults, 5, 20, 9), truth, 3);
  data[1][4] = NAN;
  FitOptions one = likelihood(1), two = likelihood(2);
  one.freeSigma = one.freePc = two.freeSigma = two.freePc = true;
  EXPECT_EQ(fitResultText(FitFormat::Csv, "p", true, 0, fitLikelihood(data, one, {}, false)),
            fitResultText(FitFormat::Csv, "p", true, 0, fitLikelihood(data, two, {}, false)));
}

TEST(LikelihoodFit, StepsFollowTheStatedAccuracy) {
  // −0.48·n/steps² within 1 (search) and 0.1 (polish), within their bounds.
  EXPECT_EQ(searchSteps(400), 30u);
  EXPECT_EQ(searchSteps(10000), 60u);
  EXPECT_EQ(polishSteps(1000), 70u);
  EXPECT_EQ(polishSteps(100), 60u);
  EXPECT_EQ(polishSteps(1000000), 200u);
}

}  // namespace
