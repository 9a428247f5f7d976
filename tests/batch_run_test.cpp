/*
 * Checks that a batch run gives, bit for bit, the reaction times of a plain sequential simulation,
 * whatever the number of threads, the size of chunks or the slicing. simulateSeries is the
 * reference and is itself compared with the window's controller. runBatch takes a setup, a factory
 * of writers and an absorb function: the writers fill pieces of output, and absorb receives the
 * pieces in series order. Further tests cover how a run ends early, by cancelling, a step bound,
 * an arithmetic error or an exception from absorb.
 */
#include "engine/batch_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <chrono>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/series_controller.h"
#include "engine/batch_output.h"
#include "engine/batch_parameters.h"
#include "engine/observation.h"
#include "fake_view.h"
#include "model/checked.h"

namespace {

// Some expectations hold only for the draws of this seed, such as a leftover completing a reaction
// or the first failing series coming after a few chunks. Another seed may need other settings.
constexpr std::uint64_t kSeed = 20261214;

// Uses the enumerator's value as the array index, so Parameter must be numbered in the order of
// these texts.
std::array<std::string, 6> textsOf(const std::map<Parameter, std::string>& changes) {
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  for (const auto& [p, text] : changes) texts[static_cast<std::size_t>(p)] = text;
  return texts;
}

// EXPECT reports an unreadable text but does not stop the test; the parameters are returned all
// the same.
ModelParameters parametersOf(const std::map<Parameter, std::string>& changes) {
  const ParameterReading reading = readBatchParameters(textsOf(changes));
  EXPECT_TRUE(reading.ok());
  return reading.parameters;
}

// Lists only the texts that differ from the defaults, so an empty map stands for the defaults
// themselves.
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
  // Parameters not in the map keep the view's own texts, which must therefore agree with the
  // defaults in textsOf.
  for (const auto& [p, text] : GetParam().texts) view.texts[p] = text;
  Xoshiro256Uniform windowRandom;
  SeriesController controller(view, windowRandom);

  const ModelParameters parameters = parametersOf(GetParam().texts);
  Xoshiro256Uniform batchRandom;
  // The buffer's size tells simulateSeries how many reactions to simulate.
  std::vector<double> times(kReactions);
  bool leftoverCompleted = false;
  // One window for all series, as a user would run them one after the other.
  for (const std::uint64_t index : {0, 1, 7}) {
    // The order matters: the window is seeded, then a new series begins, and only then does each
    // click below run one reaction.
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
  // Only the set with A = 0.3 lies below 1, so the case is demanded there alone; the other sets
  // use 5 and 3.
  if (parameters.A < 1) {
    EXPECT_TRUE(leftoverCompleted) << "the set should reach the leftover-only completion";
  }
}

// The defaults' exponent a0/c0 is 1/0.5 = 2, a whole number; the last set has 1.5/0.8 = 1.875 and
// so needs the general power.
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
    // Formats the lines itself instead of using the CSV writer, so that a mistake in the writer
    // cannot hide in the expected text.
    std::vector<double> times(static_cast<std::size_t>(setup.reactions));
    Xoshiro256Uniform random;
    std::string text;
    for (std::uint64_t s = 0; s < series; ++s) {
      simulateSeries(setup.parameters, setup.seed, s, times, random);
      for (std::size_t n = 0; n < times.size(); ++n) {
        char line[64];
        // Series and reactions count from 0 in the simulation but from 1 in the output.
        std::snprintf(line, sizeof line, "%llu,%zu,", static_cast<unsigned long long>(s + 1), n + 1);
        text += line;
        char number[32];
        // to_chars writes no terminating zero, so the text is appended up to the pointer it
        // returns. The shortest form of a double fits well within 32 characters.
        text.append(number, std::to_chars(number, number + sizeof number, times[n]).ptr);
        text += '\n';
      }
    }
    return text;
  }

  // Handed to runBatch as a function and not as a finished writer, so that the run can make the
  // writers it needs.
  static std::unique_ptr<ChunkWriter> csv() { return makeWriter(BatchFormat::Csv, false); }

  BatchSetup setup;
};

