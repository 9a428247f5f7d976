#include "model/lane_simulation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "model/checked.h"
#include "model/simulation.h"

namespace {

// Series lengths that leave lanes idle at different times, one without
// reactions among them; more series than the widest lanes.
const std::vector<std::size_t> kLengths = {7, 1, 0, 13, 2, 30, 5, 1, 9, 20, 3, 11, 4, 16, 2, 8, 25, 1, 6};

constexpr std::uint64_t kSeed = 20261214;

struct Case {
  const char* name;
  ModelParameters p;  // A, a1, a0, c1, c0, y0
  std::uint64_t maxSteps = 0;
  std::uint64_t laneSteps = std::uint64_t{1} << 24;
  std::uint64_t seed = kSeed;
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

// The reaction times of each series by the scalar path, or nothing where a
// reaction of it raised an error.
std::vector<std::optional<std::vector<double>>> scalarSeries(const Case& c) {
  const QuietReactions reactions(c.p, c.maxSteps);
  std::vector<std::optional<std::vector<double>>> all;
  for (std::size_t s = 0; s < kLengths.size(); ++s) {
    Xoshiro256Uniform random(seriesSeed(c.seed, s));
    SeriesState series;
    series.PreviousA1 = c.p.a1;
    RunState run;
    std::vector<double> times;
    try {
      for (std::size_t n = 1; n <= kLengths[s]; ++n) {
        series.ReactionNumber = static_cast<std::int32_t>(n);
        run.WTerm = 0;
        run.DTerm = 0;
        reactions.run(series, run, random);
        times.push_back(run.XValue);
      }
      all.emplace_back(times);
    } catch (const checked::ArithmeticError&) {
      all.emplace_back();
    } catch (const StepLimitError&) {
      all.emplace_back();
    }
  }
  return all;
}

// The lane paths this processor runs, besides the scalar one.
std::vector<LanePath> vectorPaths() {
  std::vector<LanePath> paths;
  for (LanePath path : {LanePath::Avx2, LanePath::Avx512})
    if (availableLanePath(path) == path) paths.push_back(path);
  return paths;
}

struct LaneOutcome {
  bool done = false;
  std::vector<std::vector<double>> times;
  LaneCounts counts;
};

LaneOutcome inLanes(const Case& c, LanePath path, double forcedDoubt) {
  LaneOutcome outcome;
  for (std::size_t length : kLengths) outcome.times.emplace_back(length, -1.0);
  std::vector<SeriesJob> jobs;
  for (std::size_t s = 0; s < kLengths.size(); ++s) jobs.push_back({seriesSeed(c.seed, s), outcome.times[s]});
  LaneOptions options;
  options.path = path;
  options.maxSteps = c.maxSteps;
  options.laneSteps = c.laneSteps;
  options.forcedDoubt = forcedDoubt;
  outcome.done = simulateInLanes(c.p, jobs, options, &outcome.counts);
  return outcome;
}

std::vector<std::uint64_t> bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> result;
  for (double value : values) result.push_back(std::bit_cast<std::uint64_t>(value));
  return result;
}

class LaneSeries : public ::testing::TestWithParam<Case> {};

// Every lane's reaction times are the scalar path's bit for bit, with lanes
// sent to the scalar path at random or not; where a reaction raises an error
// the lanes give up, for the caller's scalar path to raise it.
TEST_P(LaneSeries, AreTheScalarPathsOnEveryLanePath) {
  const Case& c = GetParam();
  const auto expected = scalarSeries(c);
  bool failing = false;
  for (const auto& series : expected) failing = failing || !series;
  const std::vector<LanePath> paths = vectorPaths();
  if (paths.empty()) GTEST_SKIP() << "no vector lanes on this processor";
  for (LanePath path : paths) {
    for (double forcedDoubt : {0.0, 0.2, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "width " << laneWidth(path) << ", forced doubt " << forcedDoubt);
      const LaneOutcome outcome = inLanes(c, path, forcedDoubt);
      ASSERT_EQ(outcome.done, !failing);
      if (failing) continue;
      for (std::size_t s = 0; s < kLengths.size(); ++s)
        EXPECT_EQ(bits(outcome.times[s]), bits(*expected[s])) << "series " << s;
      std::uint64_t reactions = 0;
      for (std::size_t length : kLengths) reactions += length;
      EXPECT_EQ(outcome.counts.reactions, reactions);
      if (c.laneSteps < 1000) {
        EXPECT_GT(outcome.counts.redone, 0u);
      }
      if (forcedDoubt == 1.0) {
        EXPECT_EQ(outcome.counts.scalarDraws, outcome.counts.draws);
      } else if (forcedDoubt > 0) {
        EXPECT_GT(outcome.counts.scalarDraws, 0u);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ParameterSets, LaneSeries,
    ::testing::Values(Case{"defaults", {5, 1, 1, 0.5, 0.5, 5}},                   //
                      Case{"c0_0_3", {5, 1, 1, 0.5, 0.3, 5}},                     //
                      Case{"c0_0_7", {5, 1, 1, 0.5, 0.7, 5}},                     //
                      Case{"a0_1_5", {5, 1, 1.5, 0.5, 0.5, 5}},                   //
                      Case{"exponent_1", {5, 1, 0.5, 0.5, 0.5, 5}},               //
                      Case{"mixed", {20, 1.2, 0.9, 0.6, 0.35, 4}},                //
                      Case{"y0_0", {5, 1, 1, 0.5, 0.5, 0}},                       //
                      Case{"leftover_beyond_A", {1e-300, 1, 1, 0.5, 0.5, 5}},     //
                      Case{"huge_work", {5, 1, 1, 1e-300, 0.5, 5}},               //
                      Case{"huge_rest", {5, 1, 1e-300, 0.5, 1e-300, 5}},          //
                      Case{"tiny_exponent", {5, 1, 1e-300, 0.5, 1, 5}},           //
                      Case{"denormal_a1", {5, 5e-324, 1, 0.5, 0.5, 5}},           //
                      Case{"a1_0", {5, 0, 1, 0.5, 0.5, 5}},                       //
                      Case{"huge_a1", {5, 1e300, 1, 0.5, 0.5, 5}},                //
                      Case{"inhibition_overflows", {5, 1e300, 1, 0.5, 0.5, 1e308}},  //
                      Case{"work_overflows", {5, 1, 1, 1e-308, 0.5, 5}},          //
                      // 1/a0 below the normal range, rest terms near 1; with
                      // this seed series 9 once took a rest term 1 ulp off.
                      Case{"a0_near_the_top",
                           {1, 1, 0x1.7ffffffffffffp+1021, 0x1.ffff5dfffffffp-8, 1, 0x1.7ffffffff02ffp+1021},
                           0,
                           std::uint64_t{1} << 24,
                           0xffff},
                      Case{"step_bound", {5, 1, 1, 30, 0.5, 5}, 200},             //
                      Case{"within_step_bound", {5, 1, 1, 30, 0.5, 5}, 100000},   //
                      // Reactions past the lanes' own limit go whole to the
                      // scalar path, which finishes them.
                      Case{"long_reactions", {5, 1, 1, 30, 0.5, 5}, 0, 200}),  //
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(LanePaths, NamesAndFallbacks) {
  EXPECT_EQ(lanePathNamed("scalar"), LanePath::Scalar);
  EXPECT_EQ(lanePathNamed("avx2"), LanePath::Avx2);
  EXPECT_EQ(lanePathNamed("avx512"), LanePath::Avx512);
  EXPECT_EQ(lanePathNamed("AVX2"), std::nullopt);
  EXPECT_EQ(availableLanePath(LanePath::Scalar), LanePath::Scalar);
  // A path the processor lacks is the best one it has.
  for (LanePath path : {LanePath::Avx2, LanePath::Avx512}) {
    const LanePath available = availableLanePath(path);
    EXPECT_TRUE(available == path || available == bestLanePath());
  }
  // The scalar path leaves the series to the caller.
  std::vector<double> times(3);
  LaneOptions options;
  options.path = LanePath::Scalar;
  const SeriesJob jobs[] = {{1, times}, {2, times}};
  EXPECT_FALSE(simulateInLanes({5, 1, 1, 0.5, 0.5, 5}, jobs, options));
}

}  // namespace
