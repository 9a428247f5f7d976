// The log box against the plain text box it replaced, side by side: a long
// reaction from the click until the window is painted (with the process's
// peak memory), select all and copy, the copied text as another program
// receives it, and the first keystroke typed into the log after a reaction of
// 10^5 and 10^6 steps (min and median of repetitions).
//
// Each case runs with /Plain (a QPlainTextEdit filled the way the window did
// before: blocks of 16384 lines inserted as one text) and /LogBox. The
// platform is Qt's offscreen one unless QT_QPA_PLATFORM says otherwise (run
// under xvfb-run with QT_QPA_PLATFORM=xcb, select all also hands the selection
// to the X server, as in the real program).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/series_controller.h"
#include "model/random.h"
#include "process_memory.h"
#include "ui/charts.h"
#include "ui/log_box.h"

namespace {

// Lets VmHWM start again from the present resident size.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The log as the window kept it before: a QPlainTextEdit, its lines inserted
// as one text per block of 16384, the clearing deferred to the first block.
class PlainLog {
 public:
  explicit PlainLog(QWidget* parent) : widget_(new QPlainTextEdit(parent)) {
    widget_->setPlainText("MemoData");
    widget_->setLineWrapMode(QPlainTextEdit::NoWrap);
    widget_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget_->setTabChangesFocus(true);
  }
  QWidget* widget() const { return widget_; }
  QWidget* focusTarget() const { return widget_; }
  void clear() {
    pending_.clear();
    clearPending_ = true;
  }
  void append(const LogLine& line) {
    pending_.push_back(line);
    if (pending_.size() >= 16384) flush();
  }
  void flush() {
    if (clearPending_) {
      widget_->clear();
      clearPending_ = false;
    }
    if (pending_.empty()) return;
    QTextDocument* document = widget_->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    std::string text;
    text.reserve(pending_.size() * 128);
    for (const LogLine& line : pending_) {
      if (!text.empty() || !document->isEmpty()) text += '\n';
      text += formatLogLine(line, ".");
    }
    cursor.insertText(QString::fromStdString(text));
    document->setUndoRedoEnabled(true);
    pending_.clear();
  }
  std::size_t lines() const { return std::size_t(widget_->document()->blockCount()); }

 private:
  QPlainTextEdit* widget_;
  std::vector<LogLine> pending_;
  bool clearPending_ = false;
};

class RecordLog {
 public:
  explicit RecordLog(QWidget* parent) : widget_(new LogBox(parent)) {
    widget_->setPlainText("MemoData");
    widget_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  QWidget* widget() const { return widget_; }
  QWidget* focusTarget() const { return QApplication::focusWidget(); }
  void clear() { widget_->clear(); }
  void append(const LogLine& line) { widget_->appendLine(line); }
  void flush() {}
  std::size_t lines() const { return widget_->lineCount(); }

 private:
  LogBox* widget_;
};

// What the main window does for a reaction, with one of the two logs: the
// charts and the log at their places, the series controller driving them.
template <class Log>
class Window : public QWidget, public ReactionView {
 public:
  Window() : controller_(*this, random_) {
    resize(800, 600);
    charts_.reactionTimeChart()->setGeometry(32, 64, 585, 153);
    charts_.inhibitionChart()->setGeometry(32, 264, 585, 145);
    log_.widget()->setGeometry(32, 472, 585, 65);
    show();
    controller_.FormCreate(20261214);
    QApplication::processEvents();
  }

  void setA(const char* A) { texts_[Parameter::A] = A; }
  void start() {
    controller_.ButtonBeginClick();
    log_.flush();
  }
  Log& log() { return log_; }
  const SimulatorState& state() const { return controller_.state(); }

  std::string parameterText(Parameter parameter) override { return texts_[parameter]; }
  void focusParameter(Parameter) override {}
  std::string decimalSeparator() override { return "."; }
  void showMessage(const std::string&) override {}
  void showError(const std::string& text) override { throw std::runtime_error(text); }
  void clearLog() override { log_.clear(); }
  void appendLogLine(const LogLine& line) override { log_.append(line); }
  void clearSeries(Series series) override { charts_.clearSeries(series); }
  void addPoint(Series series, double x, double y) override { charts_.addPoint(series, x, y); }
  void setAxisRange(Axis axis, double minimum, double maximum) override { charts_.setAxisRange(axis, minimum, maximum); }
  void setAxisMinimum(Axis axis, double minimum) override { charts_.setAxisMinimum(axis, minimum); }
  void repaintNow() override {}

