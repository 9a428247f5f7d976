// The maximum-likelihood fit of 1000 reaction times of the defaults (A 5,
// a1 1, a0 1, c1 0.5, c0 0.5, y0 5; 20 series of 50), on two threads.
//
//   BM_LikelihoodPointEstimate   the point estimate alone (A at the fastest
//                                time, a1, c1, c0 and y0 searched)
//   BM_LikelihoodFit             the point estimate and the profile
//                                intervals of the four searched parameters
//   BM_LikelihoodNoisyPointEstimate
//                                the point estimate of the same times seen
//                                through noise of SD 0.2 (0.02 × MeanRT)
//                                and 2 % contaminants over their range,
//                                sigma and pc free (A searched with them)
//
// Counters: the evaluations of the likelihood and the estimates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/observation.h"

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

const Observation kNoisy{0.2, 0.02, 0};

const ObservedSeries& noisyData() {
  static const ObservedSeries data = [] {
    ObservedSeries result = defaultsData();
    double low = result[0][0], high = low;
    for (const auto& series : result)
      for (double t : series) {
        low = std::min(low, t);
        high = std::max(high, t);
      }
    for (std::size_t s = 0; s < result.size(); ++s) observeSeries(kNoisy, low, high, 20270105, s, result[s]);
    return result;
  }();
  return data;
}

void fit(benchmark::State& state, bool intervals, bool noisy = false) {
  FitOptions options;
  options.method = FitMethod::Likelihood;
  options.threads = 2;
  options.seed = 20270104;
  options.freeSigma = options.freePc = noisy;
  FitResult result;
  for (auto _ : state) {
    result = fitLikelihood(noisy ? noisyData() : defaultsData(), options, {}, intervals);
    benchmark::DoNotOptimize(result);
  }
  state.counters["evaluations"] = static_cast<double>(result.evaluations);
  state.counters["log_likelihood"] = result.logLikelihood;
  for (const char* name : {"A", "a1", "c1", "c0", "y0", "sigma", "pc"})
    for (const FitQuantity& q : result.quantities)
      if (q.name == name) state.counters[name] = q.estimate;
}

void BM_LikelihoodPointEstimate(benchmark::State& state) { fit(state, false); }
BENCHMARK(BM_LikelihoodPointEstimate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LikelihoodFit(benchmark::State& state) { fit(state, true); }
BENCHMARK(BM_LikelihoodFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LikelihoodNoisyPointEstimate(benchmark::State& state) { fit(state, false, true); }
BENCHMARK(BM_LikelihoodNoisyPointEstimate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
