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
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qt_print.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/screen_fit.h"
#include "ui/screen_number.h"

namespace {

constexpr std::uint64_t kSeed = 20261214;

QByteArray contents(const QString& path) {
  // A value-returning function cannot use ASSERT, so a file that does not open is reported and an
  // empty array comes back.
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

void write(const QString& path, const QByteArray& bytes) {
  // ASSERT leaves only this helper, not the test that called it; the test goes on and fails later
  // for want of the file.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray run(const char* program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // The wait is long because simulations and fits run in the child process. A non-zero exit code
  // fails the test and shows what the program wrote to its error stream.
  EXPECT_TRUE(process.waitForFinished(120000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput();
}

// Two participants' simulated series, with a participant column in front.
QByteArray twoParticipants(int series, int reactions) {
  QByteArray csv = "participant,series,reaction,rt\n";
  for (int p = 1; p <= 2; ++p) {
    // The participant's number is also the seed, so the two data sets differ from each other but
    // are the same on every run.
    const QByteArray batch = run(RTSIM_BATCH_PATH, {"--series", QString::number(series), "--reactions",
                                                    QString::number(reactions), "--format", "csv", "--seed",
                                                    QString::number(p)});
    // mid(1) skips the header that the batch program prints, since the joined file has its own.
    // The newline at the end leaves an empty last piece, which must not become a row. A line
    // "1,1,5.2" of the first participant becomes "p1,1,1,5.2".
    for (const QByteArray& line : batch.split('\n').mid(1))
      if (!line.isEmpty()) csv += "p" + QByteArray::number(p) + "," + line + "\n";
  }
  return csv;
}

// Answers the next modal dialog of type T once it is shown.
template <class T, class F>
void answerNextDialog(F answer) {
  // A modal dialog blocks its caller in an event loop of its own, so the answer has to be queued
  // before the dialog is opened. The timer then fires inside that loop, when the dialog is the
  // active modal widget.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(*dialog);
  });
}

// `csv` (rtsim-batch's series,reaction,rt) with `t0` added to every time.
QByteArray shifted(const QByteArray& csv, double t0) {
  QByteArray out;
  for (const QByteArray& line : csv.split('\n')) {
    if (line.isEmpty()) continue;
    const QList<QByteArray> cells = line.split(',');
    bool number = false;
    const double rt = cells.last().toDouble(&number);
    out += number ? cells.mid(0, cells.size() - 1).join(',') + ',' + QByteArray::number(rt + t0, 'g', 17) : line;
    out += '\n';
  }
  return out;
}

// The statistic of the largest |z|, which the sentence under the tables names.
const StatisticMisfit& worstOf(const FitResult& result) {
  const StatisticMisfit* worst = &result.misfit.front();
  for (const StatisticMisfit& m : result.misfit)
    if (std::fabs(m.z) > std::fabs(worst->z)) worst = &m;
  return *worst;
}

// The misfit table shows every statistic of the result, in its order.
void expectMisfitShown(const QTableWidget& table, const FitResult& result) {
  ASSERT_FALSE(result.misfit.empty());
  ASSERT_EQ(table.rowCount(), static_cast<int>(result.misfit.size()));
  for (int row = 0; row < table.rowCount(); ++row) {
    const StatisticMisfit& m = result.misfit[static_cast<std::size_t>(row)];
    const QString expected[] = {QString::fromStdString(m.name), screenNumber(m.observed, 6), screenNumber(m.model, 6),
                                screenNumber(m.se, 6), screenNumber(m.z, 6)};
    for (int column = 0; column < 5; ++column)
      EXPECT_EQ(table.item(row, column)->text(), expected[column]) << m.name << " " << column;
  }
}

class FitWindowTest : public ::testing::Test {
 protected:
  FitWindowTest() {
    data = folder.filePath("two.csv");
    write(data, twoParticipants(5, 20));
    // Without an answerer a message box would wait for a user. Return presses its default button,
    // and the text is noted first so that tests can count and read the boxes.
    window.setBoxAnswerer([this](QMessageBox& box) {
      boxes.push_back(box.text());
      QTest::keyClick(&box, Qt::Key_Return);
    });
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  template <class T>
  T* child(const char* name) {
    // Widgets are found by object name, so renaming one in the window breaks the tests here. The
    // expectation prints the name that was not found before the caller uses the pointer.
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFitting(); }, 120000));
  }

