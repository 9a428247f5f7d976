/*
 * Checks runs of many series on worker threads, both through ManySeriesRun and through the
 * BatchJob class directly. The main yardstick is rtsim-batch, run as a child process with the same
 * parameters and seed: its summary must equal the run's text exactly. Tests start a run by
 * constructing it, then wait or cancel, and only then compare state, summary and snapshots.
 * Cancelled and failed runs must also keep figures that agree with each other, and callbacks use
 * atomics because the work goes on while the test thread watches.
 */
#include "app/many_series_run.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "app/batch_job.h"
#include "engine/batch_parameters.h"

namespace {

constexpr std::uint64_t kSeed = 20261214;

// The texts are in the order A, a1, a0, c1, c0, y0, the same as the option names in batchOutput.
// Changing one order without the other would compare runs with different parameters.
ModelParameters parametersOf(const std::array<std::string, 6>& texts) {
  // Every value passes its rule; the predictions may still fail.
  const ParameterReading reading = readBatchParameters(texts);
  EXPECT_TRUE(reading.messages.empty());
  return reading.parameters;
}

const std::array<std::string, 6> kDefaults = {"5", "1", "1", "0.5", "0.5", "5"};

std::unique_ptr<ChunkWriter> summaryWriter() { return makeWriter(BatchFormat::Summary, false); }

// What rtsim-batch prints for the same options.
std::string batchOutput(const std::array<std::string, 6>& texts, std::uint64_t series, std::int32_t reactions,
                        const char* format = "summary") {
  static const char* const kNames[] = {"--A", "--a1", "--a0", "--c1", "--c0", "--y0"};
  QStringList arguments;
  for (std::size_t i = 0; i < texts.size(); ++i) arguments << kNames[i] << QString::fromStdString(texts[i]);
  arguments << "--series" << QString::number(series) << "--reactions" << QString::number(reactions) << "--seed"
            << QString::number(kSeed) << "--format" << format;
  QProcess batch;
  batch.start(RTSIM_BATCH_PATH, arguments);
  EXPECT_TRUE(batch.waitForFinished(60000));
  EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  return batch.readAllStandardOutput().toStdString();
}

// Uses kSeed as batchOutput does, so both sides draw the same numbers. Two threads by default, so
// the results are also shown not to depend on how the work is shared out.
BatchSetup setupOf(const std::array<std::string, 6>& texts, std::uint64_t series, std::int32_t reactions,
                   std::uint32_t threads = 2) {
  BatchSetup setup;
  setup.parameters = parametersOf(texts);
  setup.series = series;
  setup.reactions = reactions;
  setup.seed = kSeed;
  setup.threads = threads;
  return setup;
}

// Every figure of a snapshot is of the same series.
void expectConsistent(const ManySeriesRun& run, std::int32_t histogramReactions) {
  for (std::int32_t n = 1; n <= histogramReactions; ++n) {
    // The counts are compared with the seriesDone of the same snapshot and not with the run's,
    // which may belong to another moment.
    const ManySeriesRun::Snapshot snapshot = run.snapshot(n);
    for (const Moments& m : snapshot.moments) EXPECT_EQ(m.count, snapshot.seriesDone);
    // Fatal, because the next line reads through the optional value.
    ASSERT_TRUE(snapshot.histogram) << "reaction " << n;
    const Histogram& h = *snapshot.histogram;
    EXPECT_EQ(h.total(), snapshot.seriesDone) << "reaction " << n;
    std::uint64_t inBins = 0;
    for (const std::uint64_t c : h.counts()) inBins += c;
    // Values outside the bins are counted below or above them, so the three together must account
    // for every series.
    EXPECT_EQ(inBins + h.below() + h.above(), snapshot.seriesDone) << "reaction " << n;
  }
}

struct RunCase {
  const char* name;
  std::array<std::string, 6> texts;
  std::uint64_t series;
  std::int32_t reactions;
  // Lets GoogleTest print the case's name in its messages.
  friend std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }
};

class ManySeriesRunCases : public ::testing::TestWithParam<RunCase> {};

