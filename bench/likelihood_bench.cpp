// The exact log-likelihood without measurement noise: one evaluation of
// 1000 reaction times of the defaults (A 5, a1 1, a0 1, c1 0.5, c0 0.5,
// y0 5; 20 series of 50), at the true parameters.
//
//   BM_LogLikelihood/S/T/E   S time steps per reaction, T threads, E 1 when
//                            extrapolated from S and 4/5 of S steps
//
// "error" is the log-likelihood's distance from the same evaluation at 1600
// steps (not extrapolated); "log_likelihood" the value itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "fit/likelihood.h"
#include "model/simulation.h"

namespace {

const ModelParameters kDefaults{5, 1, 1, 0.5, 0.5, 5};

const ObservedSeries& defaultsData() {
  static const ObservedSeries data = [] {
    const QuietReactions reactions(kDefaults);
    ObservedSeries result(20, std::vector<double>(50));
    for (std::size_t s = 0; s < result.size(); ++s) {
      Xoshiro256Uniform random(20261215 + s);
      SeriesState series;
      series.PreviousA1 = kDefaults.a1;
      RunState run;
      for (std::size_t n = 0; n < result[s].size(); ++n) {
        series.ReactionNumber = static_cast<std::int32_t>(n + 1);
        reactions.run(series, run, random);
        result[s][n] = run.XValue;
      }
    }
    return result;
  }();
  return data;
}

double reference() {
  static const double value = logLikelihood(defaultsData(), kDefaults, {1600, 2, false});
  return value;
}

void BM_LogLikelihood(benchmark::State& state) {
  const LikelihoodOptions options{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)),
                                  state.range(2) != 0};
  const ObservedSeries& data = defaultsData();
  const double exact = reference();
  double value = 0;
  for (auto _ : state) {
    value = logLikelihood(data, kDefaults, options);
    benchmark::DoNotOptimize(value);
  }
  state.counters["log_likelihood"] = value;
  state.counters["error"] = value - exact;
}
BENCHMARK(BM_LogLikelihood)
    ->ArgsProduct({{40, 50, 70, 100}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