// 16 threads are more than the 8 chunks, so some find no work. The lambda changes plain variables
// without a lock and thus relies on absorb being called one call at a time.
TEST_F(Batch, ChunksArriveInSeriesOrderOnAnyNumberOfThreads) {
  const std::string expected = sequentialCsv(setup.series);
  for (const std::uint32_t threads : {1u, 2u, 3u, 16u}) {
    setup.threads = threads;
    std::string absorbed;
    int chunks = 0;
    ASSERT_TRUE(runBatch(
        setup, csv,
        [&](ChunkOutput& out) {
          absorbed += out.text;
          // lastOfChunk is true just for the final piece of a chunk, so the sum counts chunks even
          // when one arrives in several pieces.
          chunks += out.lastOfChunk;
        },
        nullptr));
    EXPECT_EQ(absorbed, expected) << threads << " threads";
    EXPECT_EQ(chunks, 8) << threads << " threads";
  }
}

// Counts the chunks its worker has begun.
class CountingWriter final : public ChunkWriter {
 public:
  // The counter is shared by the writers of all workers, hence the atomic.
  explicit CountingWriter(std::atomic<int>& begun) : begun_(begun) {}
  void beginReaction(const ReactionId& id, ChunkOutput&) override {
    // Series 1, 4, 7 and so on open a chunk, because the fixture puts 3 series in one. A change to
    // its reactions or reactionsPerChunk has to be followed here.
    if (id.reaction == 1 && (id.series - 1) % 3 == 0) ++begun_;
  }
  void endReaction(const ReactionId&, double, ChunkOutput&) override {}

 private:
  std::atomic<int>& begun_;
};

