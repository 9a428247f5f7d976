// The main window as a tool people keep: its menus, saving and exporting,
// copying the charts, the seed, help, tool tips and accessible names.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "model/log_format.h"
#include "qt_print.h"
#include "ui/charts.h"
#include "ui/fit_window.h"
#include "ui/log_box.h"
#include "ui/main_menu.h"
#include "ui/main_window.h"
#include "ui/many_series_window.h"
#include "ui/seed_dialog.h"

namespace {

// Shared by the fixture's window, its twins and the rtsim-batch runs. Equal draws are what lets
// the tests compare them number for number.
constexpr std::uint64_t kSeed = 20261214;

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison
// tells a file that was not written from one that is empty.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Splits at plain commas, with no quoting rules, which is enough for number cells and simple
// headings. Empty lines are dropped but empty cells are kept, so a start line of the inhibition
// path still has its nine columns.
std::vector<QStringList> csvRows(const QString& path) {
  std::vector<QStringList> rows;
  const QString text = QString::fromUtf8(contents(path));
  EXPECT_TRUE(text.endsWith('\n'));
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) rows.push_back(line.split(','));
  return rows;
}

// A number as the CSV writes it, read back exactly.
double number(const QString& text) {
  // The string must outlive the check below, because `end` points into it. An empty text would
  // pass as 0, since `end` then already stands on the closing zero byte; a caller whose cells may
  // be empty has to test for that first.
  const std::string s = text.toStdString();
  char* end = nullptr;
  const double value = std::strtod(s.c_str(), &end);
  EXPECT_EQ(*end, '\0') << s;
  return value;
}

// Answers the next modal dialog of type T once it is shown.
template <class T, class F>
void answerNextDialog(F answer) {
  // This must be called before the action that opens the dialog: a modal dialog holds up its
  // caller, and the zero timer fires from the dialog's own event loop. `answer` is captured by
  // value because this function has returned by then.
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(*dialog);
  });
}

// What a message box showed, copied so that a test can look at it after the box has closed.
struct Box {
  QString text;
  QMessageBox::Icon icon;
};

