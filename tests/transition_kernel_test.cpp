// The transition kernel of the inhibition over one reaction's work: its mass,
// its law against simulated transitions, and its convergence in the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <stdexcept>
#include <vector>

#include "fit/transition_kernel.h"
#include "simulated_series.h"

namespace {

struct Case {
  const char* name;
  ModelParameters parameters;  // y0 is the start value of the transition
  friend std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }
};

// The defaults; a start at 0; few work steps and a small point mass (4 %);
// θ = c0/a0 small (sharp rests) and large (shallow ones, a 1 % point mass);
// starts between the cells' edges.
const Case kCases[] = {
    {"defaults", {5, 1, 1, 0.5, 0.5, 3.0137}},
    {"start_0", {1, 2, 1, 2, 1.5, 0}},
    {"small_point_mass", {0.5, 5, 1, 6.25, 2.906, 8.31}},
    {"theta_0_2", {5, 1, 1, 0.5, 0.1, 10.05}},
    {"theta_5", {2, 1, 1, 2.2, 5, 1.0317}},
    {"scaled_a0", {2, 0.7, 3, 1.3, 0.4, 0.2}},
};

class TransitionKernelCase : public ::testing::TestWithParam<Case> {};

// Every step keeps the mass: the cells hold 1 − exp(−c1·A) to rounding.
TEST_P(TransitionKernelCase, CellsHoldAllButThePointMass) {
  const ModelParameters p = GetParam().parameters;
  for (std::uint32_t steps : {1u, 7u, 50u, 200u}) {
    const TransitionKernel kernel(p, steps, p.y0);
    const TransitionKernel::Cells cells = kernel.cells(p.y0);
    ASSERT_EQ(cells.edges.size(), cells.masses.size() + 1);
    EXPECT_EQ(cells.edges.front(), 0);
    EXPECT_NEAR(cells.edges.back(), p.y0 + p.a1 * p.A, 1e-12 * cells.edges.back());
    double total = 0;
    for (double m : cells.masses) {
      EXPECT_GE(m, 0);
      total += m;
    }
    EXPECT_NEAR(total, 1 - std::exp(-p.c1 * p.A), 1e-12) << steps << " steps";
    EXPECT_EQ(cells.pointMass, std::exp(-p.c1 * p.A));
  }
}

// 10^6 reactions simulated from the start value (reaction 1 of a series
// starts at y0), their end inhibition counted in bins of the kernel's cells
// at 400 steps, and the point mass (no rest) as one more bin: χ² over the
// bins with at least 5 expected, at a fixed seed, below df + 4·sqrt(2·df)
// (P ≈ 2·10^-4 under the truth; the statistic was 36–60 on 40–51 df).
TEST_P(TransitionKernelCase, MatchesSimulatedTransitions) {
  const ModelParameters p = GetParam().parameters;
  const TransitionKernel kernel(p, 400, p.y0);
  const TransitionKernel::Cells cells = kernel.cells(p.y0);
  const std::size_t perBin = (cells.masses.size() + 49) / 50;
  const std::size_t bins = (cells.masses.size() + perBin - 1) / perBin;
  std::vector<double> expected(bins + 1, 0), observed(bins + 1, 0);
  for (std::size_t i = 0; i < cells.masses.size(); ++i) expected[i / perBin] += cells.masses[i];
  expected[bins] = cells.pointMass;

  const QuietReactions reactions(p);
  Xoshiro256Uniform random(20261215);
  const int draws = 1000000;
  for (int i = 0; i < draws; ++i) {
    SeriesState series;
    series.ReactionNumber = 1;
    series.PreviousA1 = p.a1;
    RunState run;
    reactions.run(series, run, random);
    if (std::fabs(run.XValue - p.A) <= 1e-9 * p.A) {
      ++observed[bins];
      continue;
    }
    const auto cell = std::upper_bound(cells.edges.begin(), cells.edges.end(), series.CarriedInhibition) -
                      cells.edges.begin() - 1;
    ASSERT_GE(cell, 0);
    ASSERT_LT(static_cast<std::size_t>(cell), cells.masses.size()) << series.CarriedInhibition;
    ++observed[static_cast<std::size_t>(cell) / perBin];
  }
  double chi2 = 0;
  int used = 0;
  for (std::size_t b = 0; b <= bins; ++b) {
    const double e = expected[b] * draws;
    if (e < 5) continue;
    chi2 += (observed[b] - e) * (observed[b] - e) / e;
    ++used;
  }
  const int df = used - 1;
  RecordProperty("chi2", std::to_string(chi2) + " on " + std::to_string(df) + " df");
  EXPECT_LT(chi2, df + 4 * std::sqrt(2.0 * df)) << df << " df";
}

