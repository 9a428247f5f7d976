// The maximum-likelihood fit of 1000 reaction times of the defaults (A 5,
// a1 1, a0 1, c1 0.5, c0 0.5, y0 5; 20 series of 50), on two threads.
//
//   BM_LikelihoodPointEstimate   the point estimate alone (A at the fastest
//                                time, a1, c1, c0 and y0 searched)
//   BM_LikelihoodFit             the point estimate and the profile
//                                intervals of the four searched parameters
//
// Counters: the evaluations of the likelihood and the estimates.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fit/likelihood_fit.h"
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

void fit(benchmark::State& state, bool intervals) {
  FitOptions options;
  options.method = FitMethod::Likelihood;
  options.threads = 2;
  options.seed = 20270104;
  FitResult result;
  for (auto _ : state) {
    result = fitLikelihood(defaultsData(), options, {}, intervals);
    benchmark::DoNotOptimize(result);
  }
  state.counters["evaluations"] = static_cast<double>(result.evaluations);
  state.counters["log_likelihood"] = result.logLikelihood;
  for (const char* name : {"A", "a1", "c1", "c0", "y0"})
    for (const FitQuantity& q : result.quantities)
      if (q.name == name) state.counters[name] = q.estimate;
}

void BM_LikelihoodPointEstimate(benchmark::State& state) { fit(state, false); }
BENCHMARK(BM_LikelihoodPointEstimate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LikelihoodFit(benchmark::State& state) { fit(state, true); }
BENCHMARK(BM_LikelihoodFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
