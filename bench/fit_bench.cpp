// The speed of the fit on two threads, for data of the defaults.
//
//   BM_PointEstimate/N    point estimate of one participant with N reaction
//                         times (20 series of N/20), no bootstrap: how the
//                         time grows with the number of reaction times
//   BM_Bootstrap/N/B      the same with B bootstrap replicates
//   BM_RealData/N         point estimate of N times seen through noise of
//                         SD 0.25 and 2 % contaminants, sigma and pc free
//
// "evaluations" is the number of evaluations of the objective per fit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/batch_run.h"
#include "engine/observation.h"
#include "fit/estimator.h"

namespace {

ObservedSeries defaultsData(std::int64_t count) {
  const ModelParameters p{5, 1, 1, 0.5, 0.5, 5};
  const std::size_t series = 20;
  ObservedSeries data(series, std::vector<double>(static_cast<std::size_t>(count) / series));
  Xoshiro256Uniform random;
  for (std::size_t s = 0; s < series; ++s) simulateSeries(p, 20261214, s, data[s], random);
  return data;
}

void fit(benchmark::State& state, std::uint32_t bootstrap, bool real = false) {
  ObservedSeries data = defaultsData(state.range(0));
  FitOptions options;
  if (real) {
    const Observation observation{0.25, 0.02, 0};
    for (std::size_t s = 0; s < data.size(); ++s) observeSeries(observation, 5, 25, 7, s, data[s]);
    options.freeSigma = options.freePc = true;
  }
  options.bootstrap = bootstrap;
  options.threads = 2;
  std::uint64_t evaluations = 0;
  for (auto _ : state) {
    const FitResult result = fitModel(data, options);
    evaluations = result.evaluations;
    benchmark::DoNotOptimize(result.J);
  }
  state.counters["evaluations"] = static_cast<double>(evaluations);
}

void BM_PointEstimate(benchmark::State& state) { fit(state, 0); }
BENCHMARK(BM_PointEstimate)->Arg(300)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Bootstrap(benchmark::State& state) { fit(state, static_cast<std::uint32_t>(state.range(1))); }
BENCHMARK(BM_Bootstrap)->Args({1000, 200})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RealData(benchmark::State& state) { fit(state, 0, true); }
BENCHMARK(BM_RealData)->Arg(1000)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
