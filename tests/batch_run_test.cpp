#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_output.h"
#include "batch/batch_parameters.h"
#include "app/series_controller.h"
#include "fake_view.h"
#include "model/checked.h"

namespace {

constexpr std::uint64_t kSeed = 20261214;

std::array<std::string, 6> textsOf(const std::map<Parameter, std::string>& changes) {
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  for (const auto& [p, text] : changes) texts[static_cast<std::size_t>(p)] = text;
  return texts;
}

ModelParameters parametersOf(const std::map<Parameter, std::string>& changes) {
  const ParameterReading reading = readBatchParameters(textsOf(changes));
  EXPECT_TRUE(reading.ok());
  return reading.parameters;
}

struct ParameterSet {
  const char* name;
  std::map<Parameter, std::string> texts;
  friend std::ostream& operator<<(std::ostream& out, const ParameterSet& c) { return out << c.name; }
};

class WindowSeries : public ::testing::TestWithParam<ParameterSet> {};

// The window, created with a series' seed, then "Begin new RT series" and
// "Start Reaction Time" for every reaction: the batch must give the very same
// reaction times, bit for bit.
TEST_P(WindowSeries, BatchSeriesAreTheWindowsSeries) {
  constexpr int kReactions = 12;
  QuietView view;
  for (const auto& [p, text] : GetParam().texts) view.texts[p] = text;
  Xoshiro256Uniform windowRandom;
  SeriesController controller(view, windowRandom);

  const ModelParameters parameters = parametersOf(GetParam().texts);
  Xoshiro256Uniform batchRandom;
  std::vector<double> times(kReactions);
  bool leftoverCompleted = false;
  // One window for all series, as a user would run them one after the other.
  for (const std::uint64_t index : {0, 1, 7}) {
    controller.FormCreate(seriesSeed(kSeed, index));
    controller.BitBtn1Click();
    simulateSeries(parameters, kSeed, index, times, batchRandom);
    for (int n = 0; n < kReactions; ++n) {
      controller.ButtonBeginClick();
      EXPECT_EQ(times[n], controller.state().run.XValue) << "series " << index << ", reaction " << n + 1;
      leftoverCompleted |= times[n] == parameters.A;
    }
  }
  EXPECT_TRUE(view.errors.empty());
  if (parameters.A < 1) {
    EXPECT_TRUE(leftoverCompleted) << "the set should reach the leftover-only completion";
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, WindowSeries,
                         ::testing::Values(ParameterSet{"Defaults", {}},
                                           // Work steps far longer than A: leftovers often complete a reaction alone.
                                           ParameterSet{"LeftoverCompletes", {{Parameter::A, "0.3"}}},
                                           // A fractional rest exponent a0/c0 and no starting inhibition.
                                           ParameterSet{"FractionalRestExponent",
                                                        {{Parameter::A, "3"},
                                                         {Parameter::a1, "2"},
                                                         {Parameter::a0, "1.5"},
                                                         {Parameter::c1, "1"},
                                                         {Parameter::c0, "0.8"},
                                                         {Parameter::y0, "0"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Small chunks, so that a few hundred reactions make many of them.
class Batch : public ::testing::Test {
 protected:
  Batch() {
    setup.parameters = parametersOf({});
    setup.series = 23;
    setup.reactions = 3;
    setup.seed = kSeed;
    setup.reactionsPerChunk = 10;  // 3 series a chunk: 8 chunks, the last of 2 series
  }

  // Every series simulated one after the other, in the CSV format.
  std::string sequentialCsv(std::uint64_t series) const {
    std::vector<double> times(series * static_cast<std::size_t>(setup.reactions));
    Xoshiro256Uniform random;
    for (std::uint64_t s = 0; s < series; ++s) {
      simulateSeries(setup.parameters, setup.seed, s,
                     std::span(times).subspan(s * setup.reactions, static_cast<std::size_t>(setup.reactions)), random);
    }
    std::string text;
    appendCsvLines(SeriesChunk{0, series, setup.reactions, times}, text);
    return text;
  }

  static void csvDigest(const SeriesChunk& chunk, ChunkOutput& out) { appendCsvLines(chunk, out.text); }

  BatchSetup setup;
};

TEST_F(Batch, ChunksArriveInSeriesOrderOnAnyNumberOfThreads) {
  const std::string expected = sequentialCsv(setup.series);
  for (const std::uint32_t threads : {1u, 2u, 3u, 16u}) {
    setup.threads = threads;
    std::string absorbed;
    int chunks = 0;
    runBatch(
        setup, csvDigest,
        [&](ChunkOutput& out) {
          absorbed += out.text;
          ++chunks;
        },
        nullptr);
    EXPECT_EQ(absorbed, expected) << threads << " threads";
    EXPECT_EQ(chunks, 8) << threads << " threads";
  }
}

TEST_F(Batch, FewChunksAreHeldWhateverTheDelayOfAbsorb) {
  setup.series = 120;  // 40 chunks
  setup.threads = 2;
  std::atomic<int> held{0};
  int mostHeld = 0;
  runBatch(
      setup, [&](const SeriesChunk&, ChunkOutput&) { ++held; },
      [&](ChunkOutput&) {
        mostHeld = std::max(mostHeld, held.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --held;
      },
      nullptr);
  EXPECT_LE(mostHeld, 8) << "four chunks a thread";
}

TEST_F(Batch, TheErrorOfTheLowestFailingSeriesEndsTheRun) {
  // Work steps of some 1e307 each: a rare long one overflows the accumulated
  // work, in a series that only the draws decide.
  setup.parameters = parametersOf({{Parameter::A, "5e307"},
                                   {Parameter::a1, "1e-300"},
                                   {Parameter::a0, "1"},
                                   {Parameter::c1, "3e-308"},
                                   {Parameter::c0, "1"}});
  setup.series = 40;
  setup.reactions = 10;
  setup.reactionsPerChunk = 20;  // 2 series a chunk

  std::uint64_t firstFailing = 0;
  std::string message;
  std::vector<double> times(10);
  Xoshiro256Uniform random;
  for (;; ++firstFailing) {
    ASSERT_LT(firstFailing, setup.series) << "the set should fail within the batch";
    try {
      simulateSeries(setup.parameters, setup.seed, firstFailing, times, random);
    } catch (const checked::ArithmeticError& error) {
      message = error.what();
      break;
    }
  }
  ASSERT_GE(firstFailing, 4u) << "the set should fail after a few chunks";
  const std::string before = sequentialCsv(firstFailing / 2 * 2);

  for (const std::uint32_t threads : {1u, 2u, 3u}) {
    setup.threads = threads;
    std::string absorbed;
    try {
      runBatch(
          setup, csvDigest, [&](ChunkOutput& out) { absorbed += out.text; }, nullptr);
      ADD_FAILURE() << "no error on " << threads << " threads";
    } catch (const checked::ArithmeticError& error) {
      EXPECT_EQ(error.what(), message) << threads << " threads";
    }
    EXPECT_EQ(absorbed, before) << "every chunk before the failing one, on " << threads << " threads";
  }
}

TEST_F(Batch, AnErrorInAbsorbEndsTheRun) {
  setup.threads = 2;
  int absorbed = 0;
  EXPECT_THROW(runBatch(
                   setup, csvDigest,
                   [&](ChunkOutput&) {
                     if (++absorbed == 2) throw std::runtime_error("cannot write the output");
                   },
                   nullptr),
               std::runtime_error);
  EXPECT_EQ(absorbed, 2);
}

}  // namespace
