// The exact log-likelihood without measurement noise: one evaluation of
// 1000 reaction times of the defaults (A 5, a1 1, a0 1, c1 0.5, c0 0.5,
// y0 5; 20 series of 50), at the true parameters.
//
//   BM_LogLikelihood/S/T/E   S time steps per reaction, T threads, E 1 when
//                            extrapolated from S and 4/5 of S steps
//
//   BM_ObservedLogLikelihood/S/T/K   the filter at S steps, T threads,
//                            for the same times observed with noise of SD
//                            0.02 × their mean and 2 % contaminants (K 0),
//                            without noise or contaminants but 5 % of the
//                            trials missing (K 1), or both (K 2)
//   BM_FilterWithoutNoise/S  the filter with sigma 0 on the complete times:
//                            "error" against the pair likelihood at 1600 steps
//
// "error" is the log-likelihood's distance from the same evaluation at 1600
// steps (not extrapolated), for the filter from the filter at 256 steps; "log_likelihood" the value itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/observation.h"
#include "fit/inhibition_filter.h"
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

// The times observed: K 0 noise and contaminants, K 1 missing trials, K 2
// both. The contaminants are uniform over the clean times' range.
struct Observed {
  ObservedSeries data;
  Observation observation;
};

const Observed& observedData(int kind) {
  static const std::map<int, Observed> cases = [] {
    const ObservedSeries& clean = defaultsData();
    double sum = 0, low = INFINITY, high = -INFINITY;
    std::size_t count = 0;
    for (const auto& series : clean)
      for (double time : series) {
        sum += time;
        ++count;
        low = std::min(low, time);
        high = std::max(high, time);
      }
    const Observation blurred{0.02 * sum / static_cast<double>(count), 0.02, 0};
    std::map<int, Observed> result;
    for (int kind : {0, 1, 2}) {
      Observed o{clean, kind == 1 ? Observation{} : blurred};
      for (std::size_t s = 0; s < o.data.size(); ++s) {
        observeSeries(o.observation, low, high, 77, s, o.data[s]);
        if (kind == 0) continue;
        Xoshiro256Uniform random(4000 + s);
        for (double& time : o.data[s])
          if (random.next() < 0.05) time = NAN;
      }
      result.emplace(kind, o);
    }
    return result;
  }();
  return cases.at(kind);
}

double filterReference(int kind) {
  static std::map<int, double> values;
  if (!values.count(kind))
    values[kind] = observedLogLikelihood(observedData(kind).data, kDefaults, observedData(kind).observation,
                                         {100, 2, false, 256});
  return values[kind];
}

void BM_ObservedLogLikelihood(benchmark::State& state) {
  const LikelihoodOptions options{100, static_cast<std::uint32_t>(state.range(1)), false,
                                  static_cast<std::uint32_t>(state.range(0))};
  const Observed& o = observedData(static_cast<int>(state.range(2)));
  const double exact = filterReference(static_cast<int>(state.range(2)));
  double value = 0;
  for (auto _ : state) {
    value = observedLogLikelihood(o.data, kDefaults, o.observation, options);
    benchmark::DoNotOptimize(value);
  }
  state.counters["log_likelihood"] = value;
  state.counters["error"] = value - exact;
}
BENCHMARK(BM_ObservedLogLikelihood)
    ->ArgsProduct({{16, 24, 32, 48, 64}, {1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FilterWithoutNoise(benchmark::State& state) {
  const FilterOptions options{static_cast<std::uint32_t>(state.range(0)), 2};
  const double exact = reference();
  double value = 0;
  for (auto _ : state) {
    value = filteredLogLikelihood(defaultsData(), kDefaults, {}, 0, 0, options);
    benchmark::DoNotOptimize(value);
  }
  state.counters["log_likelihood"] = value;
  state.counters["error"] = value - exact;
}
BENCHMARK(BM_FilterWithoutNoise)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