 private:
  Charts charts_{this};
  Log log_{this};
  std::map<Parameter, std::string> texts_ = {{Parameter::A, "5"},   {Parameter::a1, "1"},   {Parameter::a0, "1"},
                                             {Parameter::c1, "0.5"}, {Parameter::c0, "0.5"}, {Parameter::y0, "5"}};
  Xoshiro256Uniform random_;
  SeriesController controller_;
};

void paintNow(QWidget& window) {
  QApplication::processEvents();
  benchmark::DoNotOptimize(window.grab());
}

// A = 100000 with the other defaults: about 100 000 steps, one log line each.
template <class Log>
void BM_ReactionClickToPainted(benchmark::State& state) {
  const double startMB = processMegabytes("VmRSS:");
  resetPeakMemory();
  {
    Window<Log> window;
    window.setA(std::to_string(state.range(0)).c_str());
    for (auto _ : state) {
      window.start();
      paintNow(window);
    }
    state.counters["log_lines"] = double(window.log().lines());
    state.counters["peak_rss_MB"] = processMegabytes("VmHWM:");
  }
  state.counters["start_rss_MB"] = startMB;
}
BENCHMARK_TEMPLATE(BM_ReactionClickToPainted, PlainLog)->Name("BM_ReactionClickToPainted/Plain")
    ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_ReactionClickToPainted, RecordLog)->Name("BM_ReactionClickToPainted/LogBox")
    ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A window whose log holds the lines of a reaction of about `steps` steps
// (A = steps), the log focused and painted.
template <class Log>
std::unique_ptr<Window<Log>> loggedWindow(std::int64_t steps = 100000) {
  auto window = std::make_unique<Window<Log>>();
  window->setA(std::to_string(steps).c_str());
  window->start();
  QApplication::setActiveWindow(window.get());
  window->log().widget()->setFocus();
  paintNow(*window);
  return window;
}

template <class Log>
void BM_SelectAllAndCopy(benchmark::State& state) {
  const auto window = loggedWindow<Log>();
  for (auto _ : state) {
    QTest::keyClick(window->log().focusTarget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->log().focusTarget(), Qt::Key_C, Qt::ControlModifier);
    QApplication::processEvents();
    state.PauseTiming();
    QTest::keyClick(window->log().focusTarget(), Qt::Key_Home, Qt::ControlModifier);
    QApplication::clipboard()->clear();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["log_lines"] = double(window->log().lines());
}
BENCHMARK_TEMPLATE(BM_SelectAllAndCopy, PlainLog)->Name("BM_SelectAllAndCopy/Plain")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_SelectAllAndCopy, RecordLog)->Name("BM_SelectAllAndCopy/LogBox")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The text of a copied log as another program receives it: the clipboard's
// owner answers with the bytes of its plain-text data.
template <class Log>
void BM_CopiedTextPastedElsewhere(benchmark::State& state) {
  const auto window = loggedWindow<Log>();
  qsizetype bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QApplication::clipboard()->clear();
    QTest::keyClick(window->log().focusTarget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->log().focusTarget(), Qt::Key_C, Qt::ControlModifier);
    QApplication::processEvents();
    state.ResumeTiming();
    bytes = QApplication::clipboard()->mimeData()->data("text/plain").size();
  }
  state.counters["MB"] = double(bytes) / (1 << 20);
}
BENCHMARK_TEMPLATE(BM_CopiedTextPastedElsewhere, PlainLog)->Name("BM_CopiedTextPastedElsewhere/Plain")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_CopiedTextPastedElsewhere, RecordLog)->Name("BM_CopiedTextPastedElsewhere/LogBox")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The first edit after a reaction: one character typed into the log of a
// reaction of the given number of steps, until it shows. Each repetition fills
// a new window (untimed), so every measured keystroke is a first one.
template <class Log>
void BM_FirstKeystroke(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = loggedWindow<Log>(state.range(0));
    lines = window->log().lines();
    state.ResumeTiming();
    QTest::keyClick(window->log().focusTarget(), Qt::Key_X);
    paintNow(*window);
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.counters["log_lines"] = double(lines);
}
double smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
BENCHMARK_TEMPLATE(BM_FirstKeystroke, PlainLog)->Name("BM_FirstKeystroke/Plain")
    ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ComputeStatistics("min", smallest)->ReportAggregatesOnly(true);
BENCHMARK_TEMPLATE(BM_FirstKeystroke, RecordLog)->Name("BM_FirstKeystroke/LogBox")
    ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("min", smallest)->ReportAggregatesOnly(true);

}  // namespace