  // Members are destroyed in reverse order, so the window goes before used, which its callback
  // fills, and before the folder that holds its data file.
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
  // The means chart has one point for each reaction number, 20 here, however many series there
  // are.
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
    // A refused file must not disturb the data already open, so the counts are still those of the
    // first file.
    EXPECT_EQ(child<QLabel>("Counts")->text(), "5 series, 100 reaction times");
  }
  // A file that is no table: a box of a line or two, not of 200 KB.
  const QString wide = folder.filePath("wide.csv");
  write(wide, QByteArray(200000, 'x') + "\n5\n");
  boxes.clear();
  EXPECT_FALSE(window.openDataFile(wide));
  ASSERT_EQ(boxes.size(), 1u);
  // Here wide.size() is the length of the path, not of the file. The message may be the path plus
  // 200 characters, which leaves no room for quoting the header of 200,000.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return used.size() == 1u; }, 60000));
  EXPECT_EQ(used[0].c1, window.result()->parameters.c1);

  auto* table = child<QTableWidget>("Results");
  EXPECT_EQ(table->rowCount(), static_cast<int>(window.result()->quantities.size()));
  EXPECT_EQ(table->item(2, 4)->text(), "fixed");
  for (int row = 0; row < table->rowCount(); ++row) {
    const FitQuantity& q = window.result()->quantities[static_cast<std::size_t>(row)];
    EXPECT_EQ(table->item(row, 0)->toolTip(), QString::fromStdString(q.weak ? q.why : std::string()));
  }
  // No observation: no sigma or pc rows, the quantiles' title as ever.
  for (int row = 0; row < table->rowCount(); ++row)
    for (const char* name : {"sigma", "pc"}) EXPECT_NE(table->item(row, 0)->text(), name);
  EXPECT_EQ(static_cast<QCPTextElement*>(window.quantileChart()->plotLayout()->element(0, 0))->text(), "Quantiles");
  expectMisfitShown(*child<QTableWidget>("Misfit"), *window.result());
  // rtsim-fit's sentence, naming the statistic of the largest |z|.
  const QString test = child<QLabel>("Test")->text();
  const StatisticMisfit& worst = worstOf(*window.result());
  const QString where = QStringLiteral("%1: observed %2, model %3 (z = %4).")
                            .arg(QString::fromStdString(worst.name), screenNumber(worst.observed, 4),
                                 screenNumber(worst.model, 4), screenNumber(worst.z, 3));
  const double p = window.result()->p;
  EXPECT_TRUE(test.startsWith(QStringLiteral("J = %1, df = %2, p = %3: ")
                                  .arg(screenNumber(window.result()->J, 6))
                                  .arg(window.result()->df)
                                  .arg(screenNumber(p, 6))))
      << test.toStdString();
  EXPECT_TRUE(test.endsWith((p < 0.05 ? QStringLiteral("the data differ from the model at p = %1, most in the ")
                                      : QStringLiteral("the data do not differ from the model at the 5 % level (p = "
                                                       "%1); the largest difference is in the "))
                                .arg(screenNumber(p, 2)) +
                            where))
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
  EXPECT_EQ(child<QTableWidget>("Misfit")->rowCount(), 0);
}