// Each test gets a shown and active window with a known seed and an empty folder of its own.
// Message boxes and file dialogs are answered by callbacks, which also record them in `boxes` and
// `dialogCaptions`; a test runs its actions first and then checks these records, the files and the
// window's state.
class WindowTools : public ::testing::Test {
 protected:
  WindowTools() {
    window.setBoxAnswerer([this](QMessageBox& box) {
      // Recorded before the key press, while the box is still open. Return then presses the
      // default button, so no test hangs in a message box.
      boxes.push_back({box.text(), box.icon()});
      QTest::keyClick(&box, Qt::Key_Return);
    });
    window.show();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which GoogleTest
    // does not allow in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Several tests send keys to the focus widget or use shortcuts such as Ctrl+M, and these need
    // the window to be the active one.
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The next file dialog is answered with `name` in the test's folder, or
  // cancelled when `name` is empty; `more` is done just before the answer.
  // Existing files are replaced without asking.
  void chooseFile(const QString& name, const std::function<void(QFileDialog&)>& more = {}) {
    // The lambda runs later, when a dialog opens, so it holds its own copies of `name` and `more`.
    // It stays in place for every later dialog until the next call: one chooseFile("") cancels
    // four dialogs in a row.
    window.setFileAnswerer([this, name, more](QFileDialog& dialog) {
      // Noted before the answer, so cancelled dialogs count as well.
      dialogCaptions.push_back(dialog.windowTitle());
      if (name.isEmpty()) return dialog.reject();
      // Without this, accepting the name of an existing file would open a further question that
      // nobody here answers.
      dialog.setOption(QFileDialog::DontConfirmOverwrite);
      dialog.selectFile(folder.filePath(name));
      // The name is already chosen at this point, so `more` can change the disk or the dialog's
      // boxes between the choice and the answer.
      if (more) more(dialog);
      // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
      // the file dialog's own version still runs, with its handling of the chosen name.
      static_cast<QDialog&>(dialog).accept();
    });
  }

  // Clicks the real button, so the boxes are read and checked as for a user. One click runs one
  // reaction.
  void start() { QTest::mouseClick(window.findChild<QPushButton*>("ButtonBegin"), Qt::LeftButton); }
  QString logText() { return window.findChild<LogBox*>("MemoData")->toPlainText(); }

  TForm1 window{nullptr, kSeed};
  QTemporaryDir folder;
  std::vector<Box> boxes;
  std::vector<QString> dialogCaptions;
};

TEST_F(WindowTools, TheMenuBarSitsAboveTheControlsWhichKeepTheirPlaces) {
  QMenuBar* bar = window.menuBar();
  ASSERT_NE(bar, nullptr);
  QStringList titles;
  for (QAction* menu : bar->actions()) titles << menu->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&Simulation", "&Help"}));
  // Places are relative to the client area, which begins below the menu bar.
  QWidget* start = window.findChild<QPushButton*>("ButtonBegin");
  QWidget* client = window.scrollArea()->widget();
  EXPECT_EQ(start->geometry(), QRect(236, 424, 129, 25));
  // QRect::bottom() is the last row inside the bar, top + height - 1, so the first free row is one
  // further down.
  EXPECT_GE(client->mapTo(&window, QPoint(0, 0)).y(), bar->geometry().bottom() + 1);
  EXPECT_EQ(window.windowTitle(), "Form1");
}

TEST_F(WindowTools, SimulationMenuActionsRunTheButtonsHandlers) {
  // The same seed, once with the buttons and once with the menu, also for a
  // Start whose parameters fail their check.
  TForm1 buttons(nullptr, kSeed);
  // Answered without being recorded: `boxes` must hold only the messages of the window driven by
  // the menu.
  buttons.setBoxAnswerer([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
  auto press = [&buttons](const char* name) { QTest::mouseClick(buttons.findChild<QPushButton*>(name), Qt::LeftButton); };
  for (TForm1* w : {&window, &buttons}) w->findChild<QLineEdit*>("EditAcrit")->setText("3");

  // Two reactions on each side. The second also shows that the menu moves the random draws on just
  // as the button does, since the points and the whole log are compared.
  window.menu().startReaction->trigger();
  window.menu().startReaction->trigger();
  press("ButtonBegin");
  press("ButtonBegin");
  EXPECT_EQ(window.charts().points(Series::ReactionTimes), buttons.charts().points(Series::ReactionTimes));
  EXPECT_EQ(window.charts().points(Series::ReactionTimes).size(), 2u);
  EXPECT_EQ(logText(), buttons.findChild<LogBox*>("MemoData")->toPlainText());

  window.menu().newSeries->trigger();
  press("BitBtn1");
  EXPECT_TRUE(window.charts().points(Series::ReactionTimes).empty());
  // Reactions are numbered from 1 within a series, so an empty series waits for number 1.
  EXPECT_EQ(window.state().series.ReactionNumber, 1);

  // A value that fails its check gives exactly one message, and the focus goes to the box at
  // fault.
  window.findChild<QLineEdit*>("EditC0")->setText("-1");
  window.menu().startReaction->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "C0 less then or equal to 0");
  ASSERT_NE(window.focusWidget(), nullptr);
  EXPECT_EQ(window.focusWidget()->objectName(), "EditC0");
}

// The letter a caption underlines for Alt (or, in an open menu, alone): the
// character after its single '&'; none where there is no '&', or more than one.
std::optional<QChar> mnemonic(const QString& caption) {
  // "&File" gives 'f'. In "Save && &Close" the double sign is a literal one and is removed first,
  // leaving one '&' and the letter 'c'. Lower case makes "&Seed" and "&save" count as the same
  // key.
  QString text = caption;
  text.replace("&&", "");
  if (text.count('&') != 1 || text.endsWith('&')) return std::nullopt;
  return text.at(text.indexOf('&') + 1).toLower();
}

// Every item of every menu and every button of every window and dialog has a
// mnemonic, none shared with another item of the same menu or another button
// or menu title of the same window.
TEST_F(WindowTools, EveryMenuItemAndButtonHasAMnemonicOfItsOwn) {
  std::vector<std::pair<QString, QStringList>> groups;  // where the keys are pressed, the captions
  // Each menu is a group of its own, since its letters count only while it is open. Text after a
  // tab is the shortcut shown at the right and is no part of the caption.
  const auto addMenu = [&groups](const QString& name, const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions())
      if (!action->isSeparator()) captions << action->text().section('\t', 0, 0);
    groups.emplace_back(name, captions);
  };
  // Menu titles and buttons share one group, because both answer to Alt and a letter in the same
  // window.
  const auto addWindow = [&groups, &addMenu](const QString& name, const QWidget* top) {
    QStringList captions;
    if (const auto* bar = top->findChild<QMenuBar*>()) {
      for (const QAction* action : bar->actions()) {
        captions << action->text();
        addMenu(name + " " + action->text(), action->menu());
      }
    }
    // findChildren also goes down into dialogs owned by this window; comparing window() leaves
    // their buttons to their own group. Buttons without text have no caption to underline.
    for (const QAbstractButton* button : top->findChildren<QAbstractButton*>())
      if (button->window() == top && !button->text().isEmpty()) captions << button->text();
    groups.emplace_back(name, captions);
  };

  addWindow("main window", &window);
  auto* log = window.findChild<LogBox*>("MemoData");
  log->setFocus();
  QTest::keyClicks(log, "x");
  // The caller owns the menu that createStandardContextMenu() returns.
  std::unique_ptr<QMenu> logMenu(log->createStandardContextMenu());
  addMenu("log box", logMenu.get());
  QTest::keyClick(&window, Qt::Key_M, Qt::ControlModifier);
  ASSERT_NE(window.findChild<ManySeriesWindow*>(), nullptr);
  addWindow("many series", window.findChild<ManySeriesWindow*>());
  const FitWindow* fit = FitWindow::open(&window, {});
  // The label loop that follows adds to groups.back(), so no other group may be added between this
  // call and the loop.
  addWindow("fit to data", fit);
  // There the labels that name a box give it its mnemonic, with the buttons'.
  for (const QLabel* label : fit->findChildren<QLabel*>())
    if (label->buddy()) groups.back().second << label->text();
  SeedDialog seed(1, &window);
  addWindow("seed", &seed);
  window.menu().theModel->trigger();
  ASSERT_NE(window.findChild<QDialog*>("ModelHelp"), nullptr);
  addWindow("the model", window.findChild<QDialog*>("ModelHelp"));
  answerNextDialog<QMessageBox>([&addWindow](QMessageBox& box) {
    addWindow("about", &box);
    box.accept();
  });
  window.menu().about->trigger();
  // Takes the place of the fixture's answerer, so the message box adds its buttons to the groups
  // instead of being recorded. The 0 for C0 is there to make Start show such a box.
  window.setBoxAnswerer([&addWindow](QMessageBox& box) {
    addWindow("message", &box);
    box.accept();
  });
  window.findChild<QLineEdit*>("EditC0")->setText("0");
  start();
  // Five groups come from the main window and its four menus, one from the log box, and six from
  // many series, fit, seed, model, about and message. A dialog that never appeared would make the
  // count too small, so the loop below cannot pass for lack of captions.
  ASSERT_EQ(groups.size(), 12u) << "the four menus, the log box's and seven windows and dialogs";

  for (const auto& [name, captions] : groups) {
    QString letters;
    for (const QString& caption : captions) {
      const std::optional<QChar> letter = mnemonic(caption);
      EXPECT_TRUE(letter) << name.toStdString() << ": " << caption.toStdString();
      if (!letter) continue;
      EXPECT_FALSE(letters.contains(*letter)) << name.toStdString() << ": " << caption.toStdString();
      letters += *letter;
    }
  }
}

TEST_F(WindowTools, RunManySeriesOpensWithTheBoxesParametersOrNothingOnABadValue) {
  QStringList simulation;
  // The mnemonic signs are taken out to compare plain captions; the empty string in the expected
  // list is the separator.
  for (QAction* action : window.menu().simulation->actions()) simulation << action->text().remove('&');
  EXPECT_EQ(simulation, QStringList({"Start Reaction Time", "Begin new RT series", "Run Many Series\u2026", "Fit to Data\u2026", "",
                                    "Seed\u2026"}));

  // Ctrl+M reads the boxes as a Start does: a text that is not a number is
  // reported and keeps the value of the last Start.
  start();
  // Kept to show at the end that opening the other window ran no reaction in this one.
  const std::size_t reactions = window.charts().points(Series::ReactionTimes).size();
  window.findChild<QLineEdit*>("EditAcrit")->setText("3");
  window.findChild<QLineEdit*>("EditC1")->setText("abc");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
  // A QPointer turns null when its window is deleted, which the check after close() relies on.
  QPointer<ManySeriesWindow> many = window.findChild<ManySeriesWindow*>();
  ASSERT_NE(many, nullptr);
  EXPECT_TRUE(many->isVisible());
  EXPECT_EQ(many->parameters().A, 3);
  // The earlier Start read 0.5 from this box, and "abc" cannot replace it, while the valid 3 for A
  // is taken over.
  EXPECT_EQ(many->parameters().c1, 0.5);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ongeldige waarde: abc");
  many->close();
  // Carries out the deletion that closing has only queued. Otherwise the old window would still be
  // a child, and the later check that none was opened would find it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(many.isNull());

  boxes.clear();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Valid again, so the single message expected below can only be about C0.
  window.findChild<QLineEdit*>("EditC1")->setText("0.5");
  window.findChild<QLineEdit*>("EditC0")->setText("-1");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "C0 less then or equal to 0");
  EXPECT_EQ(window.findChild<ManySeriesWindow*>(), nullptr);
  ASSERT_NE(window.focusWidget(), nullptr);
  EXPECT_EQ(window.focusWidget()->objectName(), "EditC0");
  // No reaction ran in the main window.
  EXPECT_EQ(window.charts().points(Series::ReactionTimes).size(), reactions);
}

