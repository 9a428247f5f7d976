// The speed of the batch simulation against a plain double loop of the same
// process, for the parameter sets of a sweep.
//
//   BM_BatchReactions/SET  one thread: series of 10 reactions, each on its own
//                          seeded generator, with the parameter set SET
//   BM_FloorReactions/SET  the floor: the same process as a plain loop in
//                          doubles (std::log, std::pow, no checks, no
//                          extended precision), series of 10 reactions
//   BM_LaneReactions/SET/PATH
//                          the batch path on PATH (scalar, avx2, avx512):
//                          64 series of 10 reactions at a time, side by side
//                          in vector lanes, or one after another on the
//                          scalar path; counters: "scalar_draws" the share
//                          of step terms that the lanes leave to the scalar
//                          path, "scalar_ops" the operations (terms, sums,
//                          products) it does per reaction, "redone" the
//                          share of reactions it redoes whole
//   BM_SeriesStart         the fixed cost of a series: seeding its generator
//                          and making its first draw
//   BM_RunBatch/threads:T  the whole batch run (summary statistics included)
//                          with the defaults
//   BM_Summary/series:S/reactions:L
//                          rtsim-batch --format summary at one thread with
//                          the defaults: the run and the table, written to
//                          nowhere; a long single series against short ones
//   BM_Fallbacks/SET       the share of work and rest terms that the fast
//                          terms leave to the library (counters work, rest)
//
// "reactions" is the rate per second. Sets: defaults (rest exponent a0/c0 = 2),
// c0=0.3 (10/3), a0=1.5 (3), c0=0.7 (10/7), and five sets with fractional
// exponents and 16 to 36 draws per reaction. Compare a set's two rates
// measured in the same run: their ratio depends less on the machine's load.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/batch_output.h"
#include "engine/batch_parameters.h"
#include "engine/batch_run.h"
#include "model/lane_simulation.h"
#include "model/simulation.h"
#include "model/step_terms.h"

