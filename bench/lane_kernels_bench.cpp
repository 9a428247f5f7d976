// The step terms of the lane kernels (model/lane_arithmetic.h) against the
// scalar paths, on the draws and inhibitions of traced series of the sweep's
// parameter sets. Built once per vector instruction set (lane_kernels_avx2_bench,
// lane_kernels_avx512_bench).
//
//   BM_LaneWork/SET, BM_LaneRest/SET    the kernels, a register of draws at a
//                                       time, each doubtful lane then taken
//                                       from FastTerms as the engine does
//   BM_FastWork/SET, BM_FastRest/SET    today's scalar path, FastTerms
//   BM_ReferenceWork/SET, ...Rest/SET   logl and powl in the extended format
//   BM_LaneSteps/SET                    a step's simple operations on traced
//                                       values: a1·WTerm + Inhibition, XValue +
//                                       WTerm and Inhibition − a0·DTerm
//   BM_ScalarSteps/SET                  the same in the extended format
//
// Counters: "term" the time per term or operation (CPU), "doubt" the share
// of lanes the kernels leave to the scalar path, "fallback" the share
// FastTerms leaves to the library. Run interleaved with repetitions and compare minima and
// medians (the machine's load moves single runs):
//   lane_kernels_avx2_bench --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/batch_parameters.h"
#include "model/lane_arithmetic.h"
#include "model/simulation.h"
#include "model/step_terms.h"

