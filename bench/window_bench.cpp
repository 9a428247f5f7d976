// The real window on Qt's offscreen platform: a press of "Start Reaction Time"
// from the click until the window is fully painted, with the program's
// resident memory, for long reactions and for a runaway one that fills the log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <string>

#include "process_memory.h"
#include "ui/log_box.h"
#include "ui/main_window.h"

namespace {

void pressStartAndPaint(TForm1& window) {
  QTest::mouseClick(window.findChild<QPushButton*>("ButtonBegin"), Qt::LeftButton);
  // Fully painted: every pending paint event done, then the whole window drawn.
  QApplication::processEvents();
  benchmark::DoNotOptimize(window.grab());
}

// A = 100000 with the other defaults: about 100 000 steps, one log line each;
// A = 1000000, a million.
void BM_LongReaction(benchmark::State& state) {
  TForm1 window;
  window.showMaximized();
  window.findChild<QLineEdit*>("EditAcrit")->setText(QString::number(state.range(0)));
  for (auto _ : state) pressStartAndPaint(window);
  state.counters["steps"] = window.state().run.N * 2.0;
  state.counters["log_lines"] = double(window.findChild<LogBox*>("MemoData")->lineCount());
  state.counters["rss_MB"] = processMegabytes("VmRSS:");
  state.counters["peak_rss_MB"] = processMegabytes("VmHWM:");
}
BENCHMARK(BM_LongReaction)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// c1 = 1e9: work steps of a billionth, so the log fills up to its capacity.
void BM_RunawayFillsTheLog(benchmark::State& state) {
  TForm1 window;
  window.showMaximized();
  window.setBoxAnswerer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  window.findChild<QLineEdit*>("EditC1")->setText("1e9");
  for (auto _ : state) pressStartAndPaint(window);
  state.counters["log_lines"] = double(window.findChild<LogBox*>("MemoData")->lineCount());
  state.counters["peak_rss_MB"] = processMegabytes("VmHWM:");
}
BENCHMARK(BM_RunawayFillsTheLog)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