// One chunk, many chunks, a series longer than a chunk, other parameters.
INSTANTIATE_TEST_SUITE_P(
    Runs, ManySeriesRunCases,
    ::testing::Values(RunCase{"defaults", kDefaults, 10000, 10}, RunCase{"one_series", kDefaults, 1, 3},
                      RunCase{"series_longer_than_a_piece", kDefaults, 2, 70000},
                      RunCase{"other_parameters", {"2", "0.5", "2", "1.5", "0.25", "0"}, 2500, 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ManySeriesRunCases, TheSummaryIsRtsimBatchsAndTheHistogramsCountEveryReaction) {
  const RunCase& c = GetParam();
  // Atomic, since the callback may come from another thread than the one that reads it.
  std::atomic<int> changes{0};
  ManySeriesRun run(setupOf(c.texts, c.series, c.reactions), [&] { ++changes; });
  run.wait();
  ASSERT_EQ(run.state(), BatchJob::State::Finished);
  EXPECT_GE(changes.load(), 1) << "told at the end";
  EXPECT_EQ(run.seriesDone(), c.series);
  EXPECT_EQ(run.summary(), batchOutput(c.texts, c.series, c.reactions));
  // Histograms are kept only for the first kHistogramReactions reactions, so longer series are
  // checked up to that number, and the one after it must have none.
  expectConsistent(run, std::min(c.reactions, ManySeriesRun::kHistogramReactions));
  EXPECT_FALSE(run.snapshot(ManySeriesRun::kHistogramReactions + 1).histogram);
}

// Reaction times near 1e200, whose squared deviations pass the largest double:
// the window's statistics stay finite, as rtsim-batch's do.
TEST(ManySeriesRun, HugeReactionTimesHaveAFiniteStandardDeviation) {
  const std::array<std::string, 6> texts = {"1e200", "1e-200", "1", "1e-200", "0.5", "5"};
  ManySeriesRun run(setupOf(texts, 1000, 3), {});
  run.wait();
  ASSERT_EQ(run.state(), BatchJob::State::Finished);
  for (const Moments& m : run.snapshot(1).moments) {
    EXPECT_TRUE(std::isfinite(m.standardDeviation()));
    // A deviation of 1e183 has the square 1e366, far beyond the largest double of about 1.8e308,
    // so a plain sum of squares would be infinite.
    EXPECT_GT(m.standardDeviation(), 1e183);
  }
  EXPECT_EQ(run.summary(), batchOutput(texts, 1000, 3));
}

TEST(ManySeriesRun, ACancelledRunKeepsTheFirstSeriesWhole) {
  // So many series that the run is still busy when cancel() comes.
  ManySeriesRun run(setupOf(kDefaults, 10'000'000, 10), {});
  while (run.seriesDone() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.cancel();
  const std::uint64_t atCancel = run.seriesDone();
  run.wait();
  EXPECT_EQ(run.state(), BatchJob::State::Cancelled);
  EXPECT_EQ(run.seriesDone(), atCancel) << "nothing absorbed after cancel()";
  EXPECT_LT(atCancel, 10'000'000u);
  expectConsistent(run, 10);
  // What was kept is exactly the run of that many series.
  EXPECT_EQ(run.summary(), batchOutput(kDefaults, atCancel, 10));
}

TEST(ManySeriesRun, ErrorsEndTheRunWithTheErrorBoxText) {
  struct Case {
    const char* name;
    std::array<std::string, 6> texts;
    std::uint64_t maxSteps;
    const char* error;
  };
  const Case cases[] = {
      // Work steps of some 1e307 each: a rare long one overflows the accumulated work.
      {"overflow", {"5e307", "1e-300", "1", "3e-308", "1", "5"}, 0, "Floating point overflow."},
      // Work steps of a billionth: the first reaction passes the bound.
      {"step bound", {"5", "1", "1", "1e9", "0.5", "5"}, 1000, "series 1, reaction 1: "},
  };
  for (const Case& c : cases) {
    BatchSetup setup = setupOf(c.texts, 100000, 10);
    setup.maxSteps = c.maxSteps;
    ManySeriesRun run(setup, {});
    run.wait();
    EXPECT_EQ(run.state(), BatchJob::State::Failed) << c.name;
    // rfind from position 0 tests for a beginning: the step bound's message goes on after the part
    // given here.
    EXPECT_EQ(run.error().rfind(c.error, 0), 0u) << c.name << ": " << run.error();
    expectConsistent(run, 10);
  }
}

TEST(ManySeriesRun, ModelErrorsAreThrownBeforeAnythingRuns) {
  // AxisSpan overflows.
  EXPECT_THROW(ManySeriesRun(setupOf({"5", "1e300", "1e-300", "0.5", "0.5", "5"}, 10, 10), {}), std::exception);
}

TEST(BatchJob, NoChunkIsAbsorbedAfterCancelReturns) {
  std::atomic<int> absorbed{0};
  std::atomic<bool> ended{false};
  BatchSetup setup = setupOf(kDefaults, 10'000'000, 10);
  // Small chunks, 10 series of 10 reactions, so that many are absorbed in a short time and
  // cancel() falls among them.
  setup.reactionsPerChunk = 100;
  BatchJob job(setup, summaryWriter, [&](ChunkOutput&) { ++absorbed; }, [&] { ended = true; });
  while (absorbed < 10) std::this_thread::yield();
  job.cancel();
  // Read once cancel() has returned; from then on the counter must stand still, even while wait()
  // lets the workers finish.
  const int atCancel = absorbed;
  job.wait();
  EXPECT_EQ(absorbed, atCancel);
  EXPECT_EQ(job.state(), BatchJob::State::Cancelled);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(job.error().empty());
}

TEST(BatchJob, DestroyingARunningJobCancelsIt) {
  std::atomic<int> absorbed{0};
  {
    // The counter is declared outside the block and so outlives the job, whose callback refers to
    // it.
    BatchJob job(setupOf(kDefaults, 10'000'000, 10), summaryWriter, [&](ChunkOutput&) { ++absorbed; }, {});
    while (absorbed < 1) std::this_thread::yield();
  }
  // The bound is 6105 by integer division, the number of whole pieces of 1638 series in the run.
  // Staying below it shows that the destructor stopped the job and did not let it run to the end.
  EXPECT_LT(absorbed, 10'000'000 / 1638);
}

}  // namespace
