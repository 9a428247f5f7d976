/*
 * Drives the window that simulates many series as a user would, with clicks and keys, and holds
 * what it shows and saves against the output of rtsim-batch. The fixture opens a window with known
 * parameters and records its message boxes; runToEnd fills in the inputs, presses Run and waits,
 * after which the tests read widgets by object name or call the save methods. Both programs get
 * the same seed, so their output can be compared byte for byte. The last tests go through the
 * static open with a FakeView instead, and cover refused input, reuse, size and closing.
 */
#include "ui/many_series_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <clocale>
#include <string>
#include <vector>

#include "engine/batch_parameters.h"
#include "fake_view.h"
#include "file_size_limit.h"
#include "qt_print.h"
#include "ui/screen_fit.h"

namespace {

// Goes both to the window's seed box and to rtsim-batch; the byte comparisons hold only while the
// two are the same.
constexpr std::uint64_t kSeed = 20261214;

// Runs rtsim-batch to its end and returns its standard output. A timeout or a non-zero exit code
// is recorded as a failure but does not stop the test, which then goes on with whatever output
// there was.
QByteArray batchOutput(const QStringList& options) {
  QProcess batch;
  batch.start(RTSIM_BATCH_PATH, options + QStringList{"--seed", QString::number(kSeed)});
  EXPECT_TRUE(batch.waitForFinished(60000));
  EXPECT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
  return batch.readAllStandardOutput();
}

// A file that cannot be opened is recorded as a failure and read as empty, so a comparison that
// follows fails as well.
QByteArray contents(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// GoogleTest makes a new fixture for each test, so no run, recorded box or saved file carries over
// from one test to the next.
class ManySeries : public ::testing::Test {
 protected:
  ManySeries() {
    // A modal box would wait for a user. The answerer notes its text first and then presses
    // Return, which closes the box by its default button.
    window.setBoxAnswerer([this](QMessageBox& box) {
      boxes.push_back(box.text());
      QTest::keyClick(&box, Qt::Key_Return);
    });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Finds a widget by type and object name, so renaming a widget in the window breaks these tests.
  // A missing one is reported by name but still returned as null, and the caller's next use of it
  // would crash.
  template <class T>
  T* child(const char* name) {
    auto* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // The inputs must be set before the click, because the run takes its setup from them. qWaitFor
  // keeps the event loop going while it waits, for at most 60 seconds. A failed ASSERT leaves only
  // this helper, not the test that called it.
  void runToEnd(int series, int reactions) {
    child<QSpinBox>("Series")->setValue(series);
    child<QSpinBox>("Reactions")->setValue(reactions);
    child<QLineEdit>("Seed")->setText(QString::number(kSeed));
    QTest::mouseClick(child<QPushButton>("Run"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isRunning(); }, 60000));
  }

  // In the order A, a1, a0, c1, c0, y0. Several tests call rtsim-batch without parameter options,
  // so these values must stay equal to that program's own defaults.
  static ModelParameters defaults() { return readBatchParameters({"5", "1", "1", "0.5", "0.5", "5"}).parameters; }

  ManySeriesWindow window{defaults()};
  // Texts in the order in which the boxes came. Tests of a successful save check that this is
  // empty: success is silent.
  std::vector<QString> boxes;
  // Removed with its contents when the test ends.
  QTemporaryDir folder;
};

// The seed is only checked for not being empty, as it is a new one for each window. Save and
// Cancel are disabled because there is no run yet to act on.
TEST_F(ManySeries, OpensWithTheDefaultsAndANewSeed) {
  EXPECT_EQ(child<QSpinBox>("Series")->value(), 10000);
  EXPECT_EQ(child<QSpinBox>("Reactions")->value(), 10);
  EXPECT_FALSE(child<QLineEdit>("Seed")->text().isEmpty());
  EXPECT_EQ(child<QLabel>("Parameters")->text(),
            "Parameters: A = 5    a1 = 1    a0 = 1    c1 = 0.5    c0 = 0.5    y0 = 5");
  EXPECT_FALSE(child<QPushButton>("Save")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("Cancel")->isEnabled());
}

TEST_F(ManySeries, SavedFilesAreRtsimBatchsOutputByteForByte) {
  runToEnd(3000, 7);
  EXPECT_EQ(window.run()->state(), BatchJob::State::Finished);
  // The bar counts series, whereas the table has one row per reaction number: 3000 against 7.
  EXPECT_EQ(child<QProgressBar>("Progress")->value(), 3000);
  EXPECT_EQ(child<QTableView>("Summary")->model()->rowCount(), 7);

  const QString summary = folder.filePath("summary.txt");
  const QString csv = folder.filePath("reactions.csv");
  ASSERT_TRUE(window.saveSummary(summary));
  ASSERT_TRUE(window.saveReactionTimes(csv));
  // The same counts that runToEnd put in the boxes. Without --format the program writes the
  // summary table.
  const QStringList options{"--series", "3000", "--reactions", "7"};
  EXPECT_EQ(contents(summary), batchOutput(options));
  EXPECT_EQ(contents(csv), batchOutput(options + QStringList{"--format", "csv"}));
  EXPECT_TRUE(boxes.empty());

  // The table shows the summary's cells.
  const QList<QByteArray> firstRow = contents(summary).split('\n')[4].simplified().split(' ');
  QAbstractItemModel* table = child<QTableView>("Summary")->model();
  // Compares texts, not numbers, so the rounding and the number of digits must agree too.
  for (int column = 0; column < 6; ++column)
    EXPECT_EQ(table->index(0, column).data().toString().toLatin1(), firstRow[column]) << column;
}

// A German user: the screen shows decimal commas throughout, the saved
// summary stays rtsim-batch's bytes although the C library's numeric locale
// (which the toolkit sets from the environment) has a comma too.
class GermanLocale {
 public:
  GermanLocale() {
    // Qt and the C library keep separate locales, so both are set. The fixture has already made
    // its window by now, so the test covers a locale that changes under an open window.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With a null name setlocale only asks for the current locale. The text it returns may be
    // overwritten by the next call, which is why it is copied before the locale is set.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = before ? before : "C";
    // setlocale returns null and changes nothing when the system does not have the locale; the
    // test asks set() before it relies on commas.
    set_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~GermanLocale() {
    // Runs even when an ASSERT leaves the test early, so the tests that follow see decimal points
    // again.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_NUMERIC, previous_.c_str());
  }
  bool set() const { return set_; }

 private:
  std::string previous_;
  bool set_ = false;
};

TEST_F(ManySeries, UnderAGermanLocaleTheScreenHasCommasAndTheFileRtsimBatchsBytes) {
  const GermanLocale german;
  ASSERT_TRUE(german.set()) << "no de_DE.UTF-8 locale: scripts/setup.sh makes it";
  // A is given a fraction, so that the parameters line has a comma to show and the file's header a
  // point to keep: 7,5 on the screen, 7.5 in the file.
  window.setParameters(readBatchParameters({"7.5", "1", "1", "0.5", "0.5", "5"}).parameters);
  runToEnd(2000, 3);
  const QString summary = folder.filePath("summary.txt");
  ASSERT_TRUE(window.saveSummary(summary));
  EXPECT_EQ(contents(summary), batchOutput({"--A", "7.5", "--series", "2000", "--reactions", "3"}));
  // Checked by itself, since the equality above would also hold if both programs wrote a comma.
  EXPECT_TRUE(contents(summary).contains("c1=0.5")) << contents(summary).toStdString();

  EXPECT_EQ(child<QLabel>("Parameters")->text(),
            "Parameters: A = 7,5    a1 = 1    a0 = 1    c1 = 0,5    c0 = 0,5    y0 = 5");
  // Index 4 is the fifth line, the first row of figures below the heading lines. simplified()
  // turns the padding between columns into single spaces, so that split gives one cell per column.
  const QList<QByteArray> firstRow = contents(summary).split('\n')[4].simplified().split(' ');
  QAbstractItemModel* table = child<QTableView>("Summary")->model();
  for (int column = 1; column < 6; ++column) {
    // replace works in place, so it is given a copy of the cell; the list is const.
    EXPECT_EQ(table->index(0, column).data().toString().toLatin1(), QByteArray(firstRow[column]).replace('.', ','))
        << column;
  }
  // Counts carry no group separator: German notation would otherwise give 2.000.
  EXPECT_EQ(child<QProgressBar>("Progress")->text(), "2000 of 2000 series");
  EXPECT_EQ(child<QSpinBox>("Series")->text(), "2000");
  EXPECT_TRUE(child<QLabel>("ModelValues")->text().contains(QRegularExpression("  q=0,[0-9]+$")))
      << child<QLabel>("ModelValues")->text().toStdString();
  // The title is the element in row 0, column 0 of the plot's layout. The cast is unchecked, so
  // another kind of element put there would break this line.
  const auto* title = static_cast<QCPTextElement*>(window.histogramChart()->plotLayout()->element(0, 0));
  EXPECT_TRUE(title->text().contains(QRegularExpression("bars [0-9]+,[0-9]+ wide"))) << title->text().toStdString();
}

// A narrow window: the charts' titles and legends are laid out to their
// width instead of being cut off at both sides; a wide one has them on one line.
TEST_F(ManySeries, TitlesAndLegendsFitTheChartsWidth) {
  runToEnd(200, 2);
  auto title = [](QCustomPlot* chart) { return static_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0)); };
  for (const int width : {560, 1600}) {
    window.resize(width, window.height());
    // Lets the resize and the new layout take place before anything is measured.
    QApplication::processEvents();
    for (QCustomPlot* chart : {window.meansChart(), window.histogramChart()}) {
      SCOPED_TRACE(chart->objectName().toStdString() + " at " + std::to_string(width));
      EXPECT_LE(chart->legend->minimumOuterSizeHint().width(), chart->width());
      const QFontMetrics metrics(title(chart)->font());
      // A title too long for the chart is broken into lines, so the widths are measured line by
      // line, in the title's own font.
      for (const QString& line : title(chart)->text().split('\n')) EXPECT_LE(metrics.horizontalAdvance(line), chart->width());
      if (width > 1000) {
        EXPECT_FALSE(title(chart)->text().contains('\n'));
      }
    }
  }
  // The loop ended at width 1600, where the title is on one line; at 560 a line break could fall
  // inside this text.
  EXPECT_TRUE(title(window.histogramChart())->text().startsWith("Reaction times of reaction 1 (200 series, bars "));
}

// After a run, new parameters wait for the next run: the line above the
// figures keeps telling what made them.
TEST_F(ManySeries, TheParametersLineDescribesTheRunOnScreen) {
  EXPECT_EQ(child<QProgressBar>("Progress")->text(), "") << "no run to count yet";
  runToEnd(200, 2);
  EXPECT_EQ(child<QProgressBar>("Progress")->text(), "200 of 200 series");
  window.setParameters(readBatchParameters({"6", "1", "1", "0.5", "0.5", "5"}).parameters);
  EXPECT_EQ(child<QLabel>("Parameters")->text(),
            "Parameters: A = 5    a1 = 1    a0 = 1    c1 = 0.5    c0 = 0.5    y0 = 5\n"
            "Parameters changed: Run to apply: A = 6    a1 = 1    a0 = 1    c1 = 0.5    c0 = 0.5    y0 = 5");
  // The run keeps the setup it was started with, apart from the parameters waiting in the window.
  EXPECT_EQ(window.run()->setup().parameters.A, 5) << "the figures are still those of A = 5";
  runToEnd(200, 2);
  EXPECT_EQ(child<QLabel>("Parameters")->text(),
            "Parameters: A = 6    a1 = 1    a0 = 1    c1 = 0.5    c0 = 0.5    y0 = 5");
  EXPECT_EQ(window.run()->setup().parameters.A, 6);
}

// Return in a box of the run runs; Ctrl+W closes; a box with what it does not
// take says what it takes.
TEST_F(ManySeries, TheKeyboardRunsAndClosesAndTheBoxesSayWhatTheyTake) {
  child<QSpinBox>("Series")->setValue(50);
  child<QSpinBox>("Reactions")->setValue(2);
  auto* reactions = child<QSpinBox>("Reactions");
  reactions->setFocus();
  QTest::keyClick(reactions, Qt::Key_Return);
  // run() is null until a run has started. It must be an ASSERT, because without a run the wait
  // below would succeed at once and hide the failure.
  ASSERT_NE(window.run(), nullptr) << "Return in a box runs";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isRunning(); }, 60000));

  auto* hint = child<QLabel>("InputHint");
  EXPECT_TRUE(hint->isHidden());
  // With the old text selected, the typed 0 replaces the 2 instead of making 20 or 02, both of
  // which the box would take.
  reactions->selectAll();
  QTest::keyClicks(reactions, "0");
  EXPECT_FALSE(hint->isHidden());
  EXPECT_EQ(hint->text(), "Reactions per series takes a whole number from 1 to 100000.");
  // Typed after the 0, this makes 03, which reads as 3 and lies within 1 to 100000, so the hint
  // goes away.
  QTest::keyClicks(reactions, "3");
  EXPECT_TRUE(hint->isHidden());

  // In a Qt button's text an & marks the letter that works together with Alt.
  for (const char* name : {"Run", "Cancel", "NewSeed", "Save", "ExportChart"}) {
    EXPECT_TRUE(child<QPushButton>(name)->text().contains('&')) << name << " has no mnemonic";
  }
  QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(window.isVisible());
}

