// The forward filter over the inhibition: its limit without noise (the pair
// likelihood), its normalisation, a missing trial against a direct integral,
// its predictive law against simulated observed times, and its threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/observation.h"
#include "fit/inhibition_filter.h"
#include "fit/inhibition_path.h"
#include "fit/likelihood.h"
#include "fit/transition_kernel.h"
#include "simulated_series.h"

namespace {

const ModelParameters kDefaults{5, 1, 1, 0.5, 0.5, 5};

ObservedSeries simulateData(const ModelParameters& p, std::size_t series, std::size_t length, std::uint64_t seed) {
  Xoshiro256Uniform random(seed);
  ObservedSeries data;
  for (std::size_t s = 0; s < series; ++s) data.push_back(simulateSeries(p, length, random).times);
  return data;
}

std::size_t restless(const ObservedSeries& data, const ModelParameters& p) {
  std::size_t count = 0;
  for (const auto& series : data)
    for (double time : series) count += std::fabs(time - p.A) <= kAtMinimumTolerance * p.A;
  return count;
}

// Without noise the filter carries the start as one grid point along the
// path of the times, so it is the pair likelihood up to the interpolation
// of the transition densities between lattice starts: against the pair
// likelihood at 800 steps, with sigma 0 and with sigma 10^-7 (a restless
// reaction then has the density exp(−c1·A)·Normal(0, sigma²) at A, so
// R·log(sigma·sqrt(2π)) is added for R restless reactions), the error
// falls at least threefold from 16 to 64 steps (about 100 to 420 grid
// points at the defaults), to below 0.04 for
// 200 times (0.008–0.025; the error is mostly that of the kernel at the
// filter's coarser steps).
TEST(InhibitionFilter, TendsToThePairLikelihoodWithoutNoise) {
  const ModelParameters cases[] = {kDefaults, {1, 2, 1, 2, 1.5, 2}, {2, 0.7, 3, 1.3, 0.4, 2.5}};
  for (const ModelParameters& p : cases) {
    const ObservedSeries data = simulateData(p, 4, 50, 31);
    const double exact = logLikelihood(data, p, {800, 2});
    const std::size_t r = restless(data, p);
    double previous = INFINITY;
    for (std::uint32_t steps : {16u, 32u, 64u}) {
      const double sharp = filteredLogLikelihood(data, p, {}, 0, 0, {steps, 2});
      const double sigma = 1e-7;
      const double narrow = filteredLogLikelihood(data, p, {sigma, 0, 0}, 0, 0, {steps, 2}) +
                            static_cast<double>(r) * std::log(sigma * std::sqrt(2 * M_PI));
      EXPECT_NEAR(narrow, sharp, 1e-6 * std::fabs(sharp)) << steps << " steps, a0 " << p.a0;
      const double error = std::fabs(sharp - exact);
      RecordProperty("error_" + std::to_string(steps), std::to_string(error));
      if (steps == 64) {
        EXPECT_LT(error, previous / 3) << "a0 " << p.a0;
        EXPECT_LT(error, 0.04) << "a0 " << p.a0;
      }
      previous = steps == 16 ? error : previous;
    }
  }
}


// The law of one observed time adds up to 1: the first reaction from y0, and
// the second after a missing first, with noise and contaminants uniform over
// [low, high] (whose edges fall on the quadrature's cells). Midpoint rule
// over 1000 cells from 8 SDs below t0 + A to 8 above the longest time, the
// filter at 32 steps (the totals were 0.99952–0.99988).
TEST(InhibitionFilter, LawOfOneObservedTimeHasTotalProbabilityOne) {
  const struct {
    ModelParameters parameters;
    Observation observation;
    bool missingFirst;
  } cases[] = {
      {kDefaults, {0.3, 0.05, 0.2}, false},
      {kDefaults, {0.3, 0.05, 0.2}, true},
      {{2, 0.7, 3, 1.3, 0.4, 2.5}, {0.05, 0.1, 0}, true},
  };
  for (const auto& c : cases) {
    const ModelParameters& p = c.parameters;
    const Observation& o = c.observation;
    const double start = o.t0 + p.A - 8 * o.sigma;
    const double end = o.t0 + p.A + (p.y0 + 2 * p.a1 * p.A) / p.a0 + 8 * o.sigma;
    const int points = 1000;
    const double width = (end - start) / points;
    const double low = start + 50 * width, high = start + 750 * width;
    double total = 0;
    for (int i = 0; i < points; ++i) {
      const double time = start + (i + 0.5) * width;
      const ObservedSeries data{c.missingFirst ? std::vector<double>{NAN, time} : std::vector<double>{time}};
      total += std::exp(filteredLogLikelihood(data, p, o, low, high, {32, 1})) * width;
    }
    EXPECT_NEAR(total, 1, 1.5e-3) << "a0 " << p.a0 << (c.missingFirst ? ", after a missing trial" : "");
  }
}

// A missing trial without noise: the series r1, missing, r3 has the
// likelihood a0·p(I1 | y0) times the integral over the unknown I2 of
// p(I2 | I1)·a0·p(I2 + Δ3 | I2), plus the point mass exp(−c1·A) at
// I2 = I1 + a1·A, where Δ3 = a1·A − a0·(r3 − A) is what r3 tells; the
// integral by the midpoint rule over 4000 cells with the kernel at 200
// steps. The filter at 64 steps is within 0.005 of it (it was
// within 0.0015).
TEST(InhibitionFilter, MissingTrialIsTheIntegralOverTheUnknownInhibition) {
  const struct {
    ModelParameters parameters;
    double r1, r3;
  } cases[] = {
      {kDefaults, 8.2, 11.5},                    // the third lowers the inhibition
      {kDefaults, 5, 7.3},                       // a restless first, a rise at the third
      {{2, 0.7, 3, 1.3, 0.4, 2.5}, 2.9, 2.2},  // a0 3
  };
  for (const auto& c : cases) {
    const ModelParameters& p = c.parameters;
    const double growth = p.a1 * p.A;
    const double i1 = inhibitionPath(std::vector<double>{c.r1}, p).inhibition[0];
    const double delta = growth - p.a0 * (c.r3 - p.A);
    const TransitionKernel kernel(p, 200, i1 + growth);
    const double first = c.r1 == p.A ? -p.c1 * p.A : std::log(p.a0 * kernel.density(p.y0, i1));
    const int points = 4000;
    const double width = (i1 + growth) / points;
    double integral = 0;
    for (int k = 0; k < points; ++k) {
      const double i2 = (k + 0.5) * width;
      integral += kernel.density(i1, i2) * p.a0 * kernel.density(i2, i2 + delta) * width;
    }
    integral += kernel.pointMass() * p.a0 * kernel.density(i1 + growth, i1 + growth + delta);
    const double expected = first + std::log(integral);
    const double filtered = filteredLogLikelihood({{c.r1, NAN, c.r3}}, p, {}, 0, 0, {64, 1});
    EXPECT_NEAR(filtered, expected, 0.005) << "r1 " << c.r1 << " r3 " << c.r3;
  }
}

// The filter's law of the second observed time after a missing first
// against 2·10^5 simulated series observed with noise (SD 0.3) and 5 %
// contaminants: χ² over 40 bins of equal width, each bin's probability the
// midpoint rule over 5 points of the filter's density, below
// df + 4·sqrt(2·df) (df = 39 bins that have at least 5 expected less one;
// it was 44.6), and the bins hold all but 2·10^-3 of the filter's law.
TEST(InhibitionFilter, PredictiveLawMatchesSimulatedObservedTimes) {
  const ModelParameters p = kDefaults;
  const Observation o{0.3, 0.05, 0.4};
  const double low = 5, high = 25;
  const int draws = 200000;
  const QuietReactions reactions(p);
  Xoshiro256Uniform random(20270104);
  std::vector<double> seconds;
  seconds.reserve(draws);
  for (int d = 0; d < draws; ++d) {
    std::vector<double> times = simulateSeries(p, 2, random).times;
    times[0] = NAN;
    observeSeries(o, low, high, 99, static_cast<std::uint64_t>(d), times);
    seconds.push_back(times[1]);
  }
  const double start = *std::min_element(seconds.begin(), seconds.end());
  const double end = *std::max_element(seconds.begin(), seconds.end()) + 1e-9;
  const int bins = 40, within = 5;
  const double width = (end - start) / bins;
  std::vector<double> observed(bins, 0);
  for (double time : seconds) ++observed[std::min(bins - 1, static_cast<int>((time - start) / width))];
  double chi2 = 0, covered = 0;
  int used = 0;
  for (int b = 0; b < bins; ++b) {
    double probability = 0;
    for (int k = 0; k < within; ++k) {
      const double time = start + (b + (k + 0.5) / within) * width;
      probability += std::exp(filteredLogLikelihood({{NAN, time}}, p, o, low, high, {32, 1})) * width / within;
    }
    covered += probability;
    const double e = probability * draws;
    if (e < 5) continue;
    chi2 += (observed[b] - e) * (observed[b] - e) / e;
    ++used;
  }
  const int df = used - 1;
  RecordProperty("chi2", std::to_string(chi2) + " on " + std::to_string(df) + " df");
  EXPECT_NEAR(covered, 1, 2e-3);
  EXPECT_LT(chi2, df + 4 * std::sqrt(2.0 * df)) << df << " df";
}

// Series are filtered on threads in fixed slots and summed in order, and
// the table's rows each have their own slot: the same bits for any count.
TEST(InhibitionFilter, SameForAnyThreadCount) {
  ObservedSeries data = simulateData(kDefaults, 12, 40, 5);
  for (std::size_t s = 0; s < data.size(); ++s) {
    observeSeries({0.2, 0.02, 0}, 5, 30, 3, s, data[s]);
    data[s][(s * 7) % data[s].size()] = NAN;
  }
  const Observation o{0.2, 0.02, 0};
  const double one = filteredLogLikelihood(data, kDefaults, o, 5, 30, {24, 1});
  EXPECT_TRUE(std::isfinite(one));
  EXPECT_EQ(filteredLogLikelihood(data, kDefaults, o, 5, 30, {24, 2}), one);
  EXPECT_EQ(filteredLogLikelihood(data, kDefaults, o, 5, 30, {24, 3}), one);
}

TEST(InhibitionFilter, RefusesWhatItCannotCompute) {
  const auto message = [](const auto& call) -> std::string {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return error.what();
    }
    return "no error";
  };
  const ObservedSeries data{{7, NAN, 8}};
  EXPECT_EQ(message([&] { filteredLogLikelihood(data, kDefaults, {}, 0, 0, {0, 1}); }), "steps must be at least 1, not 0");
  EXPECT_EQ(message([&] { filteredLogLikelihood(data, kDefaults, {}, 0, 0, {16, 0}); }),
            "threads must be at least 1, not 0");
  EXPECT_EQ(message([&] { filteredLogLikelihood(data, kDefaults, {0.1, 0.02, 0}, 7, 7, {16, 1}); }),
            "the contaminants' range must be wider than 0: the observed times run from 7 to 7");
  // Without noise a time below t0 + A is the contaminants' only, and with
  // none of them impossible.
  EXPECT_EQ(filteredLogLikelihood({{7, NAN, 4}}, kDefaults, {}, 0, 0, {16, 1}), -INFINITY);
  EXPECT_TRUE(std::isfinite(filteredLogLikelihood({{7, NAN, 4}}, kDefaults, {0, 0.1, 0}, 4, 8, {16, 1})));
}

}  // namespace