TEST_F(WindowTools, SaveReactionTimesWritesTheSeriesWithTheModelsPredictions) {
  for (int i = 0; i < 3; ++i) start();
  chooseFile("times");  // the extension comes from the filter
  window.menu().saveReactionTimes->trigger();
  EXPECT_EQ(dialogCaptions, std::vector<QString>{"Save Reaction Times"});
  const std::vector<QStringList> rows = csvRows(folder.filePath("times.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], QStringList({"reaction", "rt", "expected", "mean_plus_sd"}));
  const std::vector<QPointF> times = window.charts().points(Series::ReactionTimes);
  // `n` counts reactions from 1. Row 0 is the heading, so reaction n is in row n, but its chart
  // point is at index n - 1.
  for (int n = 1; n <= 3; ++n) {
    const QStringList& row = rows[std::size_t(n)];
    EXPECT_EQ(row[0], QString::number(n));
    // Compared with ==, not within a tolerance: the file must carry enough digits to give back the
    // very same double.
    EXPECT_EQ(number(row[1]), times[std::size_t(n - 1)].y());
    EXPECT_EQ(number(row[2]), window.state().parameters.ExpectedRT(n));
    EXPECT_EQ(number(row[3]), window.state().predictions.MeanPlusSD);
  }
  EXPECT_EQ(number(rows[3][1]), window.state().run.XValue) << "the last reaction time";
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTools, SaveInhibitionPathWritesOneExactRowPerLogLine) {
  start();
  start();
  // Taken before the text is typed over; it is the reference for the rows, which must not come
  // from the text box.
  const QStringList log = logText().split('\n');
  // What the user typed over the log is no step of the reaction.
  auto* box = window.findChild<LogBox*>("MemoData");
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, "typed");
  ASSERT_EQ(logText(), "typed");
  chooseFile("path.csv");
  window.menu().saveInhibitionPath->trigger();
  const std::vector<QStringList> rows = csvRows(folder.filePath("path.csv"));
  ASSERT_EQ(rows.size(), std::size_t(log.size()) + 1);
  EXPECT_EQ(rows[0], QStringList({"N", "K", "YBegin", "YEnd", "WTerm", "DTerm", "XValue", "YValue", "asom"}));
  std::vector<QPointF> rowPoints;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const QStringList& row = rows[i];
    ASSERT_EQ(row.size(), 9);
    // Written with the log's own format, the row gives back the log's line;
    // a start line leaves the step columns empty, as rtsim-batch's steps do.
    const bool step = log[qsizetype(i - 1)].contains("Y-Begin");
    // These are YBegin, YEnd, WTerm, DTerm and asom, which must be empty on a start line and
    // filled on a step.
    for (const int column : {2, 3, 4, 5, 8}) EXPECT_EQ(row[column].isEmpty(), !step) << i << ' ' << column;
    // Stands in with 0 for an empty cell, so that a LogLine can be filled for both kinds of line.
    auto cell = [&row](int column) { return row[column].isEmpty() ? 0.0 : number(row[column]); };
    LogLine line{step ? LogLine::Kind::Long : LogLine::Kind::Short,
                 row[0].toInt(), row[1].toInt(), cell(2), cell(3), cell(4), cell(5),
                 number(row[6]), number(row[7]), cell(8)};
    // The log shows rounded numbers and the file exact ones. Formatting the exact ones must
    // therefore give the log line back, character for character.
    EXPECT_EQ(QString::fromStdString(formatLogLine(line, ".")), log[qsizetype(i - 1)]);
    rowPoints.emplace_back(line.XValue, line.YValue);
  }
  // Each row's XValue,YValue is a point of the path, which the chart keeps
  // in ascending x (a rest after the completion can land a rounding below it).
  std::stable_sort(rowPoints.begin(), rowPoints.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
  // The sort is stable, so points with the same x keep the order of their rows and the lists can
  // be compared element by element.
  EXPECT_EQ(rowPoints, window.charts().points(Series::InhibitionPath));
  EXPECT_EQ(number(rows.back()[6]), window.state().run.XValue);
  EXPECT_EQ(number(rows.back()[8]), window.state().run.asom);
}

// Before any reaction there is nothing to save: a message says so, and no
// file dialog opens.
TEST_F(WindowTools, SavingBeforeAnyReactionSaysThereIsNothingToSave) {
  const std::pair<QAction*, QString> saves[] = {
      {window.menu().saveReactionTimes, "There are no reaction times to save yet: press Start Reaction Time first."},
      {window.menu().saveInhibitionPath,
       "There is no inhibition path to save yet: press Start Reaction Time first."}};
  // If a dialog did open, this would answer it and record its caption, so the empty list at the
  // end is real evidence.
  chooseFile("nothing.csv");
  for (const auto& [save, message] : saves) {
    // Emptied for each action, so each has to show exactly one message of its own.
    boxes.clear();
    save->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message);
  }
  EXPECT_TRUE(dialogCaptions.empty());
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(WindowTools, SaveLogWritesTheTextAsItStandsAlsoAfterTheUserTyped) {
  start();
  auto* log = window.findChild<LogBox*>("MemoData");
  log->setFocus();
  // Moves the cursor behind the last line, so the typed text is added and replaces nothing.
  QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(log, " typed");
  chooseFile("log.txt");
  window.menu().saveLog->trigger();
  EXPECT_TRUE(logText().endsWith(" typed"));
  // The file is the text of the box with one newline added at the end.
  EXPECT_EQ(QString::fromUtf8(contents(folder.filePath("log.txt"))), logText() + '\n');
}

TEST_F(WindowTools, AFailedSaveLeavesTheExistingFileAndShowsThePathAndTheReason) {
  start();
  const QString path = folder.filePath("times.csv");
  {
    // The inner block closes the file, so its text is on disk before the save tries to replace it.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\n");
  }
  // No file of the process may grow past 40 bytes: the disk is full. The
  // reaction times take more.
  {
    // Lives only for this block, so the limit covers the save and not the checks and the second
    // save after it.
    const FileSizeLimit limit(40);
    ASSERT_TRUE(limit.active());
    chooseFile("times.csv");
    window.menu().saveReactionTimes->trigger();
  }
  // The save failed part way, yet the old text is whole: new data must not touch the existing file
  // until all of it is written.
  EXPECT_EQ(contents(path), "old\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Could not save " + path + ": File too large");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);

  // A folder that vanishes once it was chosen.
  ASSERT_TRUE(QDir(folder.path()).mkdir("gone"));
  chooseFile("gone/times.csv", [this](QFileDialog&) { QDir(folder.filePath("gone")).removeRecursively(); });
  window.menu().saveReactionTimes->trigger();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Could not save " + folder.filePath("gone/times.csv") + ": No such file or directory");
}