namespace {

constexpr std::int32_t kReactions = 10;

// The parameter sets, as their option texts (A, a1, a0, c1, c0, y0).
constexpr std::array<std::array<const char*, 6>, 9> kSets = {{
    {"5", "1", "1", "0.5", "0.5", "5"},  // defaults
    {"5", "1", "1", "0.5", "0.3", "5"},  // c0=0.3
    {"5", "1", "1.5", "0.5", "0.5", "5"},  // a0=1.5
    {"5", "1", "1", "0.5", "0.7", "5"},  // c0=0.7
    {"20", "1.2", "0.9", "0.6", "0.35", "4"},  // mixed1: a0/c0 = 2.571...
    {"16", "0.7", "1.6", "0.5", "0.55", "2"},  // mixed2: 2.909...
    {"30", "0.5", "0.8", "0.6", "0.9", "6"},   // mixed3: 0.888...
    {"12", "2", "1.1", "1.2", "0.4", "1"},     // mixed4: 2.75
    {"25", "1.5", "2.3", "0.4", "1.7", "8"},   // mixed5: 1.352...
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
BENCHMARK_CAPTURE(BM_BatchReactions, mixed1, 4);
BENCHMARK_CAPTURE(BM_FloorReactions, mixed1, 4);
BENCHMARK_CAPTURE(BM_BatchReactions, mixed2, 5);
BENCHMARK_CAPTURE(BM_FloorReactions, mixed2, 5);
BENCHMARK_CAPTURE(BM_BatchReactions, mixed3, 6);
BENCHMARK_CAPTURE(BM_FloorReactions, mixed3, 6);
BENCHMARK_CAPTURE(BM_BatchReactions, mixed4, 7);
BENCHMARK_CAPTURE(BM_FloorReactions, mixed4, 7);
BENCHMARK_CAPTURE(BM_BatchReactions, mixed5, 8);
BENCHMARK_CAPTURE(BM_FloorReactions, mixed5, 8);

constexpr std::size_t kLaneSeries = 64;

void BM_LaneReactions(benchmark::State& state, std::size_t set, LanePath path) {
  if (availableLanePath(path) != path) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  const ModelParameters p = parametersOf(set);
  Xoshiro256Uniform random;
  std::vector<double> times(kLaneSeries * kReactions);
  std::vector<SeriesJob> jobs(kLaneSeries);
  LaneOptions options;
  options.path = path;
  LaneCounts counts;
  std::uint64_t index = 0;
  for (auto _ : state) {
    for (std::size_t s = 0; s < kLaneSeries; ++s)
      jobs[s] = {seriesSeed(20261214, index + s), std::span<double>(times).subspan(s * kReactions, kReactions)};
    if (path == LanePath::Scalar || !simulateInLanes(p, jobs, options, &counts))
      for (std::size_t s = 0; s < kLaneSeries; ++s) simulateSeries(p, 20261214, index + s, jobs[s].times, random);
    index += kLaneSeries;
    benchmark::DoNotOptimize(times.data());
  }
  const auto reactions = static_cast<double>(state.iterations()) * kLaneSeries * kReactions;
  state.counters["reactions"] = benchmark::Counter(reactions, benchmark::Counter::kIsRate);
  auto share = [](std::uint64_t part, std::uint64_t whole) { return whole ? static_cast<double>(part) / whole : 0; };
  state.counters["scalar_draws"] = share(counts.scalarDraws, counts.draws);
  state.counters["scalar_ops"] = share(counts.scalarOperations, counts.reactions);
  state.counters["redone"] = share(counts.redone, counts.reactions);
}

#define RTSIM_LANE_BENCHMARKS(name, set)                                    \
  BENCHMARK_CAPTURE(BM_LaneReactions, name/scalar, set, LanePath::Scalar); \
  BENCHMARK_CAPTURE(BM_LaneReactions, name/avx2, set, LanePath::Avx2);     \
  BENCHMARK_CAPTURE(BM_LaneReactions, name/avx512, set, LanePath::Avx512)
RTSIM_LANE_BENCHMARKS(defaults, 0);
RTSIM_LANE_BENCHMARKS(c0=0.3, 1);
RTSIM_LANE_BENCHMARKS(a0=1.5, 2);
RTSIM_LANE_BENCHMARKS(c0=0.7, 3);
RTSIM_LANE_BENCHMARKS(mixed1, 4);
RTSIM_LANE_BENCHMARKS(mixed2, 5);
RTSIM_LANE_BENCHMARKS(mixed3, 6);
RTSIM_LANE_BENCHMARKS(mixed4, 7);
RTSIM_LANE_BENCHMARKS(mixed5, 8);

// Counts the terms of traced reactions that the fast terms cannot give: each
// step's draw is taken again from a twin of the series' generator.
class FallbackCount final : public StepSink {
 public:
  FallbackCount(const FastTerms& terms, std::uint64_t seed) : terms_(terms), draws_(seed) {}
  void step(const LogLine& line) override {
    if (line.kind != LogLine::Kind::Long) return;
    const double u = draws_.next();
    if (line.K == 1) {
      ++work;
      workFallbacks += terms_.fastWork(u) ? 0 : 1;
    } else {
      ++rest;
      restFallbacks += terms_.fastRest(u, line.YBegin) ? 0 : 1;
    }
  }
  double work = 0, workFallbacks = 0, rest = 0, restFallbacks = 0;

 private:
  const FastTerms& terms_;
  Xoshiro256Uniform draws_;
};

void BM_Fallbacks(benchmark::State& state, std::size_t set) {
  const ModelParameters p = parametersOf(set);
  const FastTerms terms(p);
  const QuietReactions reactions(p);
  double work = 0, workFallbacks = 0, rest = 0, restFallbacks = 0;
  std::uint64_t index = 0;
  for (auto _ : state) {
    const std::uint64_t seed = seriesSeed(20261214, index++);
    Xoshiro256Uniform random(seed);
    FallbackCount count(terms, seed);
    SeriesState series;
    series.PreviousA1 = p.a1;
    RunState run;
    for (std::int32_t n = 1; n <= kReactions; ++n) {
      series.ReactionNumber = n;
      run.WTerm = 0;
      run.DTerm = 0;
      reactions.trace(series, run, random, count);
    }
    work += count.work;
    workFallbacks += count.workFallbacks;
    rest += count.rest;
    restFallbacks += count.restFallbacks;
  }
  state.counters["work"] = workFallbacks / work;
  state.counters["rest"] = restFallbacks / rest;
  state.counters["draws/reaction"] = (work + rest) / (static_cast<double>(state.iterations()) * kReactions);
}

BENCHMARK_CAPTURE(BM_Fallbacks, defaults, 0);
BENCHMARK_CAPTURE(BM_Fallbacks, c0=0.3, 1);
BENCHMARK_CAPTURE(BM_Fallbacks, a0=1.5, 2);
BENCHMARK_CAPTURE(BM_Fallbacks, c0=0.7, 3);
BENCHMARK_CAPTURE(BM_Fallbacks, mixed1, 4);
BENCHMARK_CAPTURE(BM_Fallbacks, mixed2, 5);
BENCHMARK_CAPTURE(BM_Fallbacks, mixed3, 6);
BENCHMARK_CAPTURE(BM_Fallbacks, mixed4, 7);
BENCHMARK_CAPTURE(BM_Fallbacks, mixed5, 8);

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

void BM_Summary(benchmark::State& state) {
  BatchSetup setup;
  setup.parameters = parametersOf(0);
  setup.series = static_cast<std::uint64_t>(state.range(0));
  setup.reactions = static_cast<std::int32_t>(state.range(1));
  setup.seed = 20261214;
  std::size_t bytes = 0;
  for (auto _ : state) {
    SummaryTable total;
    runBatch(
        setup, [] { return makeWriter(BatchFormat::Summary, false); },
        [&](ChunkOutput& out) { total.absorb(out); }, nullptr);
    writeSummary(total, &setup.parameters, 0, [&](std::string_view text) { bytes += text.size(); });
  }
  benchmark::DoNotOptimize(bytes);
  const auto reactions = static_cast<double>(state.iterations()) * static_cast<double>(setup.series) * setup.reactions;
  state.counters["reactions"] = benchmark::Counter(reactions, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Summary)
    ->ArgNames({"series", "reactions"})
    ->Args({1000000, 10})
    ->Args({1, 10000000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