// Noise, contaminants and a known t0 reach the fit as rtsim-fit's --free
// sigma,pc and --t0 do: the same numbers, sigma and pc rows after y0, the
// misfit of the blurred statistics, and the contaminants' share on the
// quantile chart.
TEST_F(FitWindowTest, NoiseContaminantsAndT0FitAsRtsimFitsOptions) {
  ASSERT_TRUE(window.openDataFile(data));
  child<QCheckBox>("FreeSigma")->setChecked(true);
  child<QCheckBox>("FreePc")->setChecked(true);
  child<QLineEdit>("T0")->setText("0.5");
  fit(1);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_TRUE(boxes.empty());

  const QByteArray expected = run(RTSIM_FIT_PATH, {data, "--seed", QString::number(kSeed), "--bootstrap", "0",
                                                   "--free", "sigma,pc", "--t0", "0.5", "--format", "csv", "--shard",
                                                   "2/2", "--header"});
  const QString saved = folder.filePath("results.csv");
  ASSERT_TRUE(window.saveResults(saved));
  EXPECT_EQ(contents(saved), expected);

  const FitResult& result = *window.result();
  auto* table = child<QTableWidget>("Results");
  ASSERT_EQ(table->rowCount(), static_cast<int>(result.quantities.size()));
  EXPECT_EQ(table->item(6, 0)->text(), "sigma");
  EXPECT_EQ(table->item(6, 1)->text(), screenNumber(result.observation.sigma, 6));
  EXPECT_EQ(table->item(7, 0)->text(), "pc");
  EXPECT_EQ(table->item(7, 1)->text(), screenNumber(result.observation.pc, 6));
  expectMisfitShown(*child<QTableWidget>("Misfit"), result);
  EXPECT_TRUE(child<QLabel>("Test")->text().contains(" " + QString::fromStdString(worstOf(result).name) + ": observed "))
      << child<QLabel>("Test")->text().toStdString();
  EXPECT_EQ(static_cast<QCPTextElement*>(window.quantileChart()->plotLayout()->element(0, 0))->text(),
            QStringLiteral("Quantiles (contaminants %1 %)").arg(screenNumber(100 * result.observation.pc, 2)));
  // The fitted model's times come with t0 again, where the data are.
  const QCPGraph* quantiles = window.quantileChart()->graph(1);
  ASSERT_EQ(quantiles->dataCount(), 99);
  EXPECT_NEAR(quantiles->data()->at(49)->value, quantiles->data()->at(49)->key, 0.1 * quantiles->data()->at(49)->key);

  // Another participant: the title without a fit.
  child<QComboBox>("Participant")->setCurrentIndex(0);
  EXPECT_EQ(static_cast<QCPTextElement*>(window.quantileChart()->plotLayout()->element(0, 0))->text(), "Quantiles");
}

// Data shifted by t0 (2.5, written in a German user's locale): without t0 A
// takes the shift, with it A is the estimate of the unshifted data, and the
// model's lines (ExpectedRT(N), the fitted quantiles) lie on the data as
// observed, t0 included. Tolerances: a tenth of t0 for A, a fifth of t0 for
// the lines, whose figures would lie t0 below the data without it.
TEST_F(FitWindowTest, AKnownT0IsTakenOffAAndKeptOnTheModelsLines) {
  struct German {
    German() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~German() { QLocale::setDefault(QLocale::c()); }
  } german;
  constexpr double kT0 = 2.5;
  const QByteArray batch = run(RTSIM_BATCH_PATH, {"--series", "5", "--reactions", "20", "--format", "csv", "--seed", "1"});
  const QString plain = folder.filePath("plain.csv");
  const QString late = folder.filePath("late.csv");
  write(plain, batch);
  write(late, shifted(batch, kT0));

  ASSERT_TRUE(window.openDataFile(plain));
  fit(0);
  ASSERT_TRUE(window.result().has_value());
  const double plainA = window.result()->parameters.A;
  ASSERT_TRUE(window.openDataFile(late));
  fit(0);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_NEAR(window.result()->parameters.A - plainA, kT0, 0.1 * kT0);

  child<QLineEdit>("T0")->setText("2,5");
  fit(0);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(window.result()->observation.t0, kT0);
  EXPECT_NEAR(window.result()->parameters.A, plainA, 0.1 * kT0);
  const auto average = [](const QCPGraph* graph) {
    double sum = 0;
    for (int i = 0; i < graph->dataCount(); ++i) sum += graph->data()->at(i)->value;
    return sum / graph->dataCount();
  };
  EXPECT_NEAR(average(window.meansChart()->graph(3)), average(window.meansChart()->graph(2)), 0.2 * kT0);
  // On average over the 99 quantiles: 100 times leave a tail quantile a
  // few tenths off.
  const QCPGraph* quantiles = window.quantileChart()->graph(1);
  double apart = 0;
  for (int i = 0; i < quantiles->dataCount(); ++i) apart += quantiles->data()->at(i)->value - quantiles->data()->at(i)->key;
  EXPECT_NEAR(apart / quantiles->dataCount(), 0, 0.2 * kT0);
  EXPECT_EQ(static_cast<QCPTextElement*>(window.quantileChart()->plotLayout()->element(0, 0))->text(), "Quantiles");
}

