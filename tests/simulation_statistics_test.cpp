// The simulated process against the model's own closed forms: the mean
// reaction time of the N-th reaction of a series is ExpectedRT(N), and later
// reactions scatter with standard deviation MeanPlusSD - MeanRT.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "app/series_controller.h"
#include "fake_view.h"

namespace {

constexpr int kReactions = 8;
// Two-sided 99.9 % normal quantile. With a fixed seed the test is
// deterministic; the bound says how far chance alone may carry a mean.
constexpr double kZ = 3.29;

struct Moments {
  double n = 0, sum = 0, sum2 = 0, sum3 = 0, sum4 = 0;
  void add(double x) {
    n += 1;
    sum += x;
    sum2 += x * x;
    sum3 += x * x * x;
    sum4 += x * x * x * x;
  }
  double mean() const { return sum / n; }
  double variance() const { return (sum2 - n * mean() * mean()) / (n - 1); }
  // Fourth central moment, for the standard error of the sample variance.
  double m4() const {
    const double m = mean();
    return (sum4 - 4 * m * sum3 + 6 * m * m * sum2) / n - 3 * m * m * m * m;
  }
};

struct ParameterSet {
  const char* name;
  std::map<Parameter, std::string> texts;
  int series;
  friend std::ostream& operator<<(std::ostream& out, const ParameterSet& c) { return out << c.name; }
};

class ModelAgreement : public ::testing::TestWithParam<ParameterSet> {};

TEST_P(ModelAgreement, MeansAndDeviationFollowTheClosedForms) {
  const ParameterSet& set = GetParam();
  QuietView view;
  for (const auto& [p, text] : set.texts) view.texts[p] = text;
  Xoshiro256Uniform random;
  SeriesController controller(view, random);
  controller.FormCreate(20261214);

  std::vector<Moments> byReaction(kReactions);
  Moments later;  // reactions 6 to 8, where ExpectedRT has settled on MeanRT
  for (int s = 0; s < set.series; ++s) {
    controller.BitBtn1Click();
    for (int n = 0; n < kReactions; ++n) {
      controller.ButtonBeginClick();
      const double rt = controller.state().run.XValue;
      byReaction[n].add(rt);
      if (n >= 5) later.add(rt);
    }
  }
  ASSERT_TRUE(view.errors.empty());

  const ModelParameters& p = controller.state().parameters;
  for (int n = 0; n < kReactions; ++n) {
    const Moments& m = byReaction[n];
    const double bound = kZ * std::sqrt(m.variance() / m.n);
    EXPECT_NEAR(m.mean(), p.ExpectedRT(n + 1), bound) << "reaction " << n + 1;
  }
  // Reactions of one series are correlated, so the later sample counts as
  // only one independent value per series for the spread of its variance.
  ASSERT_NEAR(p.ExpectedRT(6), p.MeanRT(), 0.01 * p.MeanRT()) << "reaction 6 is not yet settled";
  const double sd = p.MeanPlusSD() - p.MeanRT();
  const double variance = later.variance();
  const double varianceError = std::sqrt((later.m4() - variance * variance) / set.series);
  const double sdBound = kZ * varianceError / (2 * std::sqrt(variance));
  EXPECT_NEAR(std::sqrt(variance), sd, sdBound);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ModelAgreement,
    ::testing::Values(ParameterSet{"Defaults", {}, 100000},
                      ParameterSet{"NoStartInhibition",
                                   {{Parameter::A, "3"},
                                    {Parameter::a1, "2"},
                                    {Parameter::a0, "1.5"},
                                    {Parameter::c1, "1"},
                                    {Parameter::c0, "0.8"},
                                    {Parameter::y0, "0"}},
                                   100000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
