// The speed of the batch simulation against a plain double loop of the same
// process, for the parameter sets of a sweep.
//
//   BM_BatchReactions/SET  one thread: series of 10 reactions, each on its own
//                          seeded generator, with the parameter set SET
//   BM_FloorReactions/SET  the floor: the same process as a plain loop in
//                          doubles (std::log, std::pow, no checks, no
//                          extended precision), series of 10 reactions
//   BM_SeriesStart         the fixed cost of a series: seeding its generator
//                          and making its first draw
//   BM_RunBatch/threads:T  the whole batch run (summary statistics included)
//                          with the defaults
//
// "reactions" is the rate per second. Sets: defaults (rest exponent a0/c0 = 2),
// c0=0.3 (10/3), a0=1.5 (3), c0=0.7 (10/7). Compare a set's two rates measured
// in the same run: their ratio depends less on the machine's load.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "batch/batch_output.h"
#include "batch/batch_parameters.h"
#include "batch/batch_run.h"
#include "model/simulation.h"

namespace {

constexpr std::int32_t kReactions = 10;

// The parameter sets, as their option texts (A, a1, a0, c1, c0, y0).
constexpr std::array<std::array<const char*, 6>, 4> kSets = {{
    {"5", "1", "1", "0.5", "0.5", "5"},  // defaults
    {"5", "1", "1", "0.5", "0.3", "5"},  // c0=0.3
    {"5", "1", "1.5", "0.5", "0.5", "5"},  // a0=1.5
    {"5", "1", "1", "0.5", "0.7", "5"},  // c0=0.7
}};

ModelParameters parametersOf(std::size_t set) {
  const auto& texts = kSets[set];
  return readBatchParameters({texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]}).parameters;
}

void BM_BatchReactions(benchmark::State& state, std::size_t set) {
  const ModelParameters p = parametersOf(set);
  Xoshiro256Uniform random;
  std::vector<double> times(kReactions);
  std::uint64_t index = 0;
  for (auto _ : state) {
    simulateSeries(p, 20261214, index++, times, random);
    benchmark::DoNotOptimize(times.data());
  }
  const auto reactions = static_cast<double>(state.iterations()) * kReactions;
  state.counters["reactions"] = benchmark::Counter(reactions, benchmark::Counter::kIsRate);
}

// The process of a series in plain doubles: the same steps, decisions and
// number of draws, without checks, extended precision or stored rounding.
void floorSeries(const ModelParameters& p, Xoshiro256Uniform& random, std::span<double> times) {
  const double workScale = 1 / p.c1;
  const double exponent = p.a0 / p.c0;
  const double restScale = 1 / p.a0;
  double carried = 0;
  double leftover = 0;
  double inhibition = 0;
  for (std::size_t n = 0; n < times.size(); ++n) {
    double asom = 0;
    double x = 0;
    bool restFirst = false;
    if (n == 0) {
      inhibition = p.y0;
    } else {
      asom = x = leftover;
      inhibition = p.a1 * leftover + carried;
      if (leftover >= p.A) {
        leftover -= p.A;
        x = p.A;
        inhibition = carried = p.a1 * p.A + carried;
      }
      restFirst = true;
    }
    auto rest = [&] {
      const double d = (1 - std::pow(random.next(), exponent)) * restScale * inhibition;
      inhibition -= p.a0 * d;
      if (asom < p.A) x += d;
    };
    while (asom < p.A) {
      if (restFirst) {
        rest();
        restFirst = false;
      }
      double work = -std::log(random.next()) * workScale;
      inhibition += p.a1 * work;
      asom += work;
      if (asom >= p.A) {
        const double excess = asom - p.A;
        carried = inhibition - excess * p.a1;
        work -= excess;
        leftover = excess;
      }
      x += work;
      rest();
    }
    times[n] = x;
  }
}

void BM_FloorReactions(benchmark::State& state, std::size_t set) {
  ModelParameters p = parametersOf(set);
  Xoshiro256Uniform random;
  std::vector<double> times(kReactions);
  std::uint64_t index = 0;
  for (auto _ : state) {
    // Kept opaque, as the parameters are to the model.
    benchmark::DoNotOptimize(p);
    random.seed(seriesSeed(20261214, index++));
    floorSeries(p, random, times);
    benchmark::DoNotOptimize(times.data());
  }
  const auto reactions = static_cast<double>(state.iterations()) * kReactions;
  state.counters["reactions"] = benchmark::Counter(reactions, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_BatchReactions, defaults, 0);
BENCHMARK_CAPTURE(BM_FloorReactions, defaults, 0);
BENCHMARK_CAPTURE(BM_BatchReactions, c0=0.3, 1);
BENCHMARK_CAPTURE(BM_FloorReactions, c0=0.3, 1);
BENCHMARK_CAPTURE(BM_BatchReactions, a0=1.5, 2);
BENCHMARK_CAPTURE(BM_FloorReactions, a0=1.5, 2);
BENCHMARK_CAPTURE(BM_BatchReactions, c0=0.7, 3);
BENCHMARK_CAPTURE(BM_FloorReactions, c0=0.7, 3);

void BM_SeriesStart(benchmark::State& state) {
  Xoshiro256Uniform random;
  std::uint64_t index = 0;
  for (auto _ : state) {
    random.seed(seriesSeed(20261214, index++));
    benchmark::DoNotOptimize(random.next());
  }
}
BENCHMARK(BM_SeriesStart);

void BM_RunBatch(benchmark::State& state) {
  BatchSetup setup;
  setup.parameters = parametersOf(0);
  setup.series = 20000;
  setup.reactions = kReactions;
  setup.seed = 20261214;
  setup.threads = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    SummaryTable total;
    runBatch(
        setup, [] { return makeWriter(BatchFormat::Summary, false); },
        [&](ChunkOutput& out) { total.absorb(out); }, nullptr);
    benchmark::DoNotOptimize(total.size());
  }
  const auto reactions = static_cast<double>(state.iterations()) * setup.series * kReactions;
  state.counters["reactions"] = benchmark::Counter(reactions, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunBatch)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
