/*
 * Drives the whole window as a user would, with clicks, keys and wheel events, and compares the
 * log, charts, messages, focus and state that result. The fixture opens a window with a fixed
 * seed, waits until it is active and installs an answerer that records each message box and closes
 * it by a key, since a box would otherwise wait for input. Tests then set texts in the edits,
 * press Start and read the outcome. Two tests of plain functions cover the restored window bounds
 * and the title derived from the program's path.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <string>
#include <vector>

#include "model/log_format.h"
#include "qt_print.h"
#include "seeded_reaction.h"
#include "ui/charts.h"
#include "ui/control_texts.h"
#include "ui/log_box.h"

namespace {

// Notes taken while a message box is open, since the box itself is gone when a test gets to look.
struct Box {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QPoint centreOffScreenCentre;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Counts only from here on, so pending paints must be processed before a counter is made.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Members are ready before the constructor body runs, so the answerer can refer to boxes and
// answerKey, and a test that changes answerKey affects the boxes that follow. The window must be
// active before a test starts, because focus and key checks depend on it.
class MainWindow : public ::testing::Test {
 protected:
  MainWindow() {
    window.setBoxAnswerer([this](QMessageBox& box) {
      const QPoint offCentre = box.frameGeometry().center() - box.screen()->availableGeometry().center();
      // Recorded before the key goes out, as the key closes the box.
      boxes.push_back({box.windowTitle(), box.text(), box.icon(), offCentre});
      QTest::keyClick(&box, answerKey);
    });
    window.show();
    // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Finds a widget by type and object name; a missing one is reported under that name.
  template <class T>
  T* child(const char* name) {
    auto* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
  void start() { QTest::mouseClick(child<QPushButton>("ButtonBegin"), Qt::LeftButton); }
  LogBox* log() { return child<LogBox>("MemoData"); }
  // Splitting an empty text gives one empty string, so a cleared log compares equal to
  // QStringList{""}, not to an empty list.
  QStringList logLines() { return log()->toPlainText().split('\n'); }
  void setText(const char* name, const QString& text) { edit(name)->setText(text); }
  // A wheel notch as the mouse delivers it: to the widget under the pointer,
  // then up through its parents while it is ignored and nothing stops it
  // (Qt passes on only such events, which a test cannot send itself).
  static void wheelDown(QWidget* widget, QPoint at) {
    // The point is fixed on the screen once and mapped anew into each parent, which has its own
    // origin.
    const QPoint global = widget->mapToGlobal(at);
    for (QWidget* target = widget; target; target = target->parentWidget()) {
      QWheelEvent wheel(target->mapFromGlobal(global), global, QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &wheel);
      if (wheel.isAccepted() || target->isWindow() || target->testAttribute(Qt::WA_NoMousePropagation)) return;
    }
  }
  QString focusName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

  // The fixed seed makes the random values, and with them numbers such as the mean of 10.058, the
  // same in every run.
  TForm1 window{nullptr, 20261214};
  std::vector<Box> boxes;
  Qt::Key answerKey = Qt::Key_Return;
};

TEST_F(MainWindow, OpensWithTheDefaultsTheLogLineAndFocusOnStart) {
  EXPECT_EQ(window.objectName(), "Form1");
  EXPECT_EQ(window.windowTitle(), "Form1");
  const std::pair<const char*, const char*> defaults[] = {{"EditAcrit", "5"}, {"EditA1", "1"},   {"EditA0", "1"},
                                                          {"EditC1", "0.5"},  {"EditC0", "0.5"}, {"EditY0", "5"}};
  for (const auto& [name, text] : defaults) EXPECT_EQ(edit(name)->text(), text) << name;
  EXPECT_EQ(logLines(), QStringList{"MemoData"});
  EXPECT_EQ(focusName(), "ButtonBegin");
  // As shown: the '&' marks the mnemonic.
  EXPECT_EQ(child<QPushButton>("ButtonBegin")->text().remove('&'), "Start Reaction Time");
  EXPECT_EQ(child<QPushButton>("BitBtn1")->text().remove('&'), "Begin new RT series");
  EXPECT_EQ(window.state().series.ReactionNumber, 1);
  EXPECT_EQ(window.state().series.PreviousA1, 1.0);
}

TEST_F(MainWindow, ThreeStartsFillTheLogWithEachReactionsSteps) {
  for (int reaction = 1; reaction <= 3; ++reaction) {
    start();
    // The log is cleared at each start, so it holds the steps of the latest reaction only. The
    // first reaction begins at the EditY0 value of 5; later ones carry work over, which shows as a
    // K=2 line already at N=1.
    const QStringList lines = logLines();
    const RunState& run = window.state().run;
    ASSERT_GE(lines.size(), 3);
    if (reaction == 1) {
      EXPECT_EQ(lines[0], "N=     1 K=     1 XValue=0.000 YValue=5.000");
      EXPECT_TRUE(lines[1].startsWith("N=     2 K=     1 Y-Begin=5.000 Y-End=")) << lines[1].toStdString();
    } else {
      EXPECT_TRUE(lines[0].startsWith("N=     1 K=     1 XValue=0.000 YValue=")) << lines[0].toStdString();
      EXPECT_TRUE(lines[1].startsWith("N=     1 K=     2 XValue=")) << lines[1].toStdString();
    }
    const QString last = lines.back();
    EXPECT_TRUE(last.startsWith(QString("N=%1 K=     2 Y-Begin=").arg(run.N, 6))) << last.toStdString();
    EXPECT_TRUE(last.contains(QString::fromStdString(" XValue=" + formatNumber(run.XValue, ".") + " ")))
        << last.toStdString();
    EXPECT_EQ(window.state().series.ReactionNumber, reaction + 1);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindow, ChartsShowTheSeriesAndTheLastReactionAfterEachStart) {
  Charts& charts = window.charts();
  for (int i = 0; i < 3; ++i) start();
  const auto xs = [&](Series s) {
    std::vector<double> out;
    for (const QPointF& p : charts.points(s)) out.push_back(p.x());
    return out;
  };
  EXPECT_EQ(xs(Series::ReactionTimes), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(xs(Series::Mean), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(xs(Series::MeanPlusSD), (std::vector<double>{1, 2, 3}));
  EXPECT_NEAR(charts.points(Series::Mean)[2].y(), 10.058, 5e-4);
  const double reactionTime = window.state().run.XValue;
  EXPECT_EQ(charts.points(Series::ReactionTimes)[2].y(), reactionTime);
  ASSERT_EQ(charts.points(Series::Marker).size(), 1u);
  EXPECT_EQ(charts.points(Series::Marker)[0], QPointF(reactionTime, 0));
  // The path ends at the reaction time; the rest after the completion can
  // land a rounding below the completion point, and the chart sorts by x.
  const std::vector<QPointF> path = charts.points(Series::InhibitionPath);
  EXPECT_TRUE(std::any_of(path.end() - 2, path.end(), [&](QPointF p) { return p.x() == reactionTime; }));
  EXPECT_EQ(int(charts.points(Series::InhibitionPath).size()), logLines().size());
  EXPECT_EQ(charts.axisRange(Axis::ReactionNumber).maximum, 50);
  EXPECT_EQ(charts.axisRange(Axis::ReactionTime).maximum, 20);
  EXPECT_EQ(charts.axisRange(Axis::Time).maximum, 20);
  EXPECT_EQ(charts.axisRange(Axis::Time).minimum, 0);
  EXPECT_TRUE(charts.isMaximumFitted(Axis::Inhibition));

  // A new series empties the three curves over the reaction number, but leaves the marker. The
  // next reaction is again number 1 and, with nothing carried over, its path starts at time 0 with
  // the 5 from EditY0.
  QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
  EXPECT_TRUE(charts.points(Series::ReactionTimes).empty());
  EXPECT_TRUE(charts.points(Series::Mean).empty());
  EXPECT_TRUE(charts.points(Series::MeanPlusSD).empty());
  EXPECT_EQ(charts.points(Series::Marker).size(), 1u) << "the last reaction stays on the inhibition plot";
  start();
  EXPECT_EQ(xs(Series::ReactionTimes), std::vector<double>{1});
  EXPECT_EQ(charts.points(Series::InhibitionPath).front(), QPointF(0, 5));
}

TEST_F(MainWindow, BadValuesBringTheirMessagesInOrderAndStopTheStart) {
  // Puts a reaction on the charts and in the log, so that the checks below can tell what a refused
  // start clears and what it keeps.
  start();
  setText("EditA1", "-1");
  setText("EditC0", "0");
  start();
  // Both values are checked before the start gives up, so each gets a message and the focus ends
  // on the last one refused.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "A1 less then or equal to 0");
  EXPECT_EQ(boxes[1].text, "C0 less then or equal to 0");
  for (const Box& box : boxes) {
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.title, "ui_tests");
    EXPECT_LE(box.centreOffScreenCentre.manhattanLength(), 2) << "centred on the screen";
  }
  // The window's focus; it is the application's again once the window is active.
  EXPECT_EQ(window.focusWidget()->objectName(), "EditC0");
  // The log, the path and the marker are already empty although no reaction ran; the reaction
  // times and the count of 2 from the first start remain.
  EXPECT_EQ(logLines(), QStringList{""});
  EXPECT_TRUE(window.charts().points(Series::InhibitionPath).empty());
  EXPECT_TRUE(window.charts().points(Series::Marker).empty());
  EXPECT_EQ(window.charts().points(Series::ReactionTimes).size(), 1u);
  EXPECT_EQ(window.state().series.ReactionNumber, 2);
}

TEST_F(MainWindow, TextThatIsNotANumberKeepsThePreviousValue) {
  start();
  // A text that does not convert is treated differently from a number out of range: it brings a
  // message, but the start goes on with the 5 read earlier, so the number rises from 2 to 3.
  setText("EditAcrit", "abc");
  start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ongeldige waarde: abc");
  EXPECT_EQ(window.focusWidget()->objectName(), "EditAcrit");
  EXPECT_EQ(window.state().series.ReactionNumber, 3) << "A stayed 5 and the reaction ran";
}

TEST_F(MainWindow, ErrorBoxShowsTheStopIconAndThePeriodRule) {
  // The two values lie 600 powers of ten apart, while a double ends near 1.8e308, so their
  // quotient cannot be held.
  setText("EditA1", "1e300");
  setText("EditA0", "1e-300");
  answerKey = Qt::Key_Escape;
  start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Floating point overflow.");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].title, "ui_tests");
  EXPECT_EQ(window.state().series.ReactionNumber, 1);
}

TEST_F(MainWindow, AFullLogRaisesTheInsertionErrorKeepingWhatFitted) {
  window.setLogCapacity(25);
  setText("EditC1", "1e9");  // steps of about a billionth: a reaction that never ends by itself
  start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "RichEdit line insertion error.");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  const QStringList lines = logLines();
  EXPECT_EQ(lines.size(), 25);
  EXPECT_TRUE(lines.back().startsWith("N=    13 K=     2")) << lines.back().toStdString();
  EXPECT_EQ(window.state().series.ReactionNumber, 1);
}

TEST_F(MainWindow, TabWalksTheControlsInOrderAndChartsNeverTakeTheFocus) {
  // The window opens with the focus on ButtonBegin, so nine Tabs go once round and end there
  // again. Tab also has to leave the log, where a text box might insert it.
  const QStringList order{"MemoData", "EditAcrit", "EditA1", "EditA0", "EditC1",
                          "EditC0",   "EditY0",    "BitBtn1", "ButtonBegin"};
  for (const QString& name : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusName(), name);
  }
  QTest::mouseClick(window.findChild<QWidget*>("Chart1"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(focusName(), "ButtonBegin");
}

TEST_F(MainWindow, EnterAndSpacePressAFocusedButtonButNotFromAnEditOrTheLog) {
  // ReactionNumber serves as the count of presses: a started reaction raises it by one and BitBtn1
  // sets it back to 1.
  QTest::keyClick(child<QPushButton>("ButtonBegin"), Qt::Key_Return);
  EXPECT_EQ(window.state().series.ReactionNumber, 2);
  QTest::keyClick(child<QPushButton>("ButtonBegin"), Qt::Key_Space);
  EXPECT_EQ(window.state().series.ReactionNumber, 3);
  edit("EditAcrit")->setFocus();
  QTest::keyClick(edit("EditAcrit"), Qt::Key_Return);
  log()->setFocus();
  QTest::keyClick(log(), Qt::Key_Return);
  EXPECT_EQ(window.state().series.ReactionNumber, 3);
  child<QPushButton>("BitBtn1")->setFocus();
  QTest::keyClick(child<QPushButton>("BitBtn1"), Qt::Key_Enter);
  EXPECT_EQ(window.state().series.ReactionNumber, 1);
}

TEST_F(MainWindow, EditingA1KeepsTheCarriedWorkScaledFromTheA1ThatProducedIt) {
  start();
  const double leftover = window.state().series.LeftoverWork;
  edit("EditA1")->setFocus();
  edit("EditA1")->selectAll();
  // Emptying the box and typing anew passes through a text that is no valid A1; neither step may
  // touch PreviousA1 before the next start.
  QTest::keyClick(edit("EditA1"), Qt::Key_Backspace);
  QTest::keyClicks(edit("EditA1"), "2");
  EXPECT_EQ(window.state().series.PreviousA1, 1.0);
  start();
  EXPECT_EQ(window.state().parameters.a1, 2.0);
  EXPECT_EQ(logLines()[1].toStdString().substr(0, 25), "N=     1 K=     2 XValue=" );
  // Work left from A1 = 1 takes half the time at A1 = 2: a leftover of 3 would show as
  // XValue=1.500.
  EXPECT_TRUE(logLines()[1].contains(QString::fromStdString("XValue=" + formatNumber(leftover / 2, "."))));
}

TEST_F(MainWindow, TheRestoredWindowScrollsAndAFocusedControlComesIntoView) {
  window.showNormal();
  QApplication::processEvents();
  EXPECT_EQ(window.frameGeometry().size(), QSize(652, 492)) << "the restored bounds include the frame";
  // Smaller than the page in both directions, so both scroll bars are needed.
  window.resize(400, 300);
  QApplication::processEvents();
  QScrollBar* vertical = window.scrollArea()->verticalScrollBar();
  EXPECT_TRUE(vertical->isVisible());
  EXPECT_TRUE(window.scrollArea()->horizontalScrollBar()->isVisible());
  EXPECT_EQ(vertical->value(), 0);
  QTest::keyClick(child<QPushButton>("ButtonBegin"), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(focusName(), "MemoData");
  EXPECT_GT(vertical->value(), 0);
}

TEST_F(MainWindow, TheWheelOverAChartScrollsThePageAndLeavesTheChart) {
  window.showNormal();
  window.resize(400, 300);
  QApplication::processEvents();
  QScrollBar* vertical = window.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(vertical->isVisible());
  vertical->setValue(0);  // the focused Start button had it scrolled down
  QWidget* chart = window.findChild<QWidget*>("Chart2");
  const QPoint middle = chart->rect().center();
  // A wheel event goes to what lies under the pointer, so the spot must be one the user could
  // point at.
  ASSERT_TRUE(window.scrollArea()->viewport()->rect().contains(chart->mapTo(window.scrollArea()->viewport(), middle)));
  // Held to show that the wheel does not zoom or shift the chart's axis.
  const AxisRange before = window.charts().axisRange(Axis::ReactionTime);
  wheelDown(chart, middle);
  QApplication::processEvents();
  EXPECT_GT(vertical->value(), 0);
  EXPECT_EQ(window.charts().axisRange(Axis::ReactionTime).maximum, before.maximum);
  EXPECT_EQ(window.charts().axisRange(Axis::ReactionTime).minimum, before.minimum);
}

TEST_F(MainWindow, RepaintNowPaintsTheWindowsSurfaceButNotTheChartsOrTheLog) {
  // Works off the paints still due from opening the window; the counters would otherwise include
  // them.
  QApplication::processEvents();
  PaintCounter label(child<QLabel>("Label14"));
  PaintCounter chart(window.findChild<QWidget*>("Chart1"));
  // A scroll area draws its contents on the viewport, so the paints arrive there. The this-> is
  // needed because the new variable hides the method from its own name onwards.
  PaintCounter log(this->log()->viewport());
  // As at the start of a first reaction: the log and the path were just cleared.
  window.clearLog();
  window.clearSeries(Series::InhibitionPath);
  window.repaintNow();
  EXPECT_GE(label.paints, 1);
  EXPECT_EQ(chart.paints, 0);
  EXPECT_EQ(log.paints, 0);

  // Nor a log the user has typed into, whose edited text goes.
  this->log()->setFocus();
  QTest::keyClicks(this->log(), "typed");
  ASSERT_TRUE(this->log()->isEdited());
  QApplication::processEvents();
  PaintCounter edited(this->log()->viewport());
  window.clearLog();
  window.repaintNow();
  EXPECT_EQ(edited.paints, 0);
}

TEST_F(MainWindow, AMessageWithAWordLongerThanALineStaysWithinHalfTheScreenAndShowsAllOfIt) {
  struct Shown {
    int boxWidth;
    int halfScreen;
    QString text;
    bool fits;
  };
  std::vector<Shown> shown;
  // Takes the place of the fixture's answerer, so it has to fill boxes and close the box itself.
  window.setBoxAnswerer([&](QMessageBox& box) {
    // The label the user reads: the one visible label with text.
    for (const QLabel* label : box.findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      const QRect inBox(label->mapTo(&box, QPoint(0, 0)), label->size());
      // The room the text needs where lines break as the label breaks them.
      const QRect area = label->contentsRect();
      // The height of 100000 leaves room for as many lines as the width demands, so the result
      // shows whether the label is tall enough.
      const QRect needed = label->fontMetrics().boundingRect(QRect(area.topLeft(), QSize(area.width(), 100000)),
                                                             Qt::TextWordWrap, label->text());
      // Zero-width spaces give a long word places to break; they are taken out before the
      // comparison, as only the label holds them and box.text() does not.
      shown.push_back({box.frameGeometry().width(), box.screen()->availableGeometry().width() / 2,
                       QString(label->text()).remove(QChar(0x200B)),
                       box.rect().contains(inBox) && label->contentsRect().contains(needed)});
    }
    boxes.push_back({box.windowTitle(), box.text(), box.icon(), {}});
    QTest::keyClick(&box, Qt::Key_Return);
  });
  start();  // A = 5 read, so a bad A text brings its message alone
  const QString word(150, 'x');
  for (const QString& text : {word, word + " and then some words", QString("1e") + word}) {
    SCOPED_TRACE(text.toStdString());
    shown.clear();
    boxes.clear();
    setText("EditAcrit", text);
    start();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_LE(shown[0].boxWidth, shown[0].halfScreen);
    EXPECT_EQ(shown[0].text, "Ongeldige waarde: " + text);
    EXPECT_TRUE(shown[0].fits) << "the whole text shows";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Ongeldige waarde: " + text) << "the box keeps the text as given";
  }
}

TEST_F(MainWindow, AFocusedControlComesIntoViewWholeWithItsLabel) {
  window.showNormal();
  window.resize(652, 492);
  QApplication::processEvents();
  QScrollBar* vertical = window.scrollArea()->verticalScrollBar();
  ASSERT_TRUE(vertical->isVisible());
  // Compares the widget's full rectangle with the viewport, so a control that shows only in part
  // fails.
  auto wholeInView = [&](const char* name) {
    QWidget* widget = window.findChild<QWidget*>(name);
    const QRect inView(widget->mapTo(window.scrollArea()->viewport(), QPoint(0, 0)), widget->size());
    return window.scrollArea()->viewport()->rect().contains(inView);
  };
  // Moves the page away from the boxes at the top, so that they can only come into view by
  // scrolling.
  auto showBottom = [&] {
    vertical->setValue(vertical->maximum());
    QApplication::processEvents();
  };

  // A message moves the focus to a box at the top.
  showBottom();
  setText("EditC1", "-1");
  start();
  window.activateWindow();  // back from the message box
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QApplication::processEvents();
  ASSERT_EQ(focusName(), "EditC1");
  EXPECT_TRUE(wholeInView("EditC1"));
  EXPECT_TRUE(wholeInView("Label4")) << "the caption above the box";

  // Tab from the Start button into the log, then Shift+Tab back up.
  showBottom();
  vertical->setValue(0);
  child<QPushButton>("ButtonBegin")->setFocus();
  QTest::keyClick(child<QPushButton>("ButtonBegin"), Qt::Key_Tab);
  QApplication::processEvents();
  ASSERT_EQ(focusName(), "MemoData");
  EXPECT_TRUE(wholeInView("MemoData"));
  for (const char* name : {"EditAcrit", "EditA1"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_EQ(focusName(), name);
    EXPECT_TRUE(wholeInView(name));
  }
  showBottom();
  child<QPushButton>("BitBtn1")->setFocus();
  QApplication::processEvents();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QApplication::processEvents();
  ASSERT_EQ(focusName(), "EditY0");
  EXPECT_TRUE(wholeInView("EditY0"));
  EXPECT_TRUE(wholeInView("Label7"));
}

TEST_F(MainWindow, TheLogKeepsItsTextCursorInView) {
  window.showNormal();
  window.resize(652, 492);
  QApplication::processEvents();
  auto* log = this->log();
  log->setFocus();
  QApplication::processEvents();
  // Enter in the log moves its cursor down a line at a time; the page
  // follows it while the log scrolls its own lines.
  for (int line = 0; line < 6; ++line) {
    QTest::keyClick(log, Qt::Key_Return);
    QApplication::processEvents();
    // cursorRect() is relative to the log's viewport, so it is shifted into the page's viewport
    // before the comparison.
    const QRect cursor = log->cursorRect().translated(log->viewport()->mapTo(window.scrollArea()->viewport(), QPoint(0, 0)));
    EXPECT_TRUE(window.scrollArea()->viewport()->rect().contains(cursor)) << "line " << line;
  }
}

TEST_F(MainWindow, ATextThatDoesNotConvertShowsTheValueUsedInItsToolTip) {
  start();
  // Neither text converts, so the run uses the 0.5 and 5 read by the first start, and the tool tip
  // puts the value in front of its usual text.
  setText("EditC1", "0,5,");
  setText("EditY0", "abc");
  start();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(window.state().series.ReactionNumber, 3) << "the reaction ran with the values kept";
  EXPECT_EQ(edit("EditC1")->text(), "0,5,") << "the user's text stays";
  EXPECT_EQ(edit("EditC1")->toolTip(), "using 0.5\n" + parameterToolTip(Parameter::c1));
  EXPECT_EQ(edit("EditY0")->toolTip(), "using 5\n" + parameterToolTip(Parameter::y0));
  EXPECT_EQ(edit("EditAcrit")->toolTip(), parameterToolTip(Parameter::A));

  // A text that converts again drops the value from its tip; the value used
  // is the one read last.
  setText("EditC1", "0.25");
  setText("EditY0", "1e-3");
  start();
  // The earlier start read 1e-3, so that is the value kept now, shown as 0.001 and not as the 5
  // from the beginning.
  setText("EditY0", "five");
  start();
  EXPECT_EQ(edit("EditC1")->toolTip(), parameterToolTip(Parameter::c1));
  EXPECT_EQ(edit("EditY0")->toolTip(), "using 0.001\n" + parameterToolTip(Parameter::y0));
}

TEST_F(MainWindow, ALongStartShowsTheBusyCursorButNotOverItsMessages) {
  // No delay: the busy cursor would come up at once, so its absence at the box shows it was taken
  // down for the message.
  window.setBusyDelay(std::chrono::milliseconds(0));
  std::vector<bool> busyAtBox;
  window.setBoxAnswerer([&](QMessageBox& box) {
    busyAtBox.push_back(QApplication::overrideCursor() != nullptr);
    QTest::keyClick(&box, Qt::Key_Return);
  });
  window.setLogCapacity(25);
  setText("EditC1", "1e9");  // a reaction that runs until the log is full
  start();
  EXPECT_EQ(busyAtBox, std::vector<bool>{false}) << "the error box has the ordinary cursor";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "taken down at the end";

  // With the usual delay a short Start shows nothing; after the run the
  // cursor is the ordinary one either way.
  window.setBusyDelay(BusyCursor::kDefaultDelay);
  setText("EditC1", "0.5");
  start();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(RestoredBounds, LieOnTheScreensAvailableArea) {
  struct Case {
    const char* name;
    double scale;
    QRect available;
    QRect bounds;
  };
  // At scale 1 the window sits at (285, 152) with 652 x 492; all four numbers scale, then are
  // fitted to the available area. At 1.5 the size is 978 x 738 and the left edge, about 427, moves
  // to 1280 - 978 = 302, while the top is 152 * 1.5 = 228. At 2.0 the width of 1304 is cut to 1280
  // and the top moves up to 1024 - 984 = 40.
  const Case cases[] = {
      {"96 dpi", 1.0, {0, 0, 1024, 768}, {285, 152, 652, 492}},
      {"200 % on 1280x1024", 2.0, {0, 0, 1280, 1024}, {0, 40, 1280, 984}},
      {"200 % under a panel", 2.0, {0, 30, 1280, 960}, {0, 30, 1280, 960}},
      {"150 % moved left", 1.5, {0, 0, 1280, 1024}, {302, 228, 978, 738}},
      {"on a screen to the right", 1.0, {1280, 0, 1024, 768}, {1280, 152, 652, 492}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect bounds = restoredBounds(c.scale, c.available);
    EXPECT_EQ(bounds, c.bounds);
    EXPECT_TRUE(c.available.contains(bounds));
  }
}

TEST_F(MainWindow, ASeededReactionIsShownAndCopiedAsExactlyItsStepLines) {
  setText("EditAcrit", "300");
  start();
  // The window seeds its first series as rtsim-batch seeds series 1.
  const SeededReaction expected = seededReaction("300", 1, seriesSeed(20261214, 0));
  const QString text = QString::fromStdString(expected.joined());
  ASSERT_EQ(log()->lineCount(), expected.texts.size());
  EXPECT_EQ(log()->toPlainText(), text);
  EXPECT_EQ(log()->lineText(log()->firstVisibleLine()).toStdString(), expected.texts[0]) << "shown from the top";

  QApplication::clipboard()->clear();
  QTest::mouseClick(log()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(focusName(), "MemoData");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->formats(), QStringList{"text/plain"});
  EXPECT_EQ(copied->text(), text);
}

TEST_F(MainWindow, KeyboardSelectionAndScrollingInTheLogReachItsLastLine) {
  setText("EditAcrit", "300");
  start();
  QTest::keyClick(child<QPushButton>("ButtonBegin"), Qt::Key_Tab);
  ASSERT_EQ(focusName(), "MemoData");
  QTest::keyClick(log(), Qt::Key_End, Qt::ControlModifier);
  const std::size_t last = log()->lineCount() - 1;
  // The cursor belongs behind the last character of the last line, where its column equals the
  // line's length.
  EXPECT_EQ(log()->cursorPosition(), (TextPosition{last, log()->lineText(last).size()}));
  EXPECT_EQ(log()->verticalScrollBar()->value(), log()->verticalScrollBar()->maximum());
  EXPECT_GT(log()->horizontalScrollBar()->value(), 0) << "the end of a long line lies beyond the box's width";
  EXPECT_TRUE(log()->viewport()->rect().contains(log()->cursorRect()));
  // Extends the selection from the end back to the start, which covers the whole text.
  QTest::keyClick(log(), Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(log()->selectedText(), log()->toPlainText());
  EXPECT_EQ(log()->verticalScrollBar()->value(), 0);
}

TEST_F(MainWindow, TypingIntoTheLogEditsItUntilTheNextStart) {
  start();
  const QString logged = log()->toPlainText();
  QTest::keyClick(child<QPushButton>("ButtonBegin"), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  // Keys go to the widget that has the focus, not to log(): once the log is edited, the focus lies
  // in a child of it, as the isAncestorOf() check below shows.
  QTest::keyClicks(QApplication::focusWidget(), "typed");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(window.state().series.ReactionNumber, 2) << "Enter in the log presses no button";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), logged + "typed\n");
  EXPECT_EQ(log()->toPlainText(), logged + "typed\n");

  // Tab goes on from the edited log as from the log.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(focusName(), "EditAcrit");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_TRUE(log()->isAncestorOf(QApplication::focusWidget()));

  start();
  EXPECT_FALSE(log()->isEdited());
  EXPECT_TRUE(logLines()[0].startsWith("N=     1 K=     1 XValue=0.000 YValue=")) << logLines()[0].toStdString();
  EXPECT_FALSE(log()->toPlainText().contains("typed"));
}

TEST(ApplicationTitle, IsTheProgramNameCutAtItsFirstPeriod) {
  // The folder goes, then everything from the first period on: My.Program.exe gives My, and
  // .hidden gives nothing. The first letter stays as it is and the rest turn to lower case, so
  // RTSIM reads Rtsim and rtSim reads rtsim.
  const std::pair<QString, QString> cases[] = {{"/usr/bin/rtsim", "rtsim"},
                                               {"/opt/RTSIM.EXE", "Rtsim"},
                                               {"C:/x/My.Program.exe", "My"},
                                               {"rtSim", "rtsim"},
                                               {".hidden", ""}};
  for (const auto& [path, title] : cases) EXPECT_EQ(applicationTitle(path), title) << path.toStdString();
}

}  // namespace