// "Likelihood" fits as rtsim-fit --method likelihood (with t0 too), takes
// no bootstrap, and shows logLik, AIC and BIC in place of J and the misfit.
TEST_F(FitWindowTest, TheLikelihoodMethodFitsAsRtsimFitsAndShowsItsInformationCriteria) {
  ASSERT_TRUE(window.openDataFile(data));
  auto* method = child<QComboBox>("Method");
  ASSERT_EQ(method->count(), 3);
  EXPECT_EQ(method->currentText(), "Moments");
  EXPECT_TRUE(child<QSpinBox>("Bootstrap")->isEnabled());
  method->setCurrentIndex(1);
  EXPECT_EQ(method->currentText(), "Likelihood");
  EXPECT_FALSE(child<QSpinBox>("Bootstrap")->isEnabled());
  child<QLineEdit>("T0")->setText("0.5");
  fit(1);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_TRUE(boxes.empty());

  const QByteArray expected = run(RTSIM_FIT_PATH, {data, "--seed", QString::number(kSeed), "--method", "likelihood",
                                                   "--t0", "0.5", "--format", "csv", "--shard", "2/2", "--header"});
  const QString saved = folder.filePath("results.csv");
  ASSERT_TRUE(window.saveResults(saved));
  EXPECT_EQ(contents(saved), expected);

  const FitResult& result = *window.result();
  EXPECT_EQ(child<QLabel>("Test")->text(),
            QStringLiteral("logLik = %1, AIC = %2, BIC = %3: of fits of the same data, the lower AIC or BIC is the "
                           "better.")
                .arg(screenNumber(result.logLikelihood, 6), screenNumber(result.aic, 6), screenNumber(result.bic, 6)));
  EXPECT_FALSE(child<QTableWidget>("Misfit")->isVisibleTo(&window));
  EXPECT_EQ(child<QTableWidget>("Results")->rowCount(), static_cast<int>(result.quantities.size()));
  EXPECT_EQ(window.meansChart()->graph(3)->dataCount(), 20);
  EXPECT_EQ(window.quantileChart()->graph(1)->dataCount(), 99);

  // With bootstrap intervals: rtsim-fit --intervals bootstrap's numbers.
  method->setCurrentIndex(2);
  EXPECT_TRUE(child<QSpinBox>("Bootstrap")->isEnabled());
  fit(1, 4);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_EQ(window.result()->bootstrap, 4u);
  ASSERT_TRUE(window.saveResults(saved));
  EXPECT_EQ(contents(saved), run(RTSIM_FIT_PATH, {data, "--seed", QString::number(kSeed), "--method", "likelihood",
                                                  "--intervals", "bootstrap", "--bootstrap", "4", "--t0", "0.5",
                                                  "--format", "csv", "--shard", "2/2", "--header"}));

  // Back to the moments: the bootstrap again, and the misfit after a fit.
  method->setCurrentIndex(0);
  EXPECT_TRUE(child<QSpinBox>("Bootstrap")->isEnabled());
  fit(1);
  ASSERT_TRUE(window.result().has_value());
  EXPECT_TRUE(child<QTableWidget>("Misfit")->isVisibleTo(&window));
  EXPECT_TRUE(child<QLabel>("Test")->text().startsWith("J = "));
}

// A t0 that is no number, or one the observation's rule refuses: a box
// naming t0 and the text, the focus on the box, no fit.
TEST_F(FitWindowTest, ABadT0IsRefusedWithItsBox) {
  ASSERT_TRUE(window.openDataFile(data));
  const struct {
    const char* text;
    QString message;
  } cases[] = {
      {"soon", "The value of t0 is not a number: soon"},
      {"-1", "t0 = -1: the non-decision time must be a finite number 0 or more"},
      {"1e999999", "The value of t0 is not a number: 1e999999"},
  };
  for (const auto& c : cases) {
    boxes.clear();
    child<QLineEdit>("T0")->setText(c.text);
    child<QPushButton>("Fit")->setFocus();
    QTest::mouseClick(child<QPushButton>("Fit"), Qt::LeftButton);
    EXPECT_FALSE(window.isFitting()) << c.text;
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0], c.message);
    EXPECT_EQ(window.focusWidget(), child<QLineEdit>("T0")) << c.text;
  }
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFitting(); }, 120000));
}