// Many transitions at once, side by side in vector lanes and on one or three
// threads, give every density exactly as one at a time: starts from 0 to the
// largest prepared, targets near 0, in the middle, at the cusp and just
// below the top, at coarse and fine grids, and the cases outside the
// continuous part.
TEST_P(TransitionKernelCase, DensitiesOfManyAreThoseOfOneBitForBit) {
  const ModelParameters p = GetParam().parameters;
  const double largest = p.y0 + 2 * p.a1 * p.A;
  Xoshiro256Uniform random(20270104);
  std::vector<double> from, to;
  for (int i = 0; i < 203; ++i) {
    const double start = i % 17 == 0 ? 0.0 : largest * random.next();
    const double top = start + p.a1 * p.A;
    const double u = random.next();
    double end = i % 5 == 0 ? 1e-3 * top * u : i % 5 == 1 ? p.a1 * p.A * (1 + 0.02 * (u - 0.5)) : top * u;
    if (i % 23 == 0) end = top * (1 - 1e-4 * u);
    if (i % 29 == 0) end = i % 2 == 0 ? top : -end;
    from.push_back(start);
    to.push_back(end);
  }
  for (std::uint32_t steps : {1u, 3u, 20u, 57u, 100u}) {
    const TransitionKernel kernel(p, steps, largest);
    std::vector<double> out(from.size(), -1);
    kernel.densities(from, to, out, steps % 2 == 0 ? 1 : 3);
    for (std::size_t i = 0; i < from.size(); ++i)
      ASSERT_EQ(out[i], kernel.density(from[i], to[i])) << steps << " steps, from " << from[i] << " to " << to[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransitionKernelCase, ::testing::ValuesIn(kCases));

// The density against the kernel at 3200 steps near 0 (where it behaves as
// x^θ), in the smooth middle, on both sides of the cusp at a1·A and just
// below the top. The worst relative error shrinks at every doubling of the
// steps (it is 1.3·10^-3 at 200 steps, on the cusp's steep side); in the
// smooth middle the error falls as 1/steps², at least 8 times from 50 to
// 200 steps, to below 3·10^-5.
TEST(TransitionKernel, DensityConvergesAsTheStepsGrow) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const double from = 2.3137;
  struct Point {
    double to;
    bool smooth;
  };
  const Point points[] = {{0.004, false}, {0.05, false}, {1.0, true},   {3.0, true},  {4.99, false},
                          {5.007, false}, {5.3, false},  {7.0, true},   {7.3, false}};
  const TransitionKernel reference(p, 3200, from);
  double previous = INFINITY, smoothAt50 = 0;
  for (std::uint32_t steps : {25u, 50u, 100u, 200u}) {
    const TransitionKernel kernel(p, steps, from);
    double worst = 0, smooth = 0;
    for (const Point& point : points) {
      const double error = std::fabs(kernel.density(from, point.to) / reference.density(from, point.to) - 1);
      worst = std::max(worst, error);
      if (point.smooth) smooth = std::max(smooth, error);
    }
    EXPECT_LT(worst, previous) << steps << " steps";
    previous = worst;
    if (steps == 50) smoothAt50 = smooth;
    if (steps == 200) {
      EXPECT_LT(worst, 1.5e-3);
      EXPECT_LT(smooth, smoothAt50 / 8);
      EXPECT_LT(smooth, 3e-5);
    }
  }
}

TEST(TransitionKernel, DensityIsZeroOutsideTheContinuousPart) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const TransitionKernel kernel(p, 50, 10);
  EXPECT_EQ(kernel.density(2, 0), 0);
  EXPECT_EQ(kernel.density(2, -1), 0);
  EXPECT_EQ(kernel.density(2, 7), 0);  // the point mass, from + a1·A
  EXPECT_EQ(kernel.density(2, 9), 0);
  EXPECT_GT(kernel.density(2, 6.999), 0);
  EXPECT_GT(kernel.density(0, 1e-6), 0);
}

TEST(TransitionKernel, RefusesWhatItCannotCompute) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  try {
    TransitionKernel(p, 0, 5);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "steps must be at least 1, not 0");
  }
  const TransitionKernel kernel(p, 20, 5);
  EXPECT_THROW(kernel.density(5.5, 1), std::out_of_range);
  EXPECT_THROW(kernel.cells(-1), std::out_of_range);
  const std::vector<double> from{1, 5.5}, to{2, 1};
  std::vector<double> out(2);
  EXPECT_THROW(kernel.densities(from, to, out), std::out_of_range);
  EXPECT_THROW(kernel.densities(from, to, std::span<double>(out).first(1)), std::invalid_argument);
  try {
    kernel.densities(from, to, out, 0);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "threads must be at least 1, not 0");
  }
}

}  // namespace
