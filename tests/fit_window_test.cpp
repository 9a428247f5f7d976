#include "ui/fit_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qt_print.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"

namespace {

constexpr std::uint64_t kSeed = 20261214;

QByteArray contents(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

void write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray run(const char* program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}

// Two participants' simulated series, with a participant column in front.
QByteArray twoParticipants(int series, int reactions) {
  QByteArray csv = "participant,series,reaction,rt\n";
  for (int p = 1; p <= 2; ++p) {
    const QByteArray batch = run(RTSIM_BATCH_PATH, {"--series", QString::number(series), "--reactions",
                                                    QString::number(reactions), "--format", "csv", "--seed",
                                                    QString::number(p)});
    for (const QByteArray& line : batch.split('\n').mid(1))
      if (!line.isEmpty()) csv += "p" + QByteArray::number(p) + "," + line + "\n";
  }
  return csv;
}

// Answers the next modal dialog of type T once it is shown.
template <class T, class F>
void answerNextDialog(F answer) {
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(*dialog);
  });
}

class FitWindowTest : public ::testing::Test {
 protected:
  FitWindowTest() {
    data = folder.filePath("two.csv");
    write(data, twoParticipants(5, 20));
    window.setBoxAnswerer([this](QMessageBox& box) {
      boxes.push_back(box.text());
      QTest::keyClick(&box, Qt::Key_Return);
    });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  template <class T>
  T* child(const char* name) {
    auto* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Fits participant `index` with the seed and no bootstrap, to its end.
  void fit(int index, int bootstrap = 0) {
    child<QComboBox>("Participant")->setCurrentIndex(index);
    child<QSpinBox>("Bootstrap")->setValue(bootstrap);
    child<QLineEdit>("Seed")->setText(QString::number(kSeed));
    QTest::keyClick(child<QLineEdit>("Seed"), Qt::Key_Return);
    ASSERT_TRUE(window.isFitting());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isFitting(), 120000);
  }

  QTemporaryDir folder;
  QString data;
  std::vector<ModelParameters> used;
  FitWindow window{[this](const ModelParameters& p) { used.push_back(p); }};
  std::vector<QString> boxes;
};

TEST_F(FitWindowTest, OpensAFileAndKeepsItWhenTheNextOneIsBad) {
  ASSERT_TRUE(window.openDataFile(data));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(child<QComboBox>("Participant")->count(), 2);
  EXPECT_EQ(child<QComboBox>("Participant")->currentText(), "p1");
  EXPECT_EQ(child<QLabel>("Counts")->text(), "5 series, 100 reaction times");
  EXPECT_EQ(window.meansChart()->graph(2)->dataCount(), 20);
  EXPECT_GT(window.histogramChart()->plottable(0)->interface1D()->dataCount(), 3);
  EXPECT_FALSE(child<QPushButton>("Use")->isEnabled());

  const struct {
    QByteArray text;
    QString message;  // after the file's path
  } bad[] = {
      {"rt\n1\n-2\n", ":3: "},
      {"time\n1\n", ":1: "},
  };
  for (const auto& c : bad) {
    const QString path = folder.filePath("bad.csv");
    write(path, c.text);
    boxes.clear();
    EXPECT_FALSE(window.openDataFile(path));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(path + c.message)) << boxes[0].toStdString();
    EXPECT_EQ(child<QLabel>("Counts")->text(), "5 series, 100 reaction times");
  }
  // A file that is no table: a box of a line or two, not of 200 KB.
  const QString wide = folder.filePath("wide.csv");
  write(wide, QByteArray(200000, 'x') + "\n5\n");
  boxes.clear();
  EXPECT_FALSE(window.openDataFile(wide));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_LT(boxes[0].size(), wide.size() + 200) << boxes[0].left(300).toStdString();
  boxes.clear();
  EXPECT_FALSE(window.openDataFile(folder.filePath("missing.csv")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("cannot read " + folder.filePath("missing.csv"))) << boxes[0].toStdString();
}

TEST_F(FitWindowTest, FitGivesRtsimFitsNumbersAndTheModelJoinsTheCharts) {
  ASSERT_TRUE(window.openDataFile(data));
  fit(1);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_TRUE(boxes.empty());

  // The second participant, fitted alone by rtsim-fit from the same run seed.
  const QByteArray expected = run(RTSIM_FIT_PATH, {data, "--seed", QString::number(kSeed), "--bootstrap", "0",
                                                   "--format", "csv", "--shard", "2/2", "--header"});
  const QString saved = folder.filePath("results.csv");
  ASSERT_TRUE(window.saveResults(saved));
  EXPECT_EQ(contents(saved), expected);

  for (const auto& [name, key] : {std::pair{"Open", Qt::Key_O}, {"NewSeed", Qt::Key_N}, {"Fit", Qt::Key_F},
                                  {"Cancel", Qt::Key_C}, {"Use", Qt::Key_U}, {"Save", Qt::Key_S},
                                  {"ExportCharts", Qt::Key_E}})
    EXPECT_EQ(child<QPushButton>(name)->shortcut(), QKeySequence(Qt::ALT | key)) << name;
  // A button's mnemonic clicks it a moment later, as a press shows it.
  QTest::keyClick(&window, Qt::Key_U, Qt::AltModifier);
  QTRY_COMPARE(used.size(), 1u);
  EXPECT_EQ(used[0].c1, window.result()->parameters.c1);

  auto* table = child<QTableWidget>("Results");
  EXPECT_EQ(table->rowCount(), static_cast<int>(window.result()->quantities.size()));
  EXPECT_EQ(table->item(2, 4)->text(), "fixed");
  for (int row = 0; row < table->rowCount(); ++row) {
    const FitQuantity& q = window.result()->quantities[static_cast<std::size_t>(row)];
    EXPECT_EQ(table->item(row, 0)->toolTip(), QString::fromStdString(q.weak ? q.why : std::string()));
  }
  const QString test = child<QLabel>("Test")->text();
  EXPECT_TRUE(test.endsWith(window.result()->p >= 0.05 ? QString("the model fits these data.")
                                                       : QString("the data differ from the model at p = ")
                                                             .append(QLocale().toString(window.result()->p, 'g', 6))
                                                             .append('.')))
      << test.toStdString();

  EXPECT_EQ(window.meansChart()->graph(3)->dataCount(), 20);  // ExpectedRT(N)
  EXPECT_EQ(window.meansChart()->graph(4)->dataCount(), 20);  // MeanPlusSD
  EXPECT_GT(window.histogramChart()->graph(0)->dataCount(), 3);
  EXPECT_EQ(window.quantileChart()->graph(1)->dataCount(), 99);

  for (const char* name : {"charts.png", "charts.pdf", "charts.svg"}) {
    const QString path = folder.filePath(name);
    ASSERT_TRUE(window.exportCharts(path)) << name;
    EXPECT_GT(contents(path).size(), 1000) << name;
  }
  EXPECT_TRUE(contents(folder.filePath("charts.png")).startsWith("\x89PNG"));
  EXPECT_TRUE(contents(folder.filePath("charts.pdf")).startsWith("%PDF"));

  // Another participant drops the results, which were not its own.
  child<QComboBox>("Participant")->setCurrentIndex(0);
  EXPECT_FALSE(window.result().has_value());
  EXPECT_EQ(child<QTableWidget>("Results")->rowCount(), 0);
}

TEST_F(FitWindowTest, ReturnInTheChooserOnlyChooses) {
  ASSERT_TRUE(window.openDataFile(data));
  auto* chooser = child<QComboBox>("Participant");
  chooser->setFocus();
  QTest::keyClick(chooser, Qt::Key_Down);
  QTest::keyClick(chooser, Qt::Key_Return);
  EXPECT_EQ(chooser->currentText(), "p2");
  EXPECT_FALSE(window.isFitting());
  // Elsewhere Return fits.
  auto* bootstrap = child<QSpinBox>("Bootstrap");
  bootstrap->setValue(0);
  bootstrap->setFocus();
  QTest::keyClick(bootstrap, Qt::Key_Return);
  EXPECT_TRUE(window.isFitting());
  window.cancelFit();
  QTRY_VERIFY_WITH_TIMEOUT(!window.isFitting(), 5000);
}

// After a fit, another participant or file shows as in a window that never
// fitted: the charts' ranges, the progress, the status and the table.
TEST_F(FitWindowTest, SwitchingParticipantOrFileLeavesNothingOfTheLastFit) {
  const QString one = folder.filePath("one.csv");
  write(one, run(RTSIM_BATCH_PATH, {"--series", "4", "--reactions", "40", "--format", "csv", "--seed", "9"}));
  FitWindow fresh({});
  fresh.show();
  EXPECT_FALSE(window.findChild<QComboBox*>("Participant")->isVisibleTo(&window)) << "a chooser before data";
  auto expectAsFresh = [&](const char* when) {
    for (auto [chart, freshChart] : {std::pair{window.meansChart(), fresh.meansChart()},
                                     {window.histogramChart(), fresh.histogramChart()},
                                     {window.quantileChart(), fresh.quantileChart()}}) {
      for (auto [axis, freshAxis] : {std::pair{chart->xAxis, freshChart->xAxis}, {chart->yAxis, freshChart->yAxis}}) {
        const double tolerance = 1e-9 * freshAxis->range().size();  // a few ulp from the earlier ranges
        EXPECT_NEAR(axis->range().lower, freshAxis->range().lower, tolerance) << when << " " << chart->objectName().toStdString();
        EXPECT_NEAR(axis->range().upper, freshAxis->range().upper, tolerance) << when << " " << chart->objectName().toStdString();
      }
    }
    EXPECT_EQ(child<QProgressBar>("Progress")->text(), fresh.findChild<QProgressBar*>("Progress")->text()) << when;
    EXPECT_EQ(child<QLabel>("Status")->text(), "") << when;
    EXPECT_EQ(child<QTableWidget>("Results")->rowCount(), 0) << when;
    EXPECT_EQ(window.histogramChart()->graph(0)->dataCount(), 0) << when;
  };

  ASSERT_TRUE(window.openDataFile(data));
  ASSERT_TRUE(fresh.openDataFile(data));
  fresh.findChild<QComboBox*>("Participant")->setCurrentIndex(1);
  fit(0);
  ASSERT_TRUE(window.result().has_value());
  child<QComboBox>("Participant")->setCurrentIndex(1);
  expectAsFresh("another participant");

  fit(1);
  ASSERT_TRUE(fresh.openDataFile(one));
  ASSERT_TRUE(window.openDataFile(one));
  expectAsFresh("another file");
  EXPECT_FALSE(child<QComboBox>("Participant")->isVisibleTo(&window)) << "a file without participants";
}

TEST_F(FitWindowTest, CancelKeepsNothingAndLeavesTheWindowReady) {
  ASSERT_TRUE(window.openDataFile(data));
  child<QSpinBox>("Bootstrap")->setValue(200);
  QTest::mouseClick(child<QPushButton>("Fit"), Qt::LeftButton);
  ASSERT_TRUE(window.isFitting());
  EXPECT_FALSE(child<QPushButton>("Fit")->isEnabled());
  QTest::qWait(200);
  QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!window.isFitting(), 5000);
  EXPECT_FALSE(window.result().has_value());
  EXPECT_EQ(child<QLabel>("Status")->text(), "Cancelled.");
  EXPECT_EQ(window.meansChart()->graph(3)->dataCount(), 0);
  EXPECT_TRUE(child<QPushButton>("Fit")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("Save")->isEnabled());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FitWindowTest, RefusedOptionsSayWhyAndFitNothing) {
  ASSERT_TRUE(window.openDataFile(data));
  child<QCheckBox>("Fixa0")->setChecked(false);  // leaves the scale open
  fit(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(window.result().has_value());

  boxes.clear();
  child<QCheckBox>("Fixa0")->setChecked(true);
  child<QLineEdit>("Fixeda0")->setText("one");
  QTest::mouseClick(child<QPushButton>("Fit"), Qt::LeftButton);
  EXPECT_FALSE(window.isFitting());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The fixed value of a0 is not a number: one");
}

// Reaction times of three participants in `bytes` or a little more, each
// line "pN,rt".
QByteArray largeFile(qsizetype bytes) {
  QByteArray csv = "participant,rt\n";
  for (int i = 0; csv.size() < bytes; ++i)
    csv += "p" + QByteArray::number(i % 3 + 1) + "," + QByteArray::number(1 + (i % 997) / 64.0, 'g', 17) + "\n";
  return csv;
}

std::vector<Participant> readAtOnce(const QString& path) {
  std::ifstream file(path.toStdString(), std::ios::binary);
  return readObservedData(file, path.toStdString());
}

// A file above the size read at once: read in the background, the open one
// kept and shown until the new one is read to its end; then the same
// participants as a reading at once.
TEST_F(FitWindowTest, ALargeFileIsReadInTheBackgroundAndThenTakesThePlaceOfTheOpenOne) {
  ASSERT_TRUE(window.openDataFile(data));
  const QString large = folder.filePath("large.csv");
  write(large, largeFile(3 * FitWindow::kLargestQuickFile / 2));
  ASSERT_TRUE(window.openDataFile(large));
  ASSERT_TRUE(window.isReading());
  EXPECT_TRUE(child<QProgressBar>("ReadingProgress")->isVisible());
  EXPECT_TRUE(child<QPushButton>("CancelReading")->isVisible());
  EXPECT_EQ(window.participants().size(), 2u) << "the open file stays until the new one is read";
  for (const char* name : {"Open", "Fit", "Participant"}) EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
  EXPECT_FALSE(window.openDataFile(data)) << "one file at a time";

  QTRY_VERIFY_WITH_TIMEOUT(!window.isReading(), 60000);
  EXPECT_TRUE(boxes.empty());
  const std::vector<Participant> expected = readAtOnce(large);
  ASSERT_EQ(window.participants().size(), expected.size());
  for (std::size_t p = 0; p < expected.size(); ++p) {
    EXPECT_EQ(window.participants()[p].name, expected[p].name);
    EXPECT_EQ(window.participants()[p].series, expected[p].series);
  }
  EXPECT_EQ(child<QComboBox>("Participant")->count(), 3);
  EXPECT_EQ(child<QLabel>("File")->text(), "large.csv");
  EXPECT_FALSE(child<QProgressBar>("ReadingProgress")->isVisible());
  EXPECT_TRUE(child<QPushButton>("Fit")->isEnabled());
  EXPECT_EQ(child<QLabel>("Counts")->text(),
            QStringLiteral("1 series, %1 reaction times").arg(expected[0].series[0].size()));

  // A bad line far into a large file: its message, and what was open stays.
  QByteArray bad = largeFile(3 * FitWindow::kLargestQuickFile / 2);
  bad += "p1,-1\n";
  const QString badPath = folder.filePath("bad.csv");
  write(badPath, bad);
  ASSERT_TRUE(window.openDataFile(badPath));
  QTRY_VERIFY_WITH_TIMEOUT(!window.isReading(), 60000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith(badPath + ":" + QString::number(bad.count('\n')) + ": rt '-1'"))
      << boxes[0].toStdString();
  EXPECT_EQ(child<QLabel>("File")->text(), "large.csv");
  EXPECT_EQ(window.participants().size(), 3u);
}

// "Cancel" during the reading leaves the window as it was: the open
// file, its fit's results and the model on the charts; nothing of the
// reading arrives later.
TEST_F(FitWindowTest, CancelDuringTheReadingLeavesTheWindowAsItWas) {
  ASSERT_TRUE(window.openDataFile(data));
  fit(1);
  ASSERT_TRUE(window.result().has_value());
  const int modelPoints = window.meansChart()->graph(3)->dataCount();
  ASSERT_GT(modelPoints, 0);
  const QString large = folder.filePath("large.csv");
  write(large, largeFile(8 * FitWindow::kLargestQuickFile));
  ASSERT_TRUE(window.openDataFile(large));
  ASSERT_TRUE(window.isReading());
  QTest::qWait(20);
  QTest::mouseClick(child<QPushButton>("CancelReading"), Qt::LeftButton);
  for (int wait : {0, 300}) {
    QTest::qWait(wait);
    EXPECT_FALSE(window.isReading());
    EXPECT_EQ(window.participants().size(), 2u);
    EXPECT_EQ(child<QComboBox>("Participant")->currentText(), "p2");
    EXPECT_EQ(child<QLabel>("File")->text(), "two.csv");
    EXPECT_TRUE(child<QLabel>("File")->isVisible());
    EXPECT_FALSE(child<QProgressBar>("ReadingProgress")->isVisible());
    EXPECT_TRUE(window.result().has_value());
    EXPECT_EQ(window.meansChart()->graph(3)->dataCount(), modelPoints);
    for (const char* name : {"Open", "Fit", "Save", "Use"}) EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(boxes.empty());
}

// Closing the window during a reading neither waits for it nor leaves the
// reading anything of the window to reach.
TEST(FitWindowReading, ClosingTheWindowDoesNotWaitForTheReading) {
  QTemporaryDir folder;
  const QString large = folder.filePath("large.csv");
  write(large, largeFile(4 * FitWindow::kLargestQuickFile));
  QPointer<FitWindow> window = new FitWindow({});
  window->setBoxAnswerer([](QMessageBox& box) { ADD_FAILURE() << box.text().toStdString(); });
  window->show();
  ASSERT_TRUE(window->openDataFile(large));
  ASSERT_TRUE(window->isReading());
  QElapsedTimer clock;
  clock.start();
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  std::printf("closed in %lld ms\n", static_cast<long long>(clock.elapsed()));
  // What the reading still tells on its way out finds no window.
  QTest::qWait(300);
}

// A fixed value that makes reactions longer than the fit allows is refused
// at once, with a message naming it.
TEST_F(FitWindowTest, AFixedValueThatMakesReactionsTooLongIsRefused) {
  ASSERT_TRUE(window.openDataFile(data));
  child<QCheckBox>("Fixc1")->setChecked(true);
  child<QLineEdit>("Fixedc1")->setText("1e308");
  QTest::mouseClick(child<QPushButton>("Fit"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!window.isFitting(), 5000);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("the fixed value of c1 makes a reaction more than")) << boxes[0].toStdString();
  EXPECT_FALSE(window.result().has_value());
  EXPECT_TRUE(child<QPushButton>("Fit")->isEnabled());
}

// Reactions as long as a fit allows (c1·A = 495 work steps) in 10^4 reaction
// times: the first step simulates 100 such data sets for seconds. Cancel
// there ends the fit, and closing the window there does not wait for it.
class LongReactions : public ::testing::Test {
 protected:
  LongReactions() {
    data = folder.filePath("long.csv");
    write(data, run(RTSIM_BATCH_PATH, {"--series", "200", "--reactions", "50", "--format", "csv", "--seed", "3"}));
  }

  void startSlowFit(FitWindow& window) {
    window.setBoxAnswerer([](QMessageBox& box) { ADD_FAILURE() << box.text().toStdString(); });
    ASSERT_TRUE(window.openDataFile(data));
    for (const auto& [name, value] : {std::pair{"A", "5"}, {"c1", "99"}}) {
      window.findChild<QCheckBox*>(QStringLiteral("Fix%1").arg(name))->setChecked(true);
      window.findChild<QLineEdit*>(QStringLiteral("Fixed%1").arg(name))->setText(value);
    }
    window.findChild<QSpinBox*>("Bootstrap")->setValue(0);
    window.startFit();
    ASSERT_TRUE(window.isFitting());
    QTest::qWait(300);
    ASSERT_TRUE(window.isFitting()) << "the covariance step ended too soon to be cancelled in it";
  }

  QTemporaryDir folder;
  QString data;
};

TEST_F(LongReactions, CancelStopsTheCovarianceStep) {
  FitWindow window({});
  window.show();
  startSlowFit(window);
  EXPECT_EQ(window.findChild<QProgressBar*>("Progress")->value(), 0) << "no evaluation yet";
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(window.findChild<QPushButton*>("Cancel"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!window.isFitting(), 5000);
  std::printf("cancelled in %lld ms\n", static_cast<long long>(clock.elapsed()));
  EXPECT_EQ(window.findChild<QLabel*>("Status")->text(), "Cancelled.");
}

TEST_F(LongReactions, ClosingTheWindowDoesNotWaitForTheFit) {
  QPointer<FitWindow> window = new FitWindow({});
  window->show();
  startSlowFit(*window);
  QElapsedTimer clock;
  clock.start();
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  std::printf("closed in %lld ms\n", static_cast<long long>(clock.elapsed()));
}

// Reaction times with a point mass at A (29 of 300 at exactly 5): the
// estimate of A lies just below the shortest time, and the model's point
// mass there belongs in the first bar, as every time below or above the
// bars belongs in the first or last.
TEST(FitWindowHistogram, TheOutlineCountsEveryModelTimeAndShowsThePointMassAtA) {
  QTemporaryDir folder;
  const QString data = folder.filePath("rt.csv");
  write(data, run(RTSIM_BATCH_PATH, {"--series", "10", "--reactions", "30", "--format", "csv", "--seed", "1"}));
  FitWindow window({});
  window.setBoxAnswerer([](QMessageBox& box) { ADD_FAILURE() << box.text().toStdString(); });
  window.show();
  ASSERT_TRUE(window.openDataFile(data));
  window.findChild<QLineEdit*>("Seed")->setText(QString::number(kSeed));
  window.findChild<QSpinBox*>("Bootstrap")->setValue(0);
  window.startFit();
  QTRY_VERIFY_WITH_TIMEOUT(!window.isFitting(), 120000);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_LT(window.result()->parameters.A, 5);

  const auto* bars = static_cast<QCPBars*>(window.histogramChart()->plottable(0));
  const QCPGraph* outline = window.histogramChart()->graph(0);
  ASSERT_EQ(outline->dataCount(), bars->dataCount() + 2) << "a bar each, closed at both ends";
  double total = 0;
  for (int i = 1; i <= bars->dataCount(); ++i) total += outline->data()->at(i)->value;
  EXPECT_NEAR(total, 300, 1e-9);
  const double observedFirst = bars->data()->at(0)->value;
  const double fittedFirst = outline->data()->at(1)->value;
  EXPECT_GE(observedFirst, 29);
  EXPECT_NEAR(fittedFirst, observedFirst, 0.35 * observedFirst);
}

// Keyboard only: every box is reached by a mnemonic (its label's, or for a
// fixed value its check box's), and Escape or Ctrl+W closes the window.
TEST(FitWindowByKeyboard, EveryBoxHasAMnemonicAndEscapeOrCtrlWCloses) {
  QTemporaryDir folder;
  const QString data = folder.filePath("two.csv");
  write(data, twoParticipants(5, 20));
  for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
    QPointer<FitWindow> window = new FitWindow({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(window->openDataFile(data));
    QApplication::setActiveWindow(window);
    for (QWidget* box : window->findChildren<QWidget*>()) {
      if (!qobject_cast<QLineEdit*>(box) && !qobject_cast<QAbstractSpinBox*>(box) && !qobject_cast<QComboBox*>(box))
        continue;
      if (qobject_cast<QLineEdit*>(box) && qobject_cast<QAbstractSpinBox*>(box->parentWidget())) continue;
      const std::string name = box->objectName().toStdString();
      QString caption;
      if (box->objectName().startsWith("Fixed"))
        caption = window->findChild<QCheckBox*>("Fix" + box->objectName().mid(5))->text();
      for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == box) caption = label->text();
      const qsizetype at = caption.indexOf('&');
      ASSERT_TRUE(at >= 0 && at + 1 < caption.size()) << name << " has no mnemonic";
      const int letter = QKeySequence(caption.at(at + 1).toUpper())[0].key();
      QTest::keyClick(window, static_cast<Qt::Key>(letter), Qt::AltModifier);
      if (box->objectName().startsWith("Fixed"))  // toggles the check box, which enables the value
        EXPECT_TRUE(window->findChild<QCheckBox*>("Fix" + box->objectName().mid(5))->hasFocus()) << name;
      else
        EXPECT_TRUE(box->hasFocus()) << name;
    }
    QTest::keyClick(window->findChild<QLineEdit*>("Seed"), key.key(), key.keyboardModifiers());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << QKeySequence(key).toString().toStdString();
    delete window.data();
  }
}

// A German user: counts too are written as every number on screen, without
// group separators.
TEST(FitWindowInGerman, CountsHaveNoGroupSeparators) {
  struct German {
    German() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~German() { QLocale::setDefault(QLocale::c()); }
  } german;
  QTemporaryDir folder;
  const QString path = folder.filePath("rt.csv");
  write(path, run(RTSIM_BATCH_PATH, {"--series", "20", "--reactions", "100", "--format", "csv", "--seed", "1"}));
  FitWindow window({});
  window.setBoxAnswerer([](QMessageBox& box) { ADD_FAILURE() << box.text().toStdString(); });
  ASSERT_TRUE(window.openDataFile(path));
  EXPECT_EQ(window.findChild<QLabel*>("Counts")->text(), "20 series, 2000 reaction times");
}

// Through the main window: the menu opens the window and asks for a file,
// "Use in Main Window" fills the six boxes, and a Start reads them.
TEST(FitWindowInMainWindow, EstimatesGoIntoTheBoxesAndAStartUsesThem) {
  QTemporaryDir folder;
  const QString data = folder.filePath("two.csv");
  write(data, twoParticipants(5, 20));
  TForm1 main(nullptr, kSeed);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  EXPECT_EQ(main.findChild<QAction*>("actionOpenReactionTimes")->shortcut(), QKeySequence(QKeySequence::Open));

  answerNextDialog<QFileDialog>([data](QFileDialog& dialog) {
    dialog.selectFile(data);
    static_cast<QDialog&>(dialog).accept();
  });
  main.findChild<QAction*>("actionFitToData")->trigger();
  FitWindow* window = FitWindow::current();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->hasData());
  window->findChild<QLineEdit*>("Seed")->setText(QString::number(kSeed));
  window->findChild<QSpinBox*>("Bootstrap")->setValue(0);
  window->startFit();
  QTRY_VERIFY_WITH_TIMEOUT(!window->isFitting(), 120000);
  ASSERT_TRUE(window->result().has_value());

  QTest::mouseClick(window->findChild<QPushButton*>("Use"), Qt::LeftButton);
  const ModelParameters& estimate = window->result()->parameters;
  const char* const boxes[] = {"EditAcrit", "EditA1", "EditA0", "EditC1", "EditC0", "EditY0"};
  for (int p = 0; p < 6; ++p) {
    auto* box = main.findChild<QLineEdit*>(boxes[p]);
    EXPECT_EQ(box->text(), shortestNumberText(estimate[static_cast<Parameter>(p)]));
    // A box narrower than its 17 digits shows how the number begins.
    EXPECT_EQ(box->cursorPosition(), 0) << boxes[p];
  }
  QTest::mouseClick(main.findChild<QPushButton*>("ButtonBegin"), Qt::LeftButton);
  for (int p = 0; p < 6; ++p)
    EXPECT_EQ(main.state().parameters[static_cast<Parameter>(p)], estimate[static_cast<Parameter>(p)]) << p;
}

TEST(FitWindowOnASmallScreen, OpensWithinTheAreaWithEveryButtonInside) {
  // 1280 x 1024 at scale 2, less a panel.
  const QRect area(0, 0, 640, 480);
  setAvailableAreaForTests(area);
  FitWindow window([](const ModelParameters&) {});
  window.show();
  EXPECT_LE(window.width(), area.width());
  EXPECT_LE(window.height(), area.height());
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    const QRect place(button->mapTo(&window, QPoint(0, 0)), button->size());
    EXPECT_TRUE(window.rect().contains(place)) << button->text().toStdString();
  }
  setAvailableAreaForTests(QRect());
}

// 1280 x 1024 at scale 2: too narrow for the controls and the charts side
// by side, so the charts get a page as wide as the window, each chart high
// enough for its title, ticks and legend, the page scrolling; a wide screen
// keeps them side by side.
TEST(FitWindowOnASmallScreen, ChartsGetAPageOfTheirOwnAndKeepTheirHeight) {
  QTemporaryDir folder;
  const QString data = folder.filePath("rt.csv");
  write(data, run(RTSIM_BATCH_PATH, {"--series", "10", "--reactions", "30", "--format", "csv", "--seed", "1"}));
  for (const QRect area : {QRect(0, 0, 640, 480), QRect(0, 0, 1366, 740)}) {
    setAvailableAreaForTests(area);
    FitWindow window({});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.openDataFile(data));
    auto* pages = window.findChild<QTabWidget*>("Pages");
    const bool narrow = area.width() < 1000;
    EXPECT_EQ(pages->isVisible(), narrow) << area.width();
    if (narrow) pages->setCurrentIndex(1);
    QCoreApplication::processEvents();
    for (QCustomPlot* chart : {window.meansChart(), window.histogramChart(), window.quantileChart()}) {
      EXPECT_GE(chart->height(), 190) << area.width() << " " << chart->objectName().toStdString();
      EXPECT_GE(chart->width(), narrow ? area.width() - 60 : 420) << area.width() << " " << chart->objectName().toStdString();
    }
  }
  setAvailableAreaForTests(QRect());
}

TEST(ShortestNumberText, ReadsBackAsTheSameDouble) {
  for (const double x : {1.0, 0.1, 1.0 / 3, 5.002846388100417, 1e-7, 123456789.0}) {
    const QString text = shortestNumberText(x);
    EXPECT_FALSE(text.contains(QLocale().groupSeparator()) && x >= 1000) << text.toStdString();
    bool ok = false;
    EXPECT_EQ(QLocale().toDouble(text, &ok), x) << text.toStdString();
    EXPECT_TRUE(ok);
  }
}

}  // namespace