// After a fit, another participant or file shows as in a window that never
// fitted: the charts' ranges, the progress, the status and the table.
TEST_F(FitWindowTest, SwitchingParticipantOrFileLeavesNothingOfTheLastFit) {
  const QString one = folder.filePath("one.csv");
  write(one, run(RTSIM_BATCH_PATH, {"--series", "4", "--reactions", "40", "--format", "csv", "--seed", "9"}));
  // The reference window goes through the same files and participants but never fits, so expected
  // ranges need not be written down as numbers.
  FitWindow fresh({});
  fresh.show();
  // isVisibleTo tells whether the chooser would show with its window, whatever the state of the
  // window itself.
  EXPECT_FALSE(window.findChild<QComboBox*>("Participant")->isVisibleTo(&window)) << "a chooser before data";
  auto expectAsFresh = [&](const char* when) {
    for (auto [chart, freshChart] : {std::pair{window.meansChart(), fresh.meansChart()},
                                     {window.histogramChart(), fresh.histogramChart()},
                                     {window.quantileChart(), fresh.quantileChart()}}) {
      for (auto [axis, freshAxis] : {std::pair{chart->xAxis, freshChart->xAxis}, {chart->yAxis, freshChart->yAxis}}) {
        // The tolerance scales with the axis: a range of 20 allows a difference of 2e-8. The lower
        // and upper ends are held to the same bound.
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
  // The fit is made on the participant that is about to be left. The switch then has to remove its
  // curves, progress and table, and the window must look like the fresh one at the second
  // participant.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFitting(); }, 120000));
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
  // With a0 free this fit does start, as the helper asserts, and is then refused with a box and no
  // result. The text "one" further down is caught earlier, before isFitting becomes true.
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

  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isReading(); }, 60000));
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isReading(); }, 60000));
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFitting(); }, 120000));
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
    // No box is expected in these tests, so one that appears is a failure, and its text is
    // reported.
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
    // Without this second look a fast machine could finish before the cancel or the close, and the
    // tests would pass without having interrupted anything.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFitting(); }, 120000));
  std::printf("cancelled in %lld ms\n", static_cast<long long>(clock.elapsed()));
  EXPECT_EQ(window.findChild<QLabel*>("Status")->text(), "Cancelled.");
}

TEST_F(LongReactions, ClosingTheWindowDoesNotWaitForTheFit) {
  // The window is allocated with new because closing it deletes it. The QPointer turns null at
  // that moment, which is how the test can see it.
  QPointer<FitWindow> window = new FitWindow({});
  window->show();
  startSlowFit(*window);
  QElapsedTimer clock;
  clock.start();
  window->close();
  // Deletion is posted as an event, and no event loop is running here to deliver it, so it is sent
  // by hand.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isFitting(); }, 120000));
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
    // The observation's check boxes: their mnemonic checks them.
    for (const auto& [name, letter] : {std::pair{"FreeSigma", Qt::Key_G}, {"FreePc", Qt::Key_T}}) {
      auto* check = window->findChild<QCheckBox*>(name);
      ASSERT_FALSE(check->isChecked()) << name;
      QTest::keyClick(window, letter, Qt::AltModifier);
      EXPECT_TRUE(check->hasFocus()) << name;
      ASSERT_TRUE(QTest::qWaitFor([&] { return check->isChecked(); })) << name;  // a moment later, as a press shows it
    }
    QTest::keyClick(window->findChild<QLineEdit*>("Seed"), key.key(), key.keyboardModifiers());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << QKeySequence(key).toString().toStdString();
    delete window.data();
  }
}

