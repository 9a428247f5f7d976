// The Fit to Data window, on Qt's offscreen platform:
//
//   BM_OpenToPaintedCharts   a file of 10^5 reaction times (1000 series of
//                            100) from openDataFile until the charts are
//                            painted
//   BM_EventLoopDuringFit    a fit of 300 reaction times with 5 bootstrap
//                            replicates: the longest gap between the ticks of
//                            a 1 ms timer on the window's thread ("max_gap_ms")
//   BM_CancelLatency         from "Cancel" during a bootstrap until the window
//                            is idle again
//   BM_Fit/window            the fit of 300 reaction times without bootstrap,
//                            from "Fit" to the results shown
//   BM_Fit/program           the same fit by rtsim-fit, run as a child
//
// All use one thread per core, as the window and rtsim-fit do.
#include <benchmark/benchmark.h>

#include <QApplication>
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
    for (QCustomPlot* chart : {shown.window.meansChart(), shown.window.histogramChart(), shown.window.quantileChart()})
      chart->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
  }
  state.counters["reaction_times"] = 1e5;
}
BENCHMARK(BM_OpenToPaintedCharts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_EventLoopDuringFit(benchmark::State& state) {
  Shown shown;
  shown.window.openDataFile(simulatedFile(folder(), 10, 30));
  shown.prepare(5);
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
    shown.window.startFit();
    clock.start();
    ticks.start(1);
    shown.waitForEnd();
  }
  state.counters["max_gap_ms"] = longest;
}
BENCHMARK(BM_EventLoopDuringFit)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