TEST_F(Batch, FewChunksAreHeldWhateverTheDelayOfAbsorb) {
  setup.series = 120;  // 40 chunks
  setup.threads = 2;
  std::atomic<int> begun{0};
  int absorbed = 0;
  int mostHeld = 0;
  runBatch(
      setup, [&] { return std::make_unique<CountingWriter>(begun); },
      [&](ChunkOutput& out) {
        // Chunks begun minus chunks fully absorbed are those still held, including the one being
        // handed over now. The pause below makes absorb the slow side, so workers without a limit
        // would run far ahead.
        mostHeld = std::max(mostHeld, begun.load() - absorbed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        absorbed += out.lastOfChunk;
      },
      nullptr);
  EXPECT_EQ(absorbed, 40);
  // Two threads with four chunks each give the bound of 8.
  EXPECT_LE(mostHeld, 8) << "four chunks a thread";
}

TEST_F(Batch, ALongSeriesComesInBoundedPiecesInOrder) {
  setup.series = 2;
  setup.reactions = 150000;  // one series a chunk, several pieces each
  setup.threads = 2;
  std::string absorbed;
  int pieces = 0;
  std::size_t largest = 0;
  runBatch(
      setup, csv,
      [&](ChunkOutput& out) {
        ++pieces;
        largest = std::max(largest, out.text.size());
        absorbed += out.text;
      },
      nullptr);
  EXPECT_EQ(absorbed, sequentialCsv(2));
  // At least three pieces for each of the two series.
  EXPECT_GE(pieces, 6);
  // The limit is 2^20 bytes; the extra 100 leave room for the line that crosses it.
  EXPECT_LT(largest, (std::size_t{1} << 20) + 100);

  // The statistics of reaction numbers come in pieces of at most 65536.
  SummaryTable table;
  runBatch(
      setup, [] { return makeWriter(BatchFormat::Summary, false); },
      [&](ChunkOutput& out) {
        EXPECT_LE(out.moments.size(), 65536u);
        table.absorb(out);
      },
      nullptr);
  // 150000 is more than twice 65536, so the table has to join several pieces of each series. Index
  // 149999 is the last reaction, with one value from each of the two series.
  ASSERT_EQ(table.size(), 150000u);
  EXPECT_EQ(table.at(149999).count, 2u);
}

TEST_F(Batch, SlicesOfSetsAreTheirShareOfTheWholeRun) {
  setup.sets = {parametersOf({}), parametersOf({{Parameter::A, "3"}}), parametersOf({{Parameter::c1, "2"}})};
  setup.series = 10;
  std::string whole;
  runBatch(
      setup, csv, [&](ChunkOutput& out) { whole += out.text; }, nullptr);
  EXPECT_NE(whole.find("3,10,3,"), std::string::npos) << "set 3, series 10, reaction 3";
  // Positions count the series of all sets in a row from 0, up to 3 * 10 = 30. Position 17 is
  // series 8 of set 2; the cut at 10 falls between two sets, the others within one.
  for (const std::uint64_t cut : {1u, 3u, 10u, 17u, 29u}) {
    std::string joined;
    // Slices are half-open: the cut belongs to the second one, so no series is lost or written
    // twice.
    for (const auto& [first, end] : {std::pair<std::uint64_t, std::uint64_t>{0, cut}, {cut, 30}}) {
      setup.first = first;
      setup.end = end;
      setup.threads = 2;
      runBatch(
          setup, csv, [&](ChunkOutput& out) { joined += out.text; }, nullptr);
    }
    EXPECT_EQ(joined, whole) << "cut after " << cut;
  }
}

// 1000 series make 334 chunks, so the run is far from its end at the third piece. Cancelling is
// reported by the return value false, not by an exception, and no piece may be absorbed after the
// flag is set.
TEST_F(Batch, CancellingStopsTheRun) {
  setup.series = 1000;
  setup.threads = 2;
  std::atomic<bool> cancel{false};
  setup.cancel = &cancel;
  int pieces = 0;
  EXPECT_FALSE(runBatch(
      setup, csv,
      [&](ChunkOutput&) {
        if (++pieces == 3) cancel = true;
      },
      nullptr));
  EXPECT_EQ(pieces, 3);
}

TEST_F(Batch, AStepBoundNamesTheReactionThatPassedIt) {
  // With A = 1e300 the second set passes the bound already in its first reaction. Later series of
  // that set would fail as well, but on both thread counts the error must name the first one.
  setup.sets = {parametersOf({}), parametersOf({{Parameter::A, "1e300"}})};
  setup.maxSteps = 1000;
  for (const std::uint32_t threads : {1u, 2u}) {
    setup.threads = threads;
    try {
      runBatch(
          setup, csv, [](ChunkOutput&) {}, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const StepBoundError& error) {
      EXPECT_STREQ(error.what(), "set 2, series 1, reaction 1: more than 1000 steps");
    }
  }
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
  // Finds the failing series by running them in order on one thread; its index and message are
  // what the batch must reproduce. The ASSERT keeps the loop from running on if none fails.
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
  // Dividing and multiplying by 2 rounds down to the first series of the failing chunk: for index
  // 7 it gives 6, so series 0 to 5 are expected. A good series in the same chunk before the
  // failing one is not handed over.
  const std::string before = sequentialCsv(firstFailing / 2 * 2);

  // With several threads a later chunk may fail sooner in time, yet the error and the text must be
  // those of the sequential order.
  for (const std::uint32_t threads : {1u, 2u, 3u}) {
    setup.threads = threads;
    std::string absorbed;
    try {
      runBatch(
          setup, csv, [&](ChunkOutput& out) { absorbed += out.text; }, nullptr);
      ADD_FAILURE() << "no error on " << threads << " threads";
    } catch (const checked::ArithmeticError& error) {
      EXPECT_EQ(error.what(), message) << threads << " threads";
    }
    EXPECT_EQ(absorbed, before) << "every chunk before the failing one, on " << threads << " threads";
  }
}

// A group of series, several side by side where the processor has lanes:
// each series what simulateSeries makes of it, and the error of the first
// failing series in order.
TEST(SeriesGroup, IsEachSeriesInTurn) {
  // Uneven lengths make series end at different moments, and a series of length 0 takes no room in
  // the result but still uses up an index.
  const std::vector<std::size_t> lengths = {4, 0, 11, 1, 7, 7, 3, 20, 2, 9, 5};
  std::size_t total = 0;
  for (std::size_t length : lengths) total += length;
  for (const auto& changes : {std::map<Parameter, std::string>{}, {{Parameter::c0, "0.3"}}}) {
    const ModelParameters p = parametersOf(changes);
    std::vector<double> group(total);
    Xoshiro256Uniform random;
    // 3 is the index of the first series, so the one at position s has index 3 + s, as in the loop
    // below. The times lie back to back in one buffer, which must hold the sum of the lengths.
    simulateSeriesGroup(p, kSeed, 3, lengths, group, random);
    std::vector<double> expected;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      std::vector<double> times(lengths[s]);
      simulateSeries(p, kSeed, 3 + s, times, random);
      expected.insert(expected.end(), times.begin(), times.end());
    }
    EXPECT_EQ(group, expected);
  }

  // The set of TheErrorOfTheLowestFailingSeriesEndsTheRun.
  const ModelParameters failing = parametersOf({{Parameter::A, "5e307"},
                                                {Parameter::a1, "1e-300"},
                                                {Parameter::a0, "1"},
                                                {Parameter::c1, "3e-308"},
                                                {Parameter::c0, "1"}});
  std::vector<double> times(10);
  Xoshiro256Uniform random;
  std::string message;
  // Runs until the first failing series leaves its message; the ASSERT bounds the search to the 40
  // series that the group below holds.
  for (std::uint64_t s = 0; message.empty(); ++s) {
    ASSERT_LT(s, 40u);
    try {
      simulateSeries(failing, kSeed, s, times, random);
    } catch (const checked::ArithmeticError& error) {
      message = error.what();
    }
  }
  std::vector<double> group(40 * 10);
  // EXPECT_THROW checks the type alone, so the inner handler compares the message and throws the
  // same exception on.
  EXPECT_THROW(
      {
        try {
          simulateSeriesGroup(failing, kSeed, 0, std::vector<std::size_t>(40, 10), group, random);
        } catch (const checked::ArithmeticError& error) {
          EXPECT_EQ(error.what(), message);
          throw;
        }
      },
      checked::ArithmeticError);
}

// An exception from absorb must reach the caller of runBatch, and absorb must not be called again
// after it: the count stays at 2.
TEST_F(Batch, AnErrorInAbsorbEndsTheRun) {
  setup.threads = 2;
  int absorbed = 0;
  EXPECT_THROW(runBatch(
                   setup, csv,
                   [&](ChunkOutput&) {
                     if (++absorbed == 2) throw std::runtime_error("cannot write the output");
                   },
                   nullptr),
               std::runtime_error);
  EXPECT_EQ(absorbed, 2);
}

// Keeps every reaction time in its cell; each worker writes its own series'
// cells only.
class TimesWriter final : public ChunkWriter {
 public:
  // Keeps references, so the vector must already have its full size and, like the setup, outlive
  // the run.
  TimesWriter(std::vector<double>& times, const BatchSetup& setup, bool traced)
      : times_(times), setup_(setup), traced_(traced) {}
  bool tracesSteps() const override { return traced_; }
  void endReaction(const ReactionId& id, double time, ChunkOutput&) override {
    // Set 0, a run without sets, uses the same rows as set 1. With 37 series of 6 reactions, set
    // 2, series 1, reaction 2 has row 37 and lands in cell 37 * 6 + 1 = 223.
    const std::uint64_t row = (id.set > 0 ? id.set - 1 : 0) * setup_.series + id.series - 1;
    times_[row * static_cast<std::uint64_t>(setup_.reactions) + static_cast<std::uint64_t>(id.reaction - 1)] = time;
  }

 private:
  std::vector<double>& times_;
  const BatchSetup& setup_;
  bool traced_;
};

// The writers get observeSeries of each series' model times, from the set's
// seed and the series' index, contaminants over [t0, t0 + AxisSpan] of the
// set: the same on the lanes (chunks of many series), on the scalar path
// and on the traced one.
TEST_F(Batch, AnObservationMakesEachSeriesWhatObserveSeriesMakesOfIt) {
  setup.sets = {parametersOf({}), parametersOf({{Parameter::A, "3"}, {Parameter::c1, "2"}})};
  setup.series = 37;
  setup.reactions = 6;
  setup.threads = 3;
  setup.observation = {0.3, 0.2, 0.25};
  std::vector<double> expected;
  Xoshiro256Uniform random;
  for (std::uint64_t set = 1; set <= 2; ++set) {
    const ModelParameters& p = setup.sets[set - 1];
    for (std::uint64_t s = 0; s < setup.series; ++s) {
      std::vector<double> times(6);
      // The set's own seed serves both steps: the model times are drawn first, and observeSeries
      // then changes them in place.
      simulateSeries(p, setSeed(kSeed, set), s, times, random);
      observeSeries(setup.observation, 0.25, 0.25 + p.AxisSpan(), setSeed(kSeed, set), s, times);
      expected.insert(expected.end(), times.begin(), times.end());
    }
  }
  // 10 reactions a chunk leave room for one series of 6, while 16384 would hold 2730, more than
  // the 37 of a set.
  for (const std::uint64_t perChunk : {10u, 16384u}) {
    for (const bool traced : {false, true}) {
      setup.reactionsPerChunk = perChunk;
      // Cells start at -1, so a reaction that no writer reported shows up in the comparison.
      std::vector<double> times(expected.size(), -1);
      // The result travels through the writers, so absorb has nothing to do, and the cells are
      // read only after runBatch has returned.
      ASSERT_TRUE(runBatch(
          setup, [&] { return std::make_unique<TimesWriter>(times, setup, traced); }, [](ChunkOutput&) {}, nullptr));
      EXPECT_EQ(times, expected) << perChunk << " reactions a chunk, traced " << traced;
    }
  }
}

}  // namespace
