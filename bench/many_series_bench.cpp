// Many series in the window, on Qt's offscreen platform:
//
//   BM_ResultsAfterRun       S = 10^4, L = 10: from "Run" until the window
//                            shows the finished results, painted
//   BM_EventLoopDuringRun    S = 10^6, L = 10 (10^7 reactions) run from the
//                            window: the longest gap between the ticks of a
//                            1 ms timer on the window's thread ("max_gap_ms"),
//                            and the reactions per second
//   BM_HundredMillion        S = 10^7, L = 10 (10^8 reactions) run from the
//                            window to the end: the peak memory of the process
//                            ("peak_rss_MB"), which must not grow with S
//   BM_CancelLatency         from "Cancel" during a run of 10^8 reactions
//                            until the window shows the cancelled result
//   BM_Throughput/window     S = 10^5, L = 10, the window's background run
//                            (moments and histograms) without the window
//   BM_Throughput/batch      the same series with rtsim-batch's summary digest,
//                            as rtsim-batch runs them
//
// All use one thread per core, as the window and rtsim-batch do.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/many_series_run.h"
#include "engine/batch_output.h"
#include "engine/batch_parameters.h"
#include "engine/batch_run.h"
#include "process_memory.h"
#include "ui/many_series_window.h"

namespace {

ModelParameters defaults() { return readBatchParameters({"5", "1", "1", "0.5", "0.5", "5"}).parameters; }

std::uint32_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

void prepare(ManySeriesWindow& window, int series, int reactions) {
  window.findChild<QSpinBox*>("Series")->setValue(series);
  window.findChild<QSpinBox*>("Reactions")->setValue(reactions);
  window.findChild<QLineEdit*>("Seed")->setText("20261214");
}

void waitForEnd(ManySeriesWindow& window) {
  while (window.isRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The queued replots and every other pending paint.
  QApplication::processEvents();
}

void BM_ResultsAfterRun(benchmark::State& state) {
  ManySeriesWindow window(defaults());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("window not exposed");
  prepare(window, 10000, 10);
  auto* run = window.findChild<QPushButton*>("Run");
  for (auto _ : state) {
    QTest::mouseClick(run, Qt::LeftButton);
    waitForEnd(window);
  }
  state.counters["reactions"] = benchmark::Counter(1e5, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ResultsAfterRun)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_EventLoopDuringRun(benchmark::State& state) {
  ManySeriesWindow window(defaults());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("window not exposed");
  prepare(window, 1000000, 10);
  double longest = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, (now - last) / 1e6);
      last = now;
    });
    window.startRun();
    clock.start();
    ticks.start(1);
    waitForEnd(window);
  }
  state.counters["max_gap_ms"] = longest;
  state.counters["reactions"] = benchmark::Counter(1e7, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MB"] = processMegabytes("VmHWM:");
}
BENCHMARK(BM_EventLoopDuringRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_HundredMillion(benchmark::State& state) {
  ManySeriesWindow window(defaults());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("window not exposed");
  prepare(window, 10000000, 10);
  for (auto _ : state) {
    window.startRun();
    waitForEnd(window);
  }
  state.counters["peak_rss_MB"] = processMegabytes("VmHWM:");
  state.counters["reactions"] = benchmark::Counter(1e8, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HundredMillion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CancelLatency(benchmark::State& state) {
  ManySeriesWindow window(defaults());
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("window not exposed");
  prepare(window, 10000000, 10);
  auto* cancel = window.findChild<QPushButton*>("Cancel");
  for (auto _ : state) {
    state.PauseTiming();
    window.startRun();
    QTest::qWait(300);
    state.ResumeTiming();
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitForEnd(window);
  }
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BatchSetup throughputSetup() {
  BatchSetup setup;
  setup.parameters = defaults();
  setup.series = 100000;
  setup.reactions = 10;
  setup.seed = 20261214;
  setup.threads = cores();
  return setup;
}

void BM_Throughput_window(benchmark::State& state) {
  for (auto _ : state) {
    ManySeriesRun run(throughputSetup(), {});
    run.wait();
    benchmark::DoNotOptimize(run.seriesDone());
  }
  state.counters["reactions"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Throughput_window)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Throughput_batch(benchmark::State& state) {
  const BatchSetup setup = throughputSetup();
  for (auto _ : state) {
    // rtsim-batch's summary: its writer, its table, its text.
    SummaryTable table;
    runBatch(
        setup, [] { return makeWriter(BatchFormat::Summary, false); },
        [&](ChunkOutput& piece) { table.absorb(piece); }, nullptr);
    std::string text;
    writeSummary(table, &setup.parameters, 0, [&](std::string_view piece) { text += piece; });
    benchmark::DoNotOptimize(text);
  }
  state.counters["reactions"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Throughput_batch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