namespace {

using namespace RTSIM_LANE_NAMESPACE;

// Each set is traced over 400 series of 10 reactions, 4000 reactions in all.
constexpr std::int32_t kReactions = 10;
constexpr std::uint64_t kSeries = 400;

// The sets of bench/simulation_bench.cpp (A, a1, a0, c1, c0, y0).
constexpr std::array<std::array<const char*, 6>, 9> kSets = {{
    {"5", "1", "1", "0.5", "0.5", "5"},        // defaults: rest exponent 2
    {"5", "1", "1", "0.5", "0.3", "5"},        // c0=0.3
    {"5", "1", "1.5", "0.5", "0.5", "5"},      // a0=1.5: 3
    {"5", "1", "1", "0.5", "0.7", "5"},        // c0=0.7
    {"20", "1.2", "0.9", "0.6", "0.35", "4"},  // mixed1
    {"16", "0.7", "1.6", "0.5", "0.55", "2"},  // mixed2
    {"30", "0.5", "0.8", "0.6", "0.9", "6"},   // mixed3
    {"12", "2", "1.1", "1.2", "0.4", "1"},     // mixed4
    {"25", "1.5", "2.3", "0.4", "1.7", "8"},   // mixed5
}};

// The values are kept as text because readBatchParameters takes text and makes the parameters from
// it.
ModelParameters parametersOf(std::size_t set) {
  const auto& t = kSets[set];
  return readBatchParameters({t[0], t[1], t[2], t[3], t[4], t[5]}).parameters;
}

// The draws of the work steps, and the draws and inhibitions of the rest
// steps, of traced series: each step's draw taken again from a twin of the
// series' generator.
struct Steps final : public StepSink {
  // The vectors are parallel: entry i of workDraws, workTerms, workStarts and xValues comes from
  // the same work step, and entry i of the four rest vectors from the same rest step. One offset
  // therefore addresses all operands of a step.
  std::vector<double> workDraws, restDraws, inhibitions;
  // Operands of the steps' simple operations.
  std::vector<double> workTerms, workStarts, xValues, restTerms, restStarts;
  // Has to be set before the first step arrives. stepsOf points it at a local generator, anew for
  // each series, so it is of use just while that series is being traced.
  Xoshiro256Uniform* twin = nullptr;
  // Takes one number from the twin for each Long line, in the order of the trace. The twin stays
  // level with the series' generator as long as a Long step uses exactly one draw and the skipped
  // kinds of line use none; otherwise the recorded draws would no longer belong to the recorded
  // terms.
  void step(const LogLine& line) override {
    if (line.kind != LogLine::Kind::Long) return;
    if (line.K == 1) {
      workDraws.push_back(twin->next());
      workTerms.push_back(line.WTerm);
      workStarts.push_back(line.YBegin);
      xValues.push_back(line.XValue);
    } else {
      restDraws.push_back(twin->next());
      inhibitions.push_back(line.YBegin);
      restTerms.push_back(line.DTerm);
      restStarts.push_back(line.YBegin);
    }
  }
};

// Traces a set on its first use and keeps the result for the life of the program, so the lane,
// fast and reference benchmarks of a set read identical data. A set with work draws counts as
// done. The benchmarks call this before their timed loops, which keeps the tracing out of the
// measured time.
const Steps& stepsOf(std::size_t set) {
  static std::array<Steps, kSets.size()> cache;
  Steps& steps = cache[set];
  if (!steps.workDraws.empty()) return steps;
  const ModelParameters p = parametersOf(set);
  const QuietReactions reactions(p);
  for (std::uint64_t index = 0; index < kSeries; ++index) {
    const std::uint64_t seed = seriesSeed(20261214, index);
    // Equal seeds make the twin repeat the numbers that trace() takes from random.
    Xoshiro256Uniform random(seed), twin(seed);
    steps.twin = &twin;
    SeriesState series;
    series.PreviousA1 = p.a1;
    RunState run;
    for (std::int32_t n = 1; n <= kReactions; ++n) {
      series.ReactionNumber = n;
      // The series state, the run state and both generators carry over from one reaction to the
      // next; the two terms start again from zero.
      run.WTerm = 0;
      run.DTerm = 0;
      reactions.trace(series, run, random, steps);
    }
  }
  // Cuts all eight vectors to one length, the smaller of the two step counts rounded down to whole
  // registers: with a kWidth of 4, 1003 work and 998 rest steps leave 996. The loops can then load
  // full registers without a remainder, and the step benchmarks can use one index for work and
  // rest. The length is computed again for each vector but does not change, because workDraws, cut
  // first, already has the final size.
  for (auto* v : {&steps.workDraws, &steps.restDraws, &steps.inhibitions, &steps.workTerms, &steps.workStarts,
                  &steps.xValues, &steps.restTerms, &steps.restStarts})
    v->resize(std::min(steps.workDraws.size(), steps.restDraws.size()) / kWidth * kWidth);
  return steps;
}

// Call after the timed loop, when the iteration count is final. The rate flag divides the number
// of terms by the CPU time and the invert flag turns that into seconds per term: 1000 iterations
// over 4000 terms in 0.01 s give 2.5 ns.
void perTerm(benchmark::State& state, std::size_t terms) {
  state.counters["term"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(terms),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LaneWork(benchmark::State& state, std::size_t set) {
  const ModelParameters p = parametersOf(set);
  const LaneTerms lanes(p);
  const FastTerms scalar(p);
  const std::vector<double>& u = stepsOf(set).workDraws;
  // Runs on over all iterations, hence the division by iterations times draws at the end.
  double doubtful = 0;
  for (auto _ : state) {
    Doubles total{};
    for (std::size_t at = 0; at < u.size(); at += kWidth) {
      Doubles draws;
      std::memcpy(&draws, u.data() + at, sizeof draws);
      // Starts clear for each register; the kernel marks in it the lanes whose terms have to be
      // replaced.
      Mask doubt{};
      Doubles terms = lanes.work(draws, doubt);
      // One test for the whole register keeps the loop over the lanes out of the usual path. The
      // replacement is part of the timed work, so "term" includes what doubtful lanes cost.
      if (kernels::any(doubt)) [[unlikely]] {
        for (int i = 0; i < kWidth; ++i) {
          if (doubt[i] != 0) {
            terms[i] = scalar.work(draws[i]);
            ++doubtful;
          }
        }
      }
      total += terms;
    }
    // Summing the terms and handing over the total keeps the compiler from dropping the
    // computation.
    benchmark::DoNotOptimize(total);
  }
  perTerm(state, u.size());
  state.counters["doubt"] = doubtful / (static_cast<double>(state.iterations()) * static_cast<double>(u.size()));
}

void BM_LaneRest(benchmark::State& state, std::size_t set) {
  const ModelParameters p = parametersOf(set);
  const LaneTerms lanes(p);
  const FastTerms scalar(p);
  const Steps& steps = stepsOf(set);
  const std::vector<double>& u = steps.restDraws;
  double doubtful = 0;
  for (auto _ : state) {
    Doubles total{};
    for (std::size_t at = 0; at < u.size(); at += kWidth) {
      Doubles draws, inhibitions;
      std::memcpy(&draws, u.data() + at, sizeof draws);
      // Same offset as the draws, since a rest term depends on the draw and the inhibition of the
      // same step.
      std::memcpy(&inhibitions, steps.inhibitions.data() + at, sizeof inhibitions);
      Mask doubt{};
      Doubles terms = lanes.rest(draws, inhibitions, doubt);
      if (kernels::any(doubt)) [[unlikely]] {
        for (int i = 0; i < kWidth; ++i) {
          if (doubt[i] != 0) {
            terms[i] = scalar.rest(draws[i], inhibitions[i]);
            ++doubtful;
          }
        }
      }
      total += terms;
    }
    benchmark::DoNotOptimize(total);
  }
  perTerm(state, u.size());
  state.counters["doubt"] = doubtful / (static_cast<double>(state.iterations()) * static_cast<double>(u.size()));
}

// Terms needs a constructor from ModelParameters and a work(draw). The sum costs one addition per
// term here, against one per register in the lane benchmarks.
template <class Terms>
void scalarWork(benchmark::State& state, std::size_t set) {
  const Terms terms(parametersOf(set));
  const std::vector<double>& u = stepsOf(set).workDraws;
  for (auto _ : state) {
    double sum = 0;
    for (const double draw : u) sum += terms.work(draw);
    benchmark::DoNotOptimize(sum);
  }
  perTerm(state, u.size());
}

template <class Terms>
void scalarRest(benchmark::State& state, std::size_t set) {
  const Terms terms(parametersOf(set));
  const Steps& steps = stepsOf(set);
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < steps.restDraws.size(); ++i) sum += terms.rest(steps.restDraws[i], steps.inhibitions[i]);
    benchmark::DoNotOptimize(sum);
  }
  perTerm(state, steps.restDraws.size());
}

void BM_FastWork(benchmark::State& state, std::size_t set) {
  scalarWork<FastTerms>(state, set);
  const FastTerms terms(parametersOf(set));
  const std::vector<double>& u = stepsOf(set).workDraws;
  // Counted in one pass after the timing, so it adds nothing to "term" and needs no division by
  // the iterations, unlike "doubt".
  const auto fallbacks = std::count_if(u.begin(), u.end(), [&](double d) { return !terms.fastWork(d); });
  state.counters["fallback"] = static_cast<double>(fallbacks) / static_cast<double>(u.size());
}

void BM_FastRest(benchmark::State& state, std::size_t set) {
  scalarRest<FastTerms>(state, set);
  const FastTerms terms(parametersOf(set));
  const Steps& steps = stepsOf(set);
  std::size_t fallbacks = 0;
  for (std::size_t i = 0; i < steps.restDraws.size(); ++i)
    fallbacks += terms.fastRest(steps.restDraws[i], steps.inhibitions[i]) ? 0 : 1;
  state.counters["fallback"] = static_cast<double>(fallbacks) / static_cast<double>(steps.restDraws.size());
}

void BM_ReferenceWork(benchmark::State& state, std::size_t set) { scalarWork<ReferenceTerms>(state, set); }
void BM_ReferenceRest(benchmark::State& state, std::size_t set) { scalarRest<ReferenceTerms>(state, set); }

// Copies kWidth values from any offset, aligned or not; at + kWidth must not exceed the vector's
// size.
Doubles load(const std::vector<double>& v, std::size_t at) {
  Doubles x;
  std::memcpy(&x, v.data() + at, sizeof x);
  return x;
}

// Doubtful lanes are just counted here, not computed again as in BM_LaneWork, so the time is that
// of the lane operations and the counting alone.
void BM_LaneSteps(benchmark::State& state, std::size_t set) {
  const ModelParameters p = parametersOf(set);
  const Steps& s = stepsOf(set);
  // Adding a scalar to a zero register puts it into each lane.
  const Doubles a1 = Doubles{} + p.a1, a0 = Doubles{} + p.a0;
  double doubtful = 0;
  for (auto _ : state) {
    Doubles total{};
    for (std::size_t at = 0; at < s.workTerms.size(); at += kWidth) {
      const Doubles w = load(s.workTerms, at), d = load(s.restTerms, at);
      Mask doubt{};
      // The three operations share one mask, so a lane adds at most 1 to the count for all three.
      total += multiplyAdd(a1, w, load(s.workStarts, at), doubt);
      total += add(load(s.xValues, at), w, doubt);
      total += subtractProduct(load(s.restStarts, at), a0, d, doubt);
      if (kernels::any(doubt)) [[unlikely]] {
        for (int i = 0; i < kWidth; ++i) doubtful += doubt[i] != 0;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  // Three operations per index, so the time is per single operation.
  perTerm(state, 3 * s.workTerms.size());
  state.counters["doubt"] =
      doubtful / (static_cast<double>(state.iterations()) * static_cast<double>(3 * s.workTerms.size()));
}

void BM_ScalarSteps(benchmark::State& state, std::size_t set) {
  const ModelParameters p = parametersOf(set);
  const Steps& s = stepsOf(set);
  using checked::Ext;
  for (auto _ : state) {
    double total = 0;
    for (std::size_t i = 0; i < s.workTerms.size(); ++i) {
      // Converting one factor to Ext makes the product and the sum extended too; store() then
      // takes the finished result. The operands are those of BM_LaneSteps, index by index.
      total += checked::store(Ext(p.a1) * s.workTerms[i] + s.workStarts[i]);
      total += checked::store(Ext(s.xValues[i]) + s.workTerms[i]);
      total += checked::store(s.restStarts[i] - Ext(p.a0) * s.restTerms[i]);
    }
    benchmark::DoNotOptimize(total);
  }
  perTerm(state, 3 * s.workTerms.size());
}

// Receives one value per repetition and needs at least one.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Registers the three rivals for one set side by side. The name becomes mere text in the
// benchmark's name, which is why c0=0.3 can stand there. The set is an index into kSets and has to
// be matched to the name by hand: 4 is mixed1.
#define RTSIM_TERMS_BENCH(kind, name, set)                                                             \
  BENCHMARK_CAPTURE(BM_Lane##kind, name, set)->ComputeStatistics("min", minimum);                    \
  BENCHMARK_CAPTURE(BM_Fast##kind, name, set)->ComputeStatistics("min", minimum);                    \
  BENCHMARK_CAPTURE(BM_Reference##kind, name, set)->ComputeStatistics("min", minimum)

RTSIM_TERMS_BENCH(Work, defaults, 0);
RTSIM_TERMS_BENCH(Rest, defaults, 0);
RTSIM_TERMS_BENCH(Work, c0=0.3, 1);
RTSIM_TERMS_BENCH(Rest, c0=0.3, 1);
RTSIM_TERMS_BENCH(Rest, a0=1.5, 2);
RTSIM_TERMS_BENCH(Rest, c0=0.7, 3);
RTSIM_TERMS_BENCH(Rest, mixed1, 4);
RTSIM_TERMS_BENCH(Rest, mixed2, 5);
RTSIM_TERMS_BENCH(Rest, mixed3, 6);
RTSIM_TERMS_BENCH(Rest, mixed4, 7);
RTSIM_TERMS_BENCH(Rest, mixed5, 8);
BENCHMARK_CAPTURE(BM_LaneSteps, defaults, 0)->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(BM_ScalarSteps, defaults, 0)->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(BM_LaneSteps, mixed1, 4)->ComputeStatistics("min", minimum);
BENCHMARK_CAPTURE(BM_ScalarSteps, mixed1, 4)->ComputeStatistics("min", minimum);

}  // namespace

BENCHMARK_MAIN();
