// The speed of the batch simulation against the cost of its arithmetic.
//
//   BM_BatchReactions      one thread, the window's default parameters: series
//                          of 10 reactions, each on its own seeded generator
//   BM_SeriesStart         the fixed cost of a series in that: seeding its
//                          generator and making its first block of draws
//   BM_RunBatch/threads:T  the whole batch run (summary statistics included)
//   BM_StepFloorDouble     the floor: one work and one rest step's draws,
//                          logarithm and power in doubles
//   BM_StepFloorExtended   the same in the model's 80-bit extended format
//
// "reactions" and "steps" are rates per second. A step is one work and one
// rest draw; on the floors, "reactions" is the rate the floor alone would
// allow at the defaults' draws_per_reaction.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "batch/batch_output.h"
#include "batch/batch_parameters.h"
#include "app/silent_view.h"
#include "batch/batch_run.h"
#include "app/series_controller.h"
#include "model/simulation.h"

namespace {

constexpr std::int32_t kReactions = 10;

ModelParameters defaults() {
  const ParameterReading reading = readBatchParameters({"5", "1", "1", "0.5", "0.5", "5"});
  return reading.parameters;
}

// Parameter boxes with the defaults that discard everything drawn.
class DefaultBoxes final : public SilentView {
 public:
  std::string parameterText(Parameter p) override {
    return std::array<const char*, 6>{"5", "1", "1", "0.5", "0.5", "5"}[static_cast<std::size_t>(p)];
  }
};

// Draws per reaction with the defaults, counted through the window's path
// (which makes the same draws as the batch path).
double drawsPerReaction() {
  class Counting final : public UniformSource {
   public:
    void seed(std::uint64_t seed) override { inner_.seed(seed); }
    double next() override {
      ++draws;
      return inner_.next();
    }
    std::uint64_t draws = 0;

   private:
    Xoshiro256Uniform inner_;
  } counting;
  DefaultBoxes boxes;
  SeriesController controller(boxes, counting);
  constexpr int kSeries = 2000;
  for (int s = 0; s < kSeries; ++s) {
    controller.FormCreate(seriesSeed(1, s));
    controller.BitBtn1Click();
    for (int n = 0; n < kReactions; ++n) controller.ButtonBeginClick();
  }
  return static_cast<double>(counting.draws) / (kSeries * kReactions);
}

void BM_BatchReactions(benchmark::State& state) {
  const ModelParameters p = defaults();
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
BENCHMARK(BM_BatchReactions);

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
  setup.parameters = defaults();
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

template <class Real>
void stepFloor(benchmark::State& state) {
  Xoshiro256Uniform engine(20261214);
  auto draw = [&] { return Real(engine.next()); };
  // Kept opaque, as the parameters are to the model.
  Real scale = 2;
  Real exponent = 2;
  benchmark::DoNotOptimize(scale);
  benchmark::DoNotOptimize(exponent);
  for (auto _ : state) {
    const Real work = -std::log(draw()) * scale;
    const Real rest = std::pow(draw(), exponent);
    benchmark::DoNotOptimize(work);
    benchmark::DoNotOptimize(rest);
  }
  const auto steps = static_cast<double>(state.iterations());
  static const double draws = drawsPerReaction();
  state.counters["steps"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  state.counters["draws_per_reaction"] = draws;
  state.counters["reactions"] = benchmark::Counter(steps * 2 / draws, benchmark::Counter::kIsRate);
}

void BM_StepFloorDouble(benchmark::State& state) { stepFloor<double>(state); }
void BM_StepFloorExtended(benchmark::State& state) { stepFloor<long double>(state); }
BENCHMARK(BM_StepFloorDouble);
BENCHMARK(BM_StepFloorExtended);

}  // namespace

BENCHMARK_MAIN();