// The letter after the '&' of a caption, if any.
std::optional<QChar> mnemonicOf(const QString& caption) {
  for (qsizetype at = caption.indexOf('&'); at >= 0 && at + 1 < caption.size(); at = caption.indexOf('&', at + 2))
    if (caption.at(at + 1) != '&') return caption.at(at + 1).toUpper();
  return std::nullopt;
}

// Every button, check box, labelled box and page (on a small screen, where
// the charts have a page of their own) has a mnemonic of its own.
TEST(FitWindowByKeyboard, NoTwoControlsShareAMnemonic) {
  setAvailableAreaForTests(QRect(0, 0, 640, 480));
  FitWindow window({});
  window.show();
  std::vector<std::pair<QChar, QString>> letters;
  const auto add = [&letters](const QString& caption) {
    const std::optional<QChar> letter = mnemonicOf(caption);
    ASSERT_TRUE(letter.has_value()) << caption.toStdString() << " has no mnemonic";
    for (const auto& [other, otherCaption] : letters)
      EXPECT_NE(other, *letter) << caption.toStdString() << " and " << otherCaption.toStdString();
    letters.emplace_back(*letter, caption);
  };
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
    if (qobject_cast<const QPushButton*>(button) || qobject_cast<const QCheckBox*>(button)) add(button->text());
  for (const QLabel* label : window.findChildren<QLabel*>())
    if (label->buddy()) add(label->text());
  const QTabBar* tabs = window.findChild<QTabWidget*>("Pages")->tabBar();
  ASSERT_EQ(tabs->count(), 2);
  for (int tab = 0; tab < tabs->count(); ++tab) add(tabs->tabText(tab));
  setAvailableAreaForTests(QRect());
}

// A German user: counts too are written as every number on screen, without
// group separators.
TEST(FitWindowInGerman, CountsHaveNoGroupSeparators) {
  // The destructor puts the C locale back even if an assertion leaves the test early, so later
  // tests are not read in German. It is declared before the window, which therefore lives wholly
  // under the German locale.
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
  // 20 series of 100 make 2000, the smallest kind of count where German grouping would show, as
  // "2.000".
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isFitting(); }, 120000));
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
  // The area is set before the window is built, since the window fits itself to it. The empty
  // rectangle at the end takes the setting away again for later tests.
  setAvailableAreaForTests(area);
  FitWindow window([](const ModelParameters&) {});
  window.show();
  EXPECT_LE(window.width(), area.width());
  EXPECT_LE(window.height(), area.height());
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    // A button's position is relative to its parent, so it is mapped to the window before asking
    // whether the window contains it.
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
    // Of the two widths, 640 counts as narrow and 1366 as wide; the 1000 only tells them apart and
    // is not the window's own limit.
    const bool narrow = area.width() < 1000;
    EXPECT_EQ(pages->isVisible(), narrow) << area.width();
    // The charts are on the second page, and a page gets its final size only once it is shown and
    // the events have been handled.
    if (narrow) pages->setCurrentIndex(1);
    QCoreApplication::processEvents();
    for (QCustomPlot* chart : {window.meansChart(), window.histogramChart(), window.quantileChart()}) {
      EXPECT_GE(chart->height(), 190) << area.width() << " " << chart->objectName().toStdString();
      // On the narrow screen a chart must be at least 640 - 60 = 580 wide, nearly the whole
      // window; beside the controls 420 is enough.
      EXPECT_GE(chart->width(), narrow ? area.width() - 60 : 420) << area.width() << " " << chart->objectName().toStdString();
    }
  }
  setAvailableAreaForTests(QRect());
}

TEST(ShortestNumberText, ReadsBackAsTheSameDouble) {
  for (const double x : {1.0, 0.1, 1.0 / 3, 5.002846388100417, 1e-7, 123456789.0}) {
    const QString text = shortestNumberText(x);
    // Only 123456789 is large enough to be grouped, so the check for separators matters for that
    // value alone.
    EXPECT_FALSE(text.contains(QLocale().groupSeparator()) && x >= 1000) << text.toStdString();
    bool ok = false;
    // The comparison is exact on purpose: a text one digit too short would give a neighbouring
    // double.
    EXPECT_EQ(QLocale().toDouble(text, &ok), x) << text.toStdString();
    EXPECT_TRUE(ok);
  }
}

}  // namespace