// Bars a few pixels wide or less are drawn without their outline.
TEST_F(ManySeries, NarrowBarsHaveNoOutline) {
  runToEnd(100000, 1);
  auto* bars = static_cast<QCPBars*>(window.histogramChart()->plottable(0));
  const QCPAxis* x = window.histogramChart()->xAxis;
  // The bar's width is in units of the axis, so its pixels are the distance between the places of
  // 0 and of one width.
  const double pixels = x->coordToPixel(bars->width()) - x->coordToPixel(0);
  // Whether these bars come out narrow depends on the chart's size, so the check runs both ways:
  // no outline below 4 pixels, an outline from 4 on.
  EXPECT_EQ(bars->pen().style() == Qt::NoPen, pixels < 4) << pixels << " pixels";
  // Three bar widths across the axis make one bar a third of the chart. Only the range changes,
  // without a new run, so the pen has to follow the zoom.
  window.histogramChart()->xAxis->setRange(0, bars->width() * 3);
  EXPECT_NE(bars->pen().style(), Qt::NoPen) << "zoomed in, the bars are wide";
}

TEST_F(ManySeries, TheButtonsSaveWhatTheDialogsFileTypeSays) {
  runToEnd(500, 4);
  // A name typed without an extension takes the file type chosen.
  auto answer = [this](const QString& name, const QString& type) {
    // The name and type are captured by value, because the answerer is called later, when the
    // dialog opens, after this lambda has returned.
    window.setFileAnswerer([this, name, type](QFileDialog& dialog) {
      // The type list inside Qt's own file dialog, found by its object name. The loop ends only on
      // an exact match, so the type must be spelled as the window offers it.
      auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
      while (types->currentText() != type) QTest::keyClick(types, Qt::Key_Down);
      dialog.selectFile(folder.filePath(name));
      // accept is protected in QFileDialog but public in QDialog. As it is virtual, the call
      // through the base class still runs the file dialog's own version.
      static_cast<QDialog&>(dialog).accept();
    });
  };
  const QStringList options{"--series", "500", "--reactions", "4"};
  answer("table", "Summary table (*.txt)");
  QTest::mouseClick(child<QPushButton>("Save"), Qt::LeftButton);
  EXPECT_EQ(contents(folder.filePath("table.txt")), batchOutput(options));
  answer("times", "Reaction times (*.csv)");
  QTest::mouseClick(child<QPushButton>("Save"), Qt::LeftButton);
  EXPECT_EQ(contents(folder.filePath("times.csv")), batchOutput(options + QStringList{"--format", "csv"}));
  answer("picture", "SVG drawing (*.svg)");
  QTest::mouseClick(child<QPushButton>("ExportChart"), Qt::LeftButton);
  EXPECT_TRUE(contents(folder.filePath("picture.svg")).startsWith("<?xml"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ManySeries, TheHistogramCountsEveryReactionOfTheChosenNumber) {
  runToEnd(4000, 5);
  auto* bars = static_cast<QCPBars*>(window.histogramChart()->plottable(0));
  for (const int reaction : {1, 5}) {
    child<QSpinBox>("HistogramReaction")->setValue(reaction);
    const ManySeriesRun::Snapshot snapshot = window.run()->snapshot(reaction);
    double shown = 0;
    for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it) shown += it->value;
    // Times outside the histogram's range have no bar and are counted in below and above. Each
    // series gives one time per reaction number, so together they make 4000.
    EXPECT_EQ(shown + double(snapshot.histogram->below() + snapshot.histogram->above()), 4000.0) << reaction;
    // The model's mean and mean +- SD, as vertical lines.
    const ModelValues& model = window.run()->model();
    // Reaction numbers start at 1 and the model's vector at 0: reaction 5 is at index 4. The line
    // is vertical, so the key of its first point gives its place.
    EXPECT_DOUBLE_EQ(window.histogramChart()->graph(0)->data()->at(0)->key, model.expectedRT[reaction - 1]);
    EXPECT_DOUBLE_EQ(window.histogramChart()->graph(2)->data()->at(0)->key,
                     model.expectedRT[reaction - 1] + model.standardDeviation);
  }
  EXPECT_EQ(child<QSpinBox>("HistogramReaction")->maximum(), 5);
  // The means chart: simulated mean, band, the model's lines, one point per reaction number.
  for (int g = 0; g < 6; ++g) EXPECT_EQ(window.meansChart()->graph(g)->dataCount(), 5) << g;
}

TEST_F(ManySeries, CancelStopsTheRunAndKeepsAConsistentResult) {
  // Far more series than can finish before the click on Cancel. The reactions stay at the window's
  // default of 10.
  child<QSpinBox>("Series")->setValue(100'000'000);
  child<QLineEdit>("Seed")->setText(QString::number(kSeed));
  QTest::mouseClick(child<QPushButton>("Run"), Qt::LeftButton);
  EXPECT_TRUE(window.isRunning());
  EXPECT_FALSE(child<QPushButton>("Run")->isEnabled());
  // Waits for the first progress, so that the cancelled run has series to keep.
  ASSERT_TRUE(QTest::qWaitFor([&] { return child<QProgressBar>("Progress")->value() > 0; }, 60000));
  QTest::mouseClick(child<QPushButton>("Cancel"), Qt::LeftButton);
  // Cancelling only asks the run to stop; the results are read after it has.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isRunning(); }, 60000));
  EXPECT_EQ(window.run()->state(), BatchJob::State::Cancelled);
  const std::uint64_t done = window.run()->seriesDone();
  EXPECT_LT(done, 100'000'000u);
  EXPECT_EQ(child<QProgressBar>("Progress")->value(), int(done));
  EXPECT_TRUE(child<QLabel>("Status")->text().startsWith("Cancelled after")) << child<QLabel>("Status")->text().toStdString();
  // What is kept is the run of the series done.
  const QString summary = folder.filePath("summary.txt");
  ASSERT_TRUE(window.saveSummary(summary));
  // The series kept must be the first ones without a gap: after 40000 series the file has to equal
  // that of rtsim-batch with --series 40000. The reactions are left out here, so both programs'
  // defaults must agree.
  EXPECT_EQ(contents(summary), batchOutput({"--series", QString::number(done)}));
}

TEST_F(ManySeries, AnErrorEndsTheRunWithTheErrorBox) {
  // Each value fits in a double, whose largest is about 1.8e308, and passes the reading. The
  // overflow arises only during the run, so this tests the run's error path and not the input's.
  window.setParameters(readBatchParameters({"5e307", "1e-300", "1", "3e-308", "1", "5"}).parameters);
  runToEnd(100000, 10);
  EXPECT_EQ(window.run()->state(), BatchJob::State::Failed);
  // Comparing the whole list also holds that the error is shown once, however many series were
  // still to come.
  EXPECT_EQ(boxes, std::vector<QString>{"Floating point overflow."});
  EXPECT_TRUE(child<QLabel>("Status")->text().startsWith("Stopped by an error")) << child<QLabel>("Status")->text().toStdString();
}

TEST_F(ManySeries, ABadSeedRunsNothing) {
  child<QLineEdit>("Seed")->setText("");
  QTest::mouseClick(child<QPushButton>("Run"), Qt::LeftButton);
  // Still null: the seed is refused before a run is made. The size is then asserted before
  // boxes[0] is read.
  EXPECT_EQ(window.run(), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith("The seed must be a whole number")) << boxes[0].toStdString();
}

TEST_F(ManySeries, ChartsExportAsPngPdfAndSvg) {
  runToEnd(1000, 10);
  // The first bytes that tell the formats apart. The escape \x89 ends before the P, which is no
  // hexadecimal digit.
  const std::pair<const char*, QByteArray> files[] = {
      {"charts.png", "\x89PNG"}, {"charts.pdf", "%PDF"}, {"charts.svg", "<?xml"}};
  for (const auto& [name, magic] : files) {
    // The format follows from the extension of the file name.
    ASSERT_TRUE(window.exportCharts(folder.filePath(name))) << name;
    EXPECT_TRUE(contents(folder.filePath(name)).startsWith(magic)) << name;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ManySeries, AFailedSaveShowsThePathAndTheReason) {
  runToEnd(100, 3);
  // The folder gone does not exist, so no file can be made in it.
  const QString missing = folder.filePath("gone/summary.txt");
  EXPECT_FALSE(window.saveSummary(missing));
  EXPECT_FALSE(window.saveReactionTimes(missing));
  // The extension picks a chart format. The box then names summary.txt.png, which still starts
  // with the path checked below.
  EXPECT_FALSE(window.exportCharts(missing + ".png"));
  ASSERT_EQ(boxes.size(), 3u);
  for (const QString& box : boxes)
    EXPECT_TRUE(box.startsWith("Could not save " + QDir::toNativeSeparators(missing))) << box.toStdString();
}

TEST_F(ManySeries, ACancelledSaveLeavesAnExistingFileAsItWas) {
  // Three million reaction times, so that the save is still writing when the timer fires after 50
  // ms.
  runToEnd(300000, 10);
  const QString kept = folder.filePath("reactions.csv");
  {
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  // Set before the save, because that call returns only when the save has ended; the timer fires
  // in the event loop that runs during it. The ASSERT inside leaves the lambda, not the test.
  QTimer::singleShot(50, &window, [this] {
    auto* dialog = window.findChild<QProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->cancel();
  });
  EXPECT_FALSE(window.saveReactionTimes(kept));
  EXPECT_EQ(contents(kept), "old");
  // The user cancelled it himself, so it returns false without an error box.
  EXPECT_TRUE(boxes.empty());
  // A partly written file under another name would show up in this list.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"reactions.csv"}) << "no file left behind";
}

TEST_F(ManySeries, AFailedSaveLeavesAnExistingFileAsItWas) {
  runToEnd(100, 3);
  // A folder that refuses new files: the old file stays as it was.
  const QString locked = folder.filePath("locked");
  ASSERT_TRUE(QDir().mkdir(locked));
  const QString kept = locked + "/reactions.csv";
  {
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  // Without the write right no file can be created in the folder, though files in it can still be
  // read.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
  // An administrator may write regardless of permissions, and then the save would not fail.
  if (QFileInfo(locked).isWritable()) GTEST_SKIP() << "running with rights that ignore permissions";
  EXPECT_FALSE(window.saveReactionTimes(kept));
  EXPECT_EQ(contents(kept), "old");
  EXPECT_EQ(boxes.size(), 1u);
  // The right to write is given back so that the temporary folder can be removed.
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A disk that fills up during the save (a limit on the size of the files the
// process writes): a message, and the existing file as it was, whether the
// reaction times or already the header find no room.
TEST_F(ManySeries, ASaveCutShortByAFullDiskFailsAndKeepsTheExistingFile) {
  runToEnd(100, 3);
  const QString kept = folder.filePath("many.csv");
  // Longer than either limit below and unlike a reaction-time file, so a file that was cut short
  // or replaced would be noticed.
  const QByteArray old(8192, 'o');
  {
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(old);
  }
  for (const rlim_t room : {rlim_t{4096}, rlim_t{10}}) {
    // Each round must bring exactly one box of its own.
    boxes.clear();
    {
      // The limit lasts for this inner scope only; the checks below run without it.
      const FileSizeLimit limit(room);
      ASSERT_TRUE(limit.active());
      EXPECT_FALSE(window.saveReactionTimes(kept)) << room;
    }
    EXPECT_EQ(contents(kept), old) << room;
    ASSERT_EQ(boxes.size(), 1u) << room;
    EXPECT_EQ(boxes[0], "Could not save " + QDir::toNativeSeparators(kept) + ": File too large");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"many.csv"}) << "no file left behind";
  }
}

TEST(ManySeriesOpen, BadParametersShowTheWindowsMessagesAndOpenNothing) {
  FakeView boxes;
  boxes.texts[Parameter::A] = "-1";
  boxes.texts[Parameter::c1] = "abc";
  ModelParameters stored;  // c1 never converted: still 0
  EXPECT_EQ(ManySeriesWindow::open(boxes, stored, nullptr), nullptr);
  // The order counts: A's range, then the text of c1 that is no number, then c1's range, which
  // fails on the 0 still stored.
  EXPECT_EQ(boxes.messages, (std::vector<std::string>{"A less then or equal to 0", "Ongeldige waarde: abc",
                                                      "C1 less then or equal to 0"}));
  EXPECT_EQ(boxes.focus, Parameter::c1);

  FakeView overflowing;
  // Too large for a double. It arrives as an error and not among the messages about values.
  overflowing.texts[Parameter::a1] = "1e400";
  EXPECT_EQ(ManySeriesWindow::open(overflowing, stored, nullptr), nullptr);
  EXPECT_EQ(overflowing.errors, std::vector<std::string>{"Floating point overflow."});
  // A null result alone would not show that a window was made and left open.
  for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_NE(widget->objectName(), "ManySeriesWindow");
}

TEST(ManySeriesOpen, OneWindowAtATimeTakesTheNewParameters) {
  // A screen larger than any size chosen here.
  setAvailableAreaForTests(QRect(0, 0, 4000, 3000));
  FakeView boxes;
  QWidget owner;
  ManySeriesWindow* first = ManySeriesWindow::open(boxes, ModelParameters{}, &owner);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  boxes.texts[Parameter::y0] = "0";
  // The same pointer: the open window is reused and takes the parameters now in the view. A y0 of
  // 0 is allowed, so no message comes.
  EXPECT_EQ(ManySeriesWindow::open(boxes, ModelParameters{}, &owner), first);
  EXPECT_EQ(first->parameters().y0, 0);
  EXPECT_TRUE(boxes.messages.empty());

  // Its size is remembered for the next one.
  const QSize chosen = first->minimumSizeHint() + QSize(40, 30);
  first->resize(chosen);
  first->close();
  // Closing deletes the window only later, in the event loop. Opening again before that could hand
  // back the old window instead of making a second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first == nullptr || !owner.findChild<ManySeriesWindow*>(); }));
  ManySeriesWindow* second = ManySeriesWindow::open(boxes, ModelParameters{}, &owner);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->size(), chosen);
  second->close();
  // An empty rectangle ends the override, which would otherwise reach into later tests.
  setAvailableAreaForTests(QRect());
}

// On a small screen the window opens within it, its buttons inside the
// window, the charts giving way.
TEST(ManySeriesOpen, TheWindowFitsASmallScreen) {
  setAvailableAreaForTests(QRect(0, 0, 640, 480));
  FakeView boxes;
  QWidget owner;
  ManySeriesWindow* window = ManySeriesWindow::open(boxes, ModelParameters{}, &owner);
  ASSERT_NE(window, nullptr);
  // The window has its size by now, so the override can end before the checks.
  setAvailableAreaForTests(QRect());
  EXPECT_LE(window->width(), 640);
  EXPECT_LE(window->height(), 480);
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    // A button's position is relative to its own parent widget, so it is mapped to the window's
    // coordinates before the comparison.
    const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
    EXPECT_TRUE(window->rect().contains(place)) << button->objectName().toStdString() << " outside the window";
  }
  window->close();
}

TEST(ManySeriesOpen, ClosingTheWindowDuringARunCancelsIt) {
  FakeView boxes;
  QWidget owner;
  // A QPointer becomes null when its object is deleted, which lets the last line wait for the
  // deletion without touching freed memory.
  QPointer<ManySeriesWindow> window = ManySeriesWindow::open(boxes, ModelParameters{}, &owner);
  ASSERT_TRUE(window);
  // Enough series that the run is still going when the window closes.
  window->findChild<QSpinBox*>("Series")->setValue(100'000'000);
  window->startRun();
  ASSERT_TRUE(window->isRunning());
  window->close();
  // Deleted once the event loop runs, its run cancelled and joined.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
}

}  // namespace
