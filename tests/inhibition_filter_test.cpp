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
// falls at least threefold from 100 to 400 grid points, to below 0.04 for
// 200 times (0.008–0.025; the error is mostly that of the kernel at the
// filter's coarser steps).
TEST(InhibitionFilter, TendsToThePairLikelihoodWithoutNoise) {
  const ModelParameters cases[] = {kDefaults, {1, 2, 1, 2, 1.5, 2}, {2, 0.7, 3, 1.3, 0.4, 2.5}};
  for (const ModelParameters& p : cases) {
    const ObservedSeries data = simulateData(p, 4, 50, 31);
    const double exact = logLikelihood(data, p, {800, 2});
    const std::size_t r = restless(data, p);
    double previous = INFINITY;
    for (std::uint32_t cells : {100u, 200u, 400u}) {
      const double sharp = filteredLogLikelihood(data, p, {}, 0, 0, {cells, 2});
      const double sigma = 1e-7;
      const double narrow = filteredLogLikelihood(data, p, {sigma, 0, 0}, 0, 0, {cells, 2}) +
                            static_cast<double>(r) * std::log(sigma * std::sqrt(2 * M_PI));
      EXPECT_NEAR(narrow, sharp, 1e-6 * std::fabs(sharp)) << cells << " cells, a0 " << p.a0;
      const double error = std::fabs(sharp - exact);
      RecordProperty("error_" + std::to_string(cells), std::to_string(error));
      if (cells == 400) {
        EXPECT_LT(error, previous / 3) << "a0 " << p.a0;
        EXPECT_LT(error, 0.04) << "a0 " << p.a0;
      }
      previous = cells == 100 ? error : previous;
    }
  }
}

}  // namespace
