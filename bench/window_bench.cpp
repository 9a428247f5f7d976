// The real window on Qt's offscreen platform: a press of "Start Reaction Time"
// from the click until the window is fully painted, with the program's
// resident memory, for long reactions and for a runaway one that fills the log;
// and "Save Inhibition Path…" of a reaction of about 10^6 steps, from the menu
// to the file in place ("SaveInhibitionPath"), and the CSV text alone, in the
// pieces the window writes ("InhibitionPathCsv").
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <string>

#include "engine/csv_tables.h"
#include "process_memory.h"
#include "ui/log_box.h"
#include "ui/main_menu.h"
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

// A = 1000000 with the other defaults: about 10^6 steps, one row each.
void BM_SaveInhibitionPath(benchmark::State& state) {
  TForm1 window;
  window.show();
  window.findChild<QLineEdit*>("EditAcrit")->setText("1000000");
  pressStartAndPaint(window);
  QTemporaryDir folder;
  const QString path = folder.filePath("path.csv");
  window.setFileAnswerer([&path](QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(path);
    static_cast<QDialog&>(dialog).accept();
  });
  for (auto _ : state) window.menu().saveInhibitionPath->trigger();
  state.counters["rows"] = double(window.findChild<LogBox*>("MemoData")->lines().size());
  state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_SaveInhibitionPath)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InhibitionPathCsv(benchmark::State& state) {
  TForm1 window;
  window.findChild<QLineEdit*>("EditAcrit")->setText("1000000");
  QTest::mouseClick(window.findChild<QPushButton*>("ButtonBegin"), Qt::LeftButton);
  const LogLines logged = window.findChild<LogBox*>("MemoData")->lines();
  const std::vector<std::span<const LogLine>> steps = logged.records();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    writeInhibitionPathCsv(steps, [&bytes](std::string_view piece) {
      benchmark::DoNotOptimize(piece.data());
      bytes += piece.size();
    });
  }
  state.counters["rows"] = double(logged.size());
  state.counters["text_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_InhibitionPathCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