TEST_F(WindowTools, CancelledDialogsSaveNothing) {
  start();
  chooseFile("");
  for (QAction* save : {window.menu().saveReactionTimes, window.menu().saveInhibitionPath, window.menu().saveLog,
                        window.menu().exportCharts})
    save->trigger();
  // All four dialogs did open; it was the cancelling, not an early return, that kept the folder
  // empty.
  EXPECT_EQ(dialogCaptions.size(), 4u);
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTools, ExportChartsTakesOneOrBothChartsInTheFormatOfTheNameOrTheFilter) {
  start();
  // The name has no extension, so the ".svg" of the file checked below has to come from the chosen
  // filter.
  chooseFile("inhibition", [](QFileDialog& dialog) {
    // The object name that Qt's own file dialog gives its filter box. Keys are used to move
    // through it, so the change arrives as it would from a user.
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    while (!types->currentText().startsWith("SVG")) QTest::keyClick(types, Qt::Key_Down);
    auto* which = dialog.findChild<QComboBox*>("ExportWhichCharts");
    ASSERT_NE(which, nullptr);
    while (which->currentText() != "Inhibition Plot") QTest::keyClick(which, Qt::Key_Down);
  });
  window.menu().exportCharts->trigger();
  EXPECT_EQ(dialogCaptions, std::vector<QString>{"Export Charts"});
  QSvgRenderer svg(folder.filePath("inhibition.svg"));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox().size(), window.charts().inhibitionChart()->size());
  // The SVG keeps its titles as text, so the other chart's title would show up here if both had
  // been drawn.
  EXPECT_FALSE(contents(folder.filePath("inhibition.svg")).contains("Reaction Time Plot"));

  // The dialog offers the charts chosen last.
  QString offered;
  chooseFile("both.png", [&offered](QFileDialog& dialog) {
    auto* which = dialog.findChild<QComboBox*>("ExportWhichCharts");
    // Read before the keys change it, to see what the dialog offers on opening.
    offered = which->currentText();
    while (which->currentText() != "Both Charts") QTest::keyClick(which, Qt::Key_Up);
  });
  window.menu().exportCharts->trigger();
  EXPECT_EQ(offered, "Inhibition Plot");
  const QImage both(folder.filePath("both.png"));
  // The charts stand one above the other, so their heights add up, and the image is drawn at twice
  // the size on screen.
  EXPECT_EQ(both.height(), 2 * (window.charts().reactionTimeChart()->height() + window.charts().inhibitionChart()->height()));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTools, CopyPutsAChartOnTheClipboardAsAnImage) {
  start();
  // An image left over from before must not pass for the copied one.
  QApplication::clipboard()->clear();
  window.menu().copyInhibitionPlot->trigger();
  // The image is in device pixels: on a screen with ratio 2, a chart of 300 by 200 would give 600
  // by 400.
  EXPECT_EQ(QApplication::clipboard()->image().size(),
            window.charts().inhibitionChart()->size() * window.devicePixelRatioF());
  window.menu().copyReactionTimePlot->trigger();
  EXPECT_EQ(QApplication::clipboard()->image().size(),
            window.charts().reactionTimeChart()->size() * window.devicePixelRatioF());
}

