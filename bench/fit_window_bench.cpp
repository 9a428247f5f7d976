// The Fit to Data window, on Qt's offscreen platform:
//
//   BM_OpenToPaintedCharts   a file of 10^5 reaction times (1000 series of
//                            100) from openDataFile until the charts are
//                            painted
//   BM_EventLoopDuringFit    a fit of 300 reaction times with 5 bootstrap
//                            replicates, and one of 10^5 with one parameter
//                            free: the longest gap between the ticks of a 1 ms
//                            timer on the window's thread ("max_gap_ms"), the
//                            longest time that thread ran between two ticks
//                            ("max_turn_cpu_ms": the window's own work, without
//                            the waits for a core), and the longest gap of the
//                            same window without a fit in the seconds before
//                            ("idle_max_gap_ms": what the machine's load alone
//                            does). On a virtual machine, a time the host
//                            takes the core away counts as the thread's own
//                            run time: compare repetitions
//                            (--benchmark_repetitions=3).
//   BM_OpenLargeFile         a file of 10^6 reaction times (20000 series of
//                            50, 25 MB), read in the background: from
//                            openDataFile until its data is shown, with the
//                            longest gap of the window's 1 ms timer meanwhile
//                            ("max_gap_ms"); and the same reading at once,
//                            readObservedData on the window's thread
//                            ("at_once_ms", the time the window would stand)
//   BM_CancelLatency         from "Cancel" during a bootstrap until the window
//                            is idle again
//   BM_Fit/window            the fit of 300 reaction times without bootstrap,
//                            from "Fit" to the results shown
//   BM_Fit/program           the same fit by rtsim-fit, run as a child
//
// All use one thread per core, as the window and rtsim-fit do.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "ui/fit_window.h"