// What `rtsim-batch --seed seed --series 1 --format csv` gives as reaction times.
std::vector<double> batchSeries(std::uint64_t seed, int reactions) {
  // Runs the command-line program as a child process. The first line of its output is the heading;
  // on the others the time is all that follows the second comma, and number() would report any
  // further column.
  QProcess batch;
  batch.start(RTSIM_BATCH_PATH, {"--seed", QString::number(seed), "--series", "1", "--reactions",
                                 QString::number(reactions), "--format", "csv"});
  EXPECT_TRUE(batch.waitForFinished(30000));
  const QStringList lines = QString::fromUtf8(batch.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  std::vector<double> times;
  for (const QString& line : lines.mid(1)) times.push_back(number(line.section(',', 2)));
  return times;
}

std::vector<double> reactionTimes(const TForm1& window) {
  std::vector<double> times;
  // charts() cannot be called on a const window. The cast is only for reading, and the window is
  // not changed.
  for (const QPointF& point : const_cast<TForm1&>(window).charts().points(Series::ReactionTimes)) times.push_back(point.y());
  return times;
}

TEST_F(WindowTools, TheSeedRepeatsASeriesHereAndInRtsimBatch) {
  EXPECT_EQ(window.seed(), kSeed);
  TForm1 twin(nullptr, kSeed);
  for (int i = 0; i < 6; ++i) {
    start();
    QTest::mouseClick(twin.findChild<QPushButton*>("ButtonBegin"), Qt::LeftButton);
  }
  EXPECT_EQ(reactionTimes(window), reactionTimes(twin));
  EXPECT_EQ(reactionTimes(window), batchSeries(kSeed, 6));
  // A different seed must give other times; otherwise the equalities above would also hold for a
  // seed that is ignored.
  EXPECT_NE(reactionTimes(window), batchSeries(kSeed + 1, 6));
}

TEST_F(WindowTools, ANewSeedRestartsTheDrawsAndBeginsANewSeries) {
  start();
  start();
  answerNextDialog<SeedDialog>([](SeedDialog& dialog) {
    EXPECT_EQ(dialog.seed(), kSeed) << "the seed in use";
    auto* edit = dialog.findChild<QLineEdit*>("SeedEdit");
    // Selected first so that the typed digits replace the old seed; otherwise they would be added
    // to it.
    edit->selectAll();
    QTest::keyClicks(edit, "777");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  window.menu().seed->trigger();
  EXPECT_EQ(window.seed(), 777u);
  EXPECT_TRUE(window.charts().points(Series::ReactionTimes).empty()) << "a new series";
  for (int i = 0; i < 4; ++i) start();
  // A window that had this seed from the beginning. Equal times show that the draws start afresh
  // and do not go on from the two reactions run before.
  TForm1 fresh(nullptr, 777);
  for (int i = 0; i < 4; ++i) QTest::mouseClick(fresh.findChild<QPushButton*>("ButtonBegin"), Qt::LeftButton);
  EXPECT_EQ(reactionTimes(window), reactionTimes(fresh));

  // Cancel keeps the seed and the series.
  answerNextDialog<SeedDialog>([](SeedDialog& dialog) { dialog.reject(); });
  window.menu().seed->trigger();
  EXPECT_EQ(window.seed(), 777u);
  // Still the four reactions since the new seed: cancelling has not begun a series.
  EXPECT_EQ(reactionTimes(window).size(), 4u);
}

TEST_F(WindowTools, EveryControlHasAnAccessibleNameAndEveryParameterBoxATip) {
  // Only direct children are looked at, so the inner parts of a compound control need no name.
  // Labels are passed over, as their text speaks for itself.
  for (QWidget* control : window.scrollArea()->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<QLabel*>(control)) continue;
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
  }
  // Y0 alone may be 0; the others must be above it. Only the end of the tip is compared, so the
  // description before the rule may change freely.
  const std::pair<const char*, const char*> tips[] = {
      {"EditAcrit", "Must be greater than 0."}, {"EditA1", "Must be greater than 0."},
      {"EditA0", "Must be greater than 0."},    {"EditC1", "Must be greater than 0."},
      {"EditC0", "Must be greater than 0."},    {"EditY0", "Must be 0 or greater."}};
  for (const auto& [name, rule] : tips) {
    const QString tip = window.findChild<QLineEdit*>(name)->toolTip();
    EXPECT_TRUE(tip.endsWith(rule)) << name << ": " << tip.toStdString();
  }
}

TEST_F(WindowTools, HelpShowsTheModelAndAbout) {
  window.menu().theModel->trigger();
  auto* help = window.findChild<QDialog*>("ModelHelp");
  ASSERT_NE(help, nullptr);
  // The model's window is open after the action has returned, so it needs no queued answer. The
  // about box is modal and does.
  EXPECT_TRUE(help->isVisible());
  QString about;
  answerNextDialog<QMessageBox>([&about](QMessageBox& box) {
    about = box.text();
    box.accept();
  });
  window.menu().about->trigger();
  EXPECT_TRUE(about.contains("rtsim")) << about.toStdString();
}

TEST_F(WindowTools, QuitClosesTheWindow) {
  window.menu().quit->trigger();
  EXPECT_FALSE(window.isVisible());
}

// The program itself, run as a child process.
struct ProgramRun {
  int status;
  QString out;
  QString err;
};

// With `outputFile` set, standard output goes there and `out` stays empty; standard error is still
// collected.
ProgramRun runRtsim(const QStringList& arguments, const QString& outputFile = {}) {
  QProcess program;
  if (!outputFile.isEmpty()) program.setStandardOutputFile(outputFile);
  // No display at all: help, version and argument errors need none.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.remove("QT_QPA_PLATFORM");
  program.setProcessEnvironment(environment);
  program.start(RTSIM_PATH, arguments);
  EXPECT_TRUE(program.waitForFinished(30000));
  return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
          QString::fromUtf8(program.readAllStandardError())};
}

TEST(WindowProgram, BadArgumentsEndItWithStatusTwoAndTheReason) {
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit seed. "-5" has to be refused and not
  // wrapped round to a huge positive number.
  const std::pair<QStringList, QString> cases[] = {
      {{"--seed", "x1"}, "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not 'x1'\n"},
      {{"--seed", "-5"}, "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not '-5'\n"},
      {{"--seed"}, "rtsim: Missing value after '--seed'.\n"},
      {{"--geometry", "10x10"}, "rtsim: Unknown option 'geometry'.\n"},
      {{"extra"}, "rtsim: takes no arguments besides its options, not 'extra'\n"},
  };
  for (const auto& [arguments, message] : cases) {
    const ProgramRun run = runRtsim(arguments);
    EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
    // The whole of standard error is compared, so nothing may be printed besides the reason and
    // the hint.
    EXPECT_EQ(run.err, message + "Try 'rtsim --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(WindowProgram, VersionAndHelpNeedNoDisplay) {
  const ProgramRun version = runRtsim({"--version"});
  EXPECT_EQ(version.status, 0) << version.err.toStdString();
  // Anchored at both ends: one line with three numbers and nothing else, such as "rtsim 1.2.3".
  EXPECT_TRUE(version.out.contains(QRegularExpression(R"(^rtsim \d+\.\d+\.\d+\n$)"))) << version.out.toStdString();
  const ProgramRun help = runRtsim({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: rtsim [options]")) << help.out.toStdString();
}

// Output that cannot be written is a failure, with the reason.
TEST(WindowProgram, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* option : {"--help", "--version"}) {
    // On Linux every write to /dev/full fails as if the disk were full. The status is 1, which
    // sets a failed write apart from the 2 for bad arguments.
    const ProgramRun run = runRtsim({option}, "/dev/full");
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.err, "rtsim: cannot write the output: No space left on device\n") << option;
  }
}

}  // namespace