namespace {

constexpr const char* kSeed = "20261214";

// rtsim-batch's reaction times of `series` series of `reactions`, in a file.
QString simulatedFile(const QTemporaryDir& folder, int series, int reactions) {
  const QString path = folder.filePath(QStringLiteral("rt-%1x%2.csv").arg(series).arg(reactions));
  if (QFile::exists(path)) return path;
  QProcess batch;
  batch.setStandardOutputFile(path);
  batch.start(RTSIM_BATCH_PATH, {"--series", QString::number(series), "--reactions", QString::number(reactions),
                                 "--format", "csv", "--seed", "1"});
  batch.waitForFinished(-1);
  return path;
}

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

struct Shown {
  FitWindow window{{}};
  Shown() {
    window.setBoxAnswerer([](QMessageBox&) { std::fputs("unexpected message box\n", stderr); });
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fputs("window not exposed\n", stderr);
  }
  void prepare(int bootstrap) {
    window.findChild<QSpinBox*>("Bootstrap")->setValue(bootstrap);
    window.findChild<QLineEdit*>("Seed")->setText(kSeed);
  }
  void waitForEnd() {
    while (window.isFitting()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
  }
};

void BM_OpenToPaintedCharts(benchmark::State& state) {
  const QString path = simulatedFile(folder(), 1000, 100);
  Shown shown;
  for (auto _ : state) {
    shown.window.openDataFile(path);
    while (shown.window.isReading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (QCustomPlot* chart : {shown.window.meansChart(), shown.window.histogramChart(), shown.window.quantileChart()})
      chart->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
  }
  state.counters["reaction_times"] = 1e5;
}
BENCHMARK(BM_OpenToPaintedCharts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Ticks of a 1 ms timer on the window's thread: the longest gap between two
// of them is what a click waits at worst.
class GapMeter {
 public:
  GapMeter() {
    ticks_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks_, &QTimer::timeout, [this] { tick(); });
    clock_.start();
    lastCpu_ = threadCpu();
    ticks_.start(1);
  }
  double longestGapMs() const { return static_cast<double>(longestGap_) / 1e6; }
  double longestTurnCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }

 private:
  static qint64 threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
  }
  void tick() {
    const qint64 now = clock_.nsecsElapsed();
    const qint64 cpu = threadCpu();
    longestGap_ = std::max(longestGap_, now - last_);
    longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
    last_ = now;
    lastCpu_ = cpu;
  }
  QElapsedTimer clock_;
  QTimer ticks_;
  qint64 last_ = 0;
  qint64 lastCpu_ = 0;
  qint64 longestGap_ = 0;
  qint64 longestCpu_ = 0;
};

void BM_EventLoopDuringFit(benchmark::State& state) {
  const int series = static_cast<int>(state.range(0));
  const int reactions = static_cast<int>(state.range(1));
  Shown shown;
  shown.window.openDataFile(simulatedFile(folder(), series, reactions));
  shown.prepare(static_cast<int>(state.range(2)));
  if (series * reactions >= 100000) {
    // Only y0 free, so that the fit of this many times ends within a minute.
    const char* const fixed[][2] = {{"A", "5"}, {"a1", "1"}, {"c1", "0.425"}, {"c0", "0.32"}};
    for (const auto& [name, value] : fixed) {
      shown.window.findChild<QCheckBox*>(QStringLiteral("Fix%1").arg(name))->setChecked(true);
      shown.window.findChild<QLineEdit*>(QStringLiteral("Fixed%1").arg(name))->setText(value);
    }
  }
  double gap = 0, cpu = 0, idle = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      const GapMeter quiet;
      QTest::qWait(3000);
      idle = std::max(idle, quiet.longestGapMs());
    }
    state.ResumeTiming();
    const GapMeter busy;
    shown.window.startFit();
    shown.waitForEnd();
    // The replots the end of the fit queued.
    QTest::qWait(200);
    gap = std::max(gap, busy.longestGapMs());
    cpu = std::max(cpu, busy.longestTurnCpuMs());
  }
  state.counters["max_gap_ms"] = gap;
  state.counters["max_turn_cpu_ms"] = cpu;
  state.counters["idle_max_gap_ms"] = idle;
}
BENCHMARK(BM_EventLoopDuringFit)
    ->ArgNames({"series", "reactions", "bootstrap"})
    ->Args({10, 30, 5})
    ->Args({1000, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_OpenLargeFile(benchmark::State& state) {
  const QString path = simulatedFile(folder(), 20000, 50);
  Shown shown;
  double gap = 0;
  for (auto _ : state) {
    const GapMeter meter;
    shown.window.openDataFile(path);
    while (shown.window.isReading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    gap = std::max(gap, meter.longestGapMs());
  }
  QElapsedTimer atOnce;
  atOnce.start();
  std::ifstream file(path.toStdString(), std::ios::binary);
  benchmark::DoNotOptimize(readObservedData(file, path.toStdString()));
  state.counters["at_once_ms"] = static_cast<double>(atOnce.nsecsElapsed()) / 1e6;
  state.counters["max_gap_ms"] = gap;
  state.counters["participants"] = static_cast<double>(shown.window.participants().size());
}
BENCHMARK(BM_OpenLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CancelLatency(benchmark::State& state) {
  Shown shown;
  shown.window.openDataFile(simulatedFile(folder(), 10, 30));
  shown.prepare(200);
  auto* cancel = shown.window.findChild<QPushButton*>("Cancel");
  for (auto _ : state) {
    state.PauseTiming();
    shown.window.startFit();
    QTest::qWait(1500);
    state.ResumeTiming();
    QTest::mouseClick(cancel, Qt::LeftButton);
    shown.waitForEnd();
  }
}
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Fit_window(benchmark::State& state) {
  Shown shown;
  shown.window.openDataFile(simulatedFile(folder(), 10, 30));
  shown.prepare(0);
  for (auto _ : state) {
    shown.window.startFit();
    shown.waitForEnd();
  }
}
BENCHMARK(BM_Fit_window)->Name("BM_Fit/window")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Fit_program(benchmark::State& state) {
  const QString path = simulatedFile(folder(), 10, 30);
  for (auto _ : state) {
    QProcess fit;
    fit.start(RTSIM_FIT_PATH, {path, "--seed", kSeed, "--bootstrap", "0", "--format", "csv"});
    fit.waitForFinished(-1);
  }
}
BENCHMARK(BM_Fit_program)->Name("BM_Fit/program")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
