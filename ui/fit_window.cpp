/*
 * Reads reaction times from a file, fits a model to one participant at a time and shows the
 * numbers beside charts. The widgets are created, then placed, then connected, in that order. A
 * file goes from openDataFile to showData, either at once or by way of a background job and
 * refreshReading, and ends in showParticipant; a fit goes from startFit through its job to
 * refreshFit and showFinished. The callbacks given to the jobs reach the window through a shared
 * Relay that posts to the event loop, so the fields need no lock of their own. What is enabled is
 * derived from those fields by updateControls, which has to run after they change.
 */
#include "ui/fit_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "fit/fit_report.h"
#include "model/error_boundary.h"
#include "model/number_text.h"
#include "model/random.h"
#include "ui/atomic_save.h"
#include "ui/chart_export.h"
#include "ui/fit_charts.h"
#include "ui/fit_results_table.h"
#include "ui/message_box.h"
#include "ui/screen_fit.h"
#include "ui/screen_number.h"

namespace {

// Used twice: as the size asked for at the start, and in arrangeSides as the least width to
// divide, because the splitter gets its sizes before the window has its real width.
constexpr QSize kFirstSize(1000, 680);
// Charts narrower than this cut their titles and legends: below it they go
// on a page of their own.
constexpr int kNarrowestCharts = 420;
// About 5 * 10^7 reaction times: more would hold the window for minutes.
constexpr qint64 kLargestDataFile = qint64{1} << 30;
// The index is shared: fixBoxes_, fixValues_, the texts in createControls and FitOptions::fixed
// are all walked with the same p. A change of order here has to be made in each of them. The names
// also end up in object names, such as "FixA" and "FixedA".
const char* const kParameterNames[] = {"A", "a1", "a0", "c1", "c0", "y0"};

// Counts as every number on screen: no group separators.
QString shownCount(std::uint64_t n) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(static_cast<qulonglong>(n));
}

// Accepts text only when the whole of it, apart from outer spaces, is an unsigned decimal number
// that fits 64 bits. "12x" fails because parsing stops before the end, "-1" because from_chars
// takes no sign for an unsigned type, and 18446744073709551616 because it is one too large. After
// a failure the returned number means nothing, so callers must look at ok first.
std::uint64_t seedOf(const QString& text, bool* ok) {
  const QByteArray digits = text.trimmed().toLatin1();
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
  *ok = !digits.isEmpty() && error == std::errc() && end == digits.data() + digits.size();
  return seed;
}

QPushButton* newButton(QWidget* parent, const QString& text, const char* name, const QString& tip = QString()) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  return button;
}

}  // namespace

// Asks for as few digits as still identify the double, not for a fixed precision: 0.1 stays 0.1,
// while the sum 0.1 + 0.2 needs all of 0.30000000000000004. The decimal sign is the locale's, the
// same one startFit hands to parseDecimal.
QString shortestNumberText(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

// A QPointer goes back to null by itself when the window is destroyed, which WA_DeleteOnClose
// brings about after a close. That is how open() knows that it has to make a new one.
QPointer<FitWindow> FitWindow::open_;

FitWindow* FitWindow::open(QWidget* owner, UseParameters use) {
  // When a window exists, the arguments of this call go unused: the callback and the owner given
  // at its creation stay in force.
  if (!open_) open_ = new FitWindow(std::move(use), owner);
  open_->show();
  open_->raise();
  open_->activateWindow();
  return open_;
}

// Shared by the window and by every callback it hands to a job, so it outlives the window for as
// long as a job's thread may still call. The mutex guards the pointer: a callback holds it from
// the null test until its call is posted, and the destructor takes it to clear the pointer, so the
// window cannot go away between the test and the post.
struct FitWindow::Relay {
  std::mutex mutex;
  FitWindow* window = nullptr;
};

FitWindow::FitWindow(UseParameters use, QWidget* parent)
    : QWidget(parent, Qt::Window), relay_(std::make_shared<Relay>()), use_(std::move(use)) {
  relay_->window = this;
  setObjectName("FitWindow");
  setWindowTitle("Fit to Data");
  setAttribute(Qt::WA_DeleteOnClose);
  // The steps depend on each other: arrange places both the controls and the charts, so they must
  // exist by then, and the signals are connected last, so that the starting values set in
  // createControls trigger no handlers. updateControls then brings the enabled states in line with
  // those values.
  createControls();
  charts_ = new FitCharts(this);
  arrange();
  connectControls();
  showChooser(false);  // until a file with participants is open
  showReading(false);
  updateControls();
  fitToScreen(this, kFirstSize);
  fitButton_->setFocus();
}

FitWindow::~FitWindow() {
  {
    // Once this block is left, no callback can post to the window any more. The block ends before
    // the jobs are handed off because a job's thread may be waiting for this very mutex in its
    // callback.
    std::lock_guard lock(relay_->mutex);
    relay_->window = nullptr;
  }
  FitJob::retire(std::move(job_));
  DataFileJob::retire(std::move(reading_));
}

QCustomPlot* FitWindow::meansChart() const { return charts_->means(); }
QCustomPlot* FitWindow::histogramChart() const { return charts_->histogram(); }
QCustomPlot* FitWindow::quantileChart() const { return charts_->quantiles(); }

void FitWindow::createControls() {
  openButton_ = newButton(this, "&Open Reaction Times\u2026", "Open",
                          "Open a CSV file of reaction times, as rtsim-fit reads it.");
  fileLabel_ = new QLabel("No reaction times open.", this);
  fileLabel_->setObjectName("File");
  fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readingBar_ = new QProgressBar(this);
  readingBar_->setObjectName("ReadingProgress");
  cancelReadingButton_ = newButton(this, "Cance&l", "CancelReading", "Stop reading the file; what is open stays.");
  participantLabel_ = new QLabel("&Participant:", this);
  participantBox_ = new QComboBox(this);
  participantLabel_->setBuddy(participantBox_);
  participantBox_->setObjectName("Participant");
  participantBox_->setToolTip("The participant (or set) whose reaction times are shown and fitted.");
  countsLabel_ = new QLabel(this);
  countsLabel_->setObjectName("Counts");

  // Their mnemonics: the parameter's letter or digit where no other control
  // has it, else a letter of "Fix".
  const char* const fixTexts[] = {"Fix &A at", "Fix a&1 at", "Fix a&0 at", "F&ix c1 at", "Fi&x c0 at", "Fix &y0 at"};
  for (std::size_t p = 0; p < 6; ++p) {
    fixBoxes_[p] = new QCheckBox(fixTexts[p], this);
    fixBoxes_[p]->setObjectName(QStringLiteral("Fix%1").arg(kParameterNames[p]));
    fixValues_[p] = new QLineEdit(this);
    fixValues_[p]->setObjectName(QStringLiteral("Fixed%1").arg(kParameterNames[p]));
    fixValues_[p]->setToolTip(QStringLiteral("The value %1 is held at instead of estimated.").arg(kParameterNames[p]));
  }
  // The enumerator serves as an index into the boxes, so Parameter has to count in the order of
  // kParameterNames, where a0 is at index 2.
  const std::size_t a0 = static_cast<std::size_t>(Parameter::a0);
  fixBoxes_[a0]->setChecked(true);
  writeNumber(fixValues_[a0], shortestNumberText(1));

  // The observation around the model, as rtsim-fit's --free sigma,pc and --t0.
  noiseBox_ = new QCheckBox("Noise (si&gma)", this);
  noiseBox_->setObjectName("FreeSigma");
  noiseBox_->setToolTip("Estimate sigma, the SD of Gaussian noise on every time (motor and measurement noise); "
                        "unchecked, sigma is 0.");
  contaminantsBox_ = new QCheckBox("Con&taminants (pc)", this);
  contaminantsBox_->setObjectName("FreePc");
  contaminantsBox_->setToolTip("Estimate pc, the share of contaminants (anticipations, lapses) uniform over the "
                               "participant's range of times; unchecked, pc is 0.");
  t0Box_ = new QLineEdit(this);
  t0Box_->setObjectName("T0");
  t0Box_->setPlaceholderText(shortestNumberText(0));
  t0Box_->setToolTip("The known non-decision time, in the data's unit, taken off every reaction time; empty is 0. "
                     "A includes any non-decision time not given with t0.");

  bootstrapBox_ = new QSpinBox(this);
  bootstrapBox_->setObjectName("Bootstrap");
  bootstrapBox_->setRange(0, 100000);
  bootstrapBox_->setValue(static_cast<int>(kDefaultBootstrap));
  bootstrapBox_->setToolTip("Bootstrap replicates for standard errors and intervals; 0 gives the estimate only.");

  // In the order of FitMethod, then the likelihood with bootstrap intervals.
  methodBox_ = new QComboBox(this);
  methodBox_->setObjectName("Method");
  methodBox_->addItems({"Moments", "Likelihood", "Likelihood, bootstrap"});
  methodBox_->setToolTip("Moments: simulated moments, with J, the misfit of each statistic and bootstrap intervals. "
                         "Likelihood: maximum likelihood, with logLik, AIC, BIC and profile intervals. "
                         "Likelihood, bootstrap: the same estimate, its intervals from bootstrap replicates "
                         "each fitted by maximum likelihood (slower).");

  seedBox_ = new QLineEdit(this);
  writeNumber(seedBox_, QString::number(clockSeed()));
  seedBox_->setObjectName("Seed");
  // Twenty digits are as many as the largest 64-bit number has, 18446744073709551615. The pattern
  // still lets through larger ones, such as twenty nines, and an empty box can be left as it is;
  // seedOf turns both down when a fit is started.
  seedBox_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,20}"), seedBox_));
  seedBox_->setToolTip("The same seed, data and options give the same numbers, here and in rtsim-fit --seed.");
  newSeedButton_ = newButton(this, "&New Seed", "NewSeed");

  fitButton_ = newButton(this, "&Fit", "Fit", "Fit the model to the participant's reaction times (Return).");
  fitButton_->setDefault(true);
  cancelButton_ = newButton(this, "&Cancel", "Cancel");
  progress_ = new QProgressBar(this);
  progress_->setObjectName("Progress");
  // Brings the bar to its resting state, the same one that follows a cancelled or failed fit.
  showNoProgress();
  {
    // Its counts as every number on screen: no group separators.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    progress_->setLocale(locale);
  }
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("Status");

  table_ = new FitResultsTable(this);
  misfit_ = new FitMisfitTable(this);
  testLabel_ = new QLabel(this);
  testLabel_->setObjectName("Test");
  testLabel_->setWordWrap(true);
  testLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  useButton_ = newButton(this, "&Use in Main Window", "Use",
                         "Write the six estimates into the main window's boxes.");
  saveButton_ = newButton(this, "&Save Results\u2026", "Save", "Save the results as rtsim-fit --format csv writes them.");
  exportButton_ = newButton(this, "&Export Charts\u2026", "ExportCharts", "Save the charts as a PNG, PDF or SVG picture.");
}

void FitWindow::arrange() {
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(openButton_);
  fileRow->addWidget(fileLabel_, 1);
  fileRow->addWidget(readingBar_, 1);
  fileRow->addWidget(cancelReadingButton_);
  fileRow->addWidget(participantLabel_);
  fileRow->addWidget(participantBox_);
  fileRow->addWidget(countsLabel_);

  auto* fixGroup = new QGroupBox("Fixed parameters", this);
  auto* fixGrid = new QGridLayout(fixGroup);
  // Three to a row, A a1 a0 over c1 c0 y0, in boxes as wide as about seven
  // digits (a longer value shows its start): a small screen has no height to
  // spare, and the charts beside them no width.
  const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("0.000000")) + 12;
  // Each parameter takes two neighbouring columns, box and value. For c0, p = 4: row 4 / 3 = 1,
  // columns (4 % 3) * 2 = 2 and 3. The rows added below span all six columns that result.
  for (int p = 0; p < 6; ++p) {
    fixValues_[static_cast<std::size_t>(p)]->setMaximumWidth(valueWidth);
    fixGrid->addWidget(fixBoxes_[static_cast<std::size_t>(p)], p / 3, (p % 3) * 2);
    fixGrid->addWidget(fixValues_[static_cast<std::size_t>(p)], p / 3, (p % 3) * 2 + 1);
  }
  t0Box_->setMaximumWidth(valueWidth);
  // The observation on one line.
  auto* observationRow = new QHBoxLayout;
  observationRow->addWidget(noiseBox_);
  observationRow->addWidget(contaminantsBox_);
  observationRow->addStretch(1);
  auto* t0Label = new QLabel("&Known t0:", this);
  t0Label->setBuddy(t0Box_);
  t0Label->setToolTip(t0Box_->toolTip());
  observationRow->addWidget(t0Label);
  observationRow->addWidget(t0Box_);
  fixGrid->addLayout(observationRow, 2, 0, 1, 6);
  auto* note = new QLabel("a0 is fixed at 1: scaling a1, a0, c0 and y0 together changes no reaction time. "
                          "A includes any non-decision time not given with t0.",
                          this);
  note->setObjectName("FixNote");
  note->setWordWrap(true);
  // Its two sentences whole on a small screen too, where the layout would
  // give it one line.
  note->setMinimumHeight(2 * note->fontMetrics().lineSpacing());
  fixGrid->addWidget(note, 3, 0, 1, 6);

  auto* optionsGrid = new QGridLayout;
  auto* bootstrapLabel = new QLabel("&Bootstrap replicates:", this);
  bootstrapLabel->setBuddy(bootstrapBox_);
  optionsGrid->addWidget(bootstrapLabel, 0, 0);
  // The method beside the bootstrap, which only the moments use: no row
  // of its own on a small screen.
  auto* bootstrapRow = new QHBoxLayout;
  bootstrapRow->addWidget(bootstrapBox_, 1);
  auto* methodLabel = new QLabel("&Method:", this);
  methodLabel->setBuddy(methodBox_);
  bootstrapRow->addWidget(methodLabel);
  bootstrapRow->addWidget(methodBox_);
  optionsGrid->addLayout(bootstrapRow, 0, 1, 1, 2);
  auto* seedLabel = new QLabel("See&d:", this);
  seedLabel->setBuddy(seedBox_);
  optionsGrid->addWidget(seedLabel, 1, 0);
  optionsGrid->addWidget(seedBox_, 1, 1);
  optionsGrid->addWidget(newSeedButton_, 1, 2);

  auto* fitRow = new QHBoxLayout;
  fitRow->addWidget(fitButton_);
  fitRow->addWidget(cancelButton_);
  fitRow->addWidget(progress_, 1);

  auto* fileButtons = new QHBoxLayout;
  fileButtons->addWidget(useButton_);
  fileButtons->addWidget(saveButton_);
  fileButtons->addWidget(exportButton_);

  controls_ = new QWidget(this);
  auto* controlsLayout = new QVBoxLayout(controls_);
  controlsLayout->setContentsMargins(0, 0, 0, 0);
  controlsLayout->addWidget(fixGroup);
  controlsLayout->addLayout(optionsGrid);
  controlsLayout->addLayout(fitRow);
  controlsLayout->addWidget(statusLabel_);
  // The user shares the height between the tables.
  auto* tables = new QSplitter(Qt::Vertical, this);
  tables->setObjectName("Tables");
  tables->setChildrenCollapsible(false);
  tables->addWidget(table_);
  tables->addWidget(misfit_);
  tables->setStretchFactor(0, 3);
  tables->setStretchFactor(1, 2);
  controlsLayout->addWidget(tables, 1);
  controlsLayout->addWidget(testLabel_);
  controlsLayout->addLayout(fileButtons);
  // The controls as wide as the tables need, so that they do not scroll
  // sideways.
  controlsWidth_ = std::max({controls_->sizeHint().width(), table_->typicalWidth(), misfit_->typicalWidth()});

  chartsArea_ = new QScrollArea(this);
  chartsArea_->setObjectName("ChartsArea");
  chartsArea_->setWidget(charts_);
  chartsArea_->setWidgetResizable(true);
  chartsArea_->setFrameShape(QFrame::NoFrame);
  chartsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  sides_ = new QSplitter(Qt::Horizontal, this);
  sides_->setChildrenCollapsible(false);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("Pages");

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addWidget(sides_, 1);
  layout->addWidget(pages_, 1);
  // Both containers sit in the layout, but one of them is hidden at a time. The call has to come
  // last, since it needs the two containers, the contents to put into them and controlsWidth_.
  arrangeSides(false);
}

void FitWindow::arrangeSides(bool narrow) {
  // Wide, the controls and the charts side by side; on a window too narrow
  // for both (a small screen, or a large scale) each on a page of its own,
  // as wide as the window.
  narrow_ = narrow;
  // Adding a widget to the tabs or to the splitter takes it out of its former parent, so the same
  // two widgets move back and forth and keep their contents.
  if (narrow) {
    pages_->addTab(controls_, "&Results");
    pages_->addTab(chartsArea_, "C&harts");
  } else {
    // clear() takes the pages off the tabs without deleting them. The stretch factors and sizes go
    // by index, so they can be set only after both widgets are in the splitter.
    pages_->clear();
    sides_->addWidget(controls_);
    sides_->addWidget(chartsArea_);
    sides_->setStretchFactor(0, 0);
    sides_->setStretchFactor(1, 1);
    // The controls get the width they need and the charts the rest: with 560 for the controls, a
    // window 1400 wide is divided into 560 and 840. When the window grows later, the stretch
    // factors 0 and 1 give the gain to the charts.
    sides_->setSizes({controlsWidth_, std::max(width(), kFirstSize.width()) - controlsWidth_});
  }
  sides_->setVisible(!narrow);
  pages_->setVisible(narrow);
}

void FitWindow::resizeEvent(QResizeEvent* event) {
  // With controls 560 wide the limit is 560 + 420 = 980: at 979 the charts move to their own page,
  // at 980 they stand beside the controls. The widgets are moved only when the answer changes;
  // doing it on every resize would undo the splitter position the user has dragged.
  const bool narrow = event->size().width() < controlsWidth_ + kNarrowestCharts;
  if (narrow != narrow_) arrangeSides(narrow);
  QWidget::resizeEvent(event);
}

void FitWindow::connectControls() {
  connect(openButton_, &QPushButton::clicked, this, &FitWindow::chooseDataFile);
  connect(cancelReadingButton_, &QPushButton::clicked, this, &FitWindow::cancelReading);
  connect(participantBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An index below 0 means that the box is empty. Choosing the participant already shown must do
    // nothing, because showParticipant would throw away the results of the fit.
    if (index < 0 || static_cast<std::size_t>(index) == shown_) return;
    shown_ = static_cast<std::size_t>(index);
    showParticipant();
  });
  connect(methodBox_, &QComboBox::currentIndexChanged, this, &FitWindow::updateControls);
  connect(newSeedButton_, &QPushButton::clicked, this, [this] { writeNumber(seedBox_, QString::number(clockSeed())); });
  connect(fitButton_, &QPushButton::clicked, this, &FitWindow::startFit);
  connect(cancelButton_, &QPushButton::clicked, this, &FitWindow::cancelFit);
  connect(useButton_, &QPushButton::clicked, this, &FitWindow::useInMainWindow);
  connect(saveButton_, &QPushButton::clicked, this, &FitWindow::chooseSaveFile);
  connect(exportButton_, &QPushButton::clicked, this, &FitWindow::chooseExportFile);
  // Covers a tick by the user at once. updateControls applies the same rule together with the busy
  // state; while a fit or a reading runs, the check boxes are disabled and cannot be clicked.
  for (std::size_t p = 0; p < 6; ++p)
    connect(fixBoxes_[p], &QCheckBox::toggled, fixValues_[p], &QLineEdit::setEnabled);
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);

}

void FitWindow::chooseDataFile() {
  const QString path = files_.chooseOpenFile(this, "Open Reaction Times",
                                             {"CSV files (*.csv *.tsv *.txt)", "All files (*)"});
  if (!path.isEmpty()) openDataFile(path);
}

bool FitWindow::openDataFile(const QString& path) {
  // Together with the same test in startFit this keeps a fit and a reading from running at once,
  // so data is not replaced under a running fit.
  if (isFitting() || isReading()) return false;
  const std::string name = path.toStdString();
  std::vector<Participant> participants;
  try {
    const QFileInfo info(path);
    // The size is looked at for regular files only, since something like a pipe has no length to
    // go by. Such an input passes both size tests and is read directly below.
    if (info.isFile() && info.size() > kLargestDataFile)
      throw ObservedDataError(name + ": " + std::to_string(info.size()) + " bytes; files of reaction times above " +
                              std::to_string(kLargestDataFile) + " bytes are not opened");
    std::ifstream file(name, std::ios::binary);
    if (!file) throw ObservedDataError("cannot read " + name + ": " + std::strerror(errno));
    if (info.isFile() && info.size() > kLargestQuickFile) {
      // 10^6 reaction times take a fifth to half a second, and seconds in a
      // sanitizer build: read where the window does not wait, told to it
      // through the relay as the fit is.
      readingPath_ = path;
      // The callback holds a copy of the shared relay and not the window itself. Its call is
      // queued, so even a notice sent before the constructor has returned is handled in the event
      // loop later, when reading_ is set.
      reading_ = std::make_unique<DataFileJob>(std::move(file), name, static_cast<std::uint64_t>(info.size()),
                                               [relay = relay_] {
                                                 std::lock_guard lock(relay->mutex);
                                                 if (relay->window)
                                                   QMetaObject::invokeMethod(relay->window, &FitWindow::refreshReading,
                                                                             Qt::QueuedConnection);
                                               });
      readingBar_->setToolTip(QDir::toNativeSeparators(path));
      showReading(true);
      // Called directly once, so that the bar has its range and text before the first notice
      // arrives.
      refreshReading();
      updateControls();
      cancelReadingButton_->setFocus();
      return true;
    }
    participants = readObservedData(file, name);
  } catch (const ObservedDataError& error) {
    // The reader's own errors are shown as thrown; other exceptions go through errorBoxText first.
    // In both cases showData is not reached, and what was open stays untouched.
    showError(QString::fromStdString(error.what()));
    return false;
  } catch (const std::exception& error) {
    showError(QString::fromStdString(errorBoxText(error.what())));
    return false;
  }
  showData(path, std::move(participants));
  return true;
}

void FitWindow::showData(const QString& path, std::vector<Participant> participants) {
  // Needs at least one participant, because the first one is looked at and shown below without a
  // test. From here on the former file is gone, so callers come here only with data that was read
  // whole.
  path_ = path;
  participants_ = std::move(participants);
  shown_ = 0;
  // No fit is running here, as a file is not opened during one; what is dropped is at most a job
  // whose end was already shown.
  job_.reset();
  fileLabel_->setText(QFileInfo(path).fileName());
  fileLabel_->setToolTip(QDir::toNativeSeparators(path));
  {
    // Clearing and refilling the box moves its index to -1 and back to 0. The signals are held
    // back meanwhile, and showParticipant is called once below, when everything is in place.
    const QSignalBlocker quiet(participantBox_);
    participantBox_->clear();
    for (const Participant& participant : participants_) participantBox_->addItem(QString::fromStdString(participant.name));
    participantBox_->setCurrentIndex(0);
  }
  // A single participant without a name leaves nothing to choose or tell apart, so the chooser is
  // hidden. A single one with a name is still shown. saveResults uses the same test to decide
  // whether the results count as named.
  showChooser(participants_.size() > 1 || !participants_.front().name.empty());
  showParticipant();
  fitButton_->setFocus();
}

void FitWindow::refreshReading() {
  // Notices queued before a cancel or before the end was handled can still arrive; without a
  // reading they have nothing to do.
  if (!reading_) return;
  if (reading_->state() == DataFileJob::State::Running) {
    // The bar counts in KiB: a file of up to 1 GiB in bytes would be near
    // the bar's limit.
    const std::uint64_t size = reading_->size();
    // Kept at or below the size, so that the value cannot leave the bar's range. The bar divides
    // by 1024, which makes 1048576 steps of 1 GiB, while the text divides by a million: 25000000
    // bytes read as 25.0 MB.
    const std::uint64_t read = std::min(reading_->bytesRead(), size);
    readingBar_->setRange(0, static_cast<int>(size / 1024));
    readingBar_->setValue(static_cast<int>(read / 1024));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const auto megabytes = [&locale](std::uint64_t bytes) { return locale.toString(static_cast<double>(bytes) / 1e6, 'f', 1); };
    readingBar_->setFormat(QStringLiteral("Reading %1: %2 of %3 MB")
                               .arg(QFileInfo(readingPath_).fileName(), megabytes(read), megabytes(size)));
    return;
  }
  // The job's thread may still be on its way out: it ends on a thread of its
  // own, never here, where it would hold up the window.
  std::unique_ptr<DataFileJob> job = std::move(reading_);
  // reading_ was emptied first because isReading() goes by it: only now does updateControls free
  // the controls, and a late notice returns at the top. The job itself stays alive in the local
  // pointer until its participants or its error have been taken.
  showReading(false);
  updateControls();
  switch (job->state()) {
    case DataFileJob::State::Finished:
      showData(readingPath_, std::move(job->participants()));
      break;
    case DataFileJob::State::Failed:
      showError(QString::fromStdString(job->error()));
      openButton_->setFocus();
      break;
    default:
      break;
  }
  DataFileJob::retire(std::move(job));
}

void FitWindow::cancelReading() {
  if (!reading_) return;
  // At once: the job stops on a thread of its own, and what it still tells
  // finds no reading here.
  DataFileJob::retire(std::move(reading_));
  showReading(false);
  // Has to follow the hand-off above, as the enabled states depend on reading_. The participants
  // and any results were not touched by the reading, so they can be used again at once.
  updateControls();
  openButton_->setFocus();
}

void FitWindow::showReading(bool shown) {
  readingBar_->setVisible(shown);
  cancelReadingButton_->setVisible(shown);
  fileLabel_->setVisible(!shown);
}

void FitWindow::showParticipant() {
  // shown_ must be a valid index here. Both callers see to it: showData sets it to 0 for a list
  // that is not empty, and the chooser has one entry per participant.
  const ObservedSeries& series = participants_[shown_].series;
  std::size_t times = 0;
  for (const auto& s : series) times += s.size();
  countsLabel_->setText(QStringLiteral("%1 series, %2 reaction times").arg(shownCount(series.size()), shownCount(times)));
  // Nothing of the last participant's fit stays: its results, its progress,
  // and its lines, which would widen the charts' ranges.
  result_.reset();
  statusLabel_->clear();
  showNoProgress();
  showResults();
  charts_->clearModel();
  charts_->showObserved(series);
  updateControls();
}

// job_ is kept after its end, so its presence alone does not mean a running fit. A job whose
// thread is done still counts as fitting until showFinished has dealt with it, which keeps the
// controls locked over that gap.
bool FitWindow::isFitting() const { return job_ && !endShown_; }

void FitWindow::startFit() {
  // Tested here as well as through the button's enabled state, since the method is public. All
  // input is then checked before the old job or the progress is touched: a wrong entry shows a
  // message, gets the focus and leaves the last results as they were.
  if (isFitting() || isReading() || !hasData()) return;
  bool seedOk = false;
  const std::uint64_t seed = seedOf(seedBox_->text(), &seedOk);
  if (!seedOk) {
    showError(QStringLiteral("The seed must be a whole number from 0 to %1.")
                  .arg(std::numeric_limits<std::uint64_t>::max()));
    seedBox_->setFocus();
    return;
  }
  FitOptions options;
  const std::string separator = QLocale().decimalPoint().toStdString();
  for (std::size_t p = 0; p < 6; ++p) {
    options.fixed[p].reset();
    if (!fixBoxes_[p]->isChecked()) continue;
    const std::optional<long double> value = parseDecimal(fixValues_[p]->text().toStdString(), separator);
    // The text is parsed as a long double but used as a double, so the test is made after
    // narrowing. Where long double has the wider range, 1e400 parses as a finite number and yet
    // becomes infinite as a double, and is refused.
    if (!value || !std::isfinite(static_cast<double>(*value))) {
      // Both texts go into one arg call, so a "%1" typed into the box is shown as typed and not
      // filled in.
      showError(QStringLiteral("The fixed value of %1 is not a number: %2")
                    .arg(kParameterNames[p], fixValues_[p]->text()));
      fixValues_[p]->setFocus();
      return;
    }
    options.fixed[p] = static_cast<double>(*value);
  }
  options.freeSigma = noiseBox_->isChecked();
  options.freePc = contaminantsBox_->isChecked();
  // An empty box leaves the observation's t0 at its default. Any other text has to parse, and
  // checkObservation then decides whether the value is allowed; its message is shown as it stands.
  if (const QString t0 = t0Box_->text().trimmed(); !t0.isEmpty()) {
    const std::optional<long double> value = parseDecimal(t0.toStdString(), separator);
    if (!value) {
      showError(QStringLiteral("The value of t0 is not a number: %1").arg(t0Box_->text()));
      t0Box_->setFocus();
      return;
    }
    options.observation.t0 = static_cast<double>(*value);
    try {
      checkObservation(options.observation);
    } catch (const std::invalid_argument& error) {
      showError(QString::fromStdString(error.what()));
      t0Box_->setFocus();
      return;
    }
  }
  // Index 0 selects Moments, index 1 Likelihood with Profile intervals, index 2 Likelihood with
  // Bootstrap intervals. The order of the entries in methodBox_ is therefore part of the logic,
  // here and in updateControls.
  options.method = methodBox_->currentIndex() == 0 ? FitMethod::Moments : FitMethod::Likelihood;
  options.intervals = methodBox_->currentIndex() == 2 ? IntervalMethod::Bootstrap : IntervalMethod::Profile;
  options.bootstrap = static_cast<std::uint32_t>(bootstrapBox_->value());
  // As rtsim-fit seeds the participant at this place in the file.
  options.seed = itemSeed(seed, shown_);
  // hardware_concurrency may return 0 when the number is not known; the fit is then given one
  // thread.
  options.threads = std::max(1u, std::thread::hardware_concurrency());

  job_.reset();
  endShown_ = false;
  // Remembers whose fit this is for saveResults. An older result_ may still be held while the new
  // fit runs, but it belongs to the same participant, because showParticipant drops it whenever
  // another one is shown.
  resultFor_ = shown_;
  progress_->setFormat(QString());
  // A range from 0 to 0 makes the bar show that it is busy, without a share done, until the first
  // progress arrives.
  progress_->setRange(0, 0);
  progress_->setValue(0);
  statusLabel_->setText("Estimating\u2026");
  // The job tells of progress from its own thread; the window takes it up
  // in the event loop.
  job_ = std::make_unique<FitJob>(participants_[shown_].series, options, charts_->bars(), [relay = relay_] {
    std::lock_guard lock(relay->mutex);
    if (relay->window) QMetaObject::invokeMethod(relay->window, &FitWindow::refreshFit, Qt::QueuedConnection);
  });
  updateControls();
}

void FitWindow::cancelFit() {
  // Only asks the job to stop. Unlike cancelReading, nothing changes on screen yet: isFitting()
  // stays true until a later notice finds the job ended and showFinished runs.
  if (job_) job_->cancel();
}

void FitWindow::refreshFit() {
  // Several notices can be waiting in the event loop when the job ends. The first to see the end
  // shows it, and the rest stop here.
  if (!job_ || endShown_) return;
  if (job_->state() != FitJob::State::Running) return showFinished();
  const FitProgress progress = job_->progress();
  const bool estimating = progress.stage == FitProgress::Stage::Estimating;
  progress_->setFormat(estimating ? "%v evaluations" : "%v of %m bootstrap replicates");
  // The larger of total and done is the upper end, so the value cannot pass it: with done 37 and
  // total 0 the range is 0 to 37 and the text reads "37 evaluations". Both numbers are cut to what
  // an int holds before the cast.
  const auto total = static_cast<int>(std::min<std::uint64_t>(std::max(progress.total, progress.done), INT32_MAX));
  progress_->setRange(0, total);
  progress_->setValue(static_cast<int>(std::min<std::uint64_t>(progress.done, INT32_MAX)));
  statusLabel_->setText(estimating ? "Estimating\u2026" : "Bootstrapping\u2026");
}

void FitWindow::showFinished() {
  // The job's thread may still be on its way out: it is joined with the
  // next job, never here, where it would hold up the window.
  endShown_ = true;
  // endShown_ is set before this, so isFitting() is already false for the updateControls call at
  // the end. Only a finished job replaces result_; after a cancel or an error the participant's
  // earlier results stay and can be saved again.
  switch (job_->state()) {
    case FitJob::State::Finished:
      result_ = job_->result();
      statusLabel_->setText(QStringLiteral("Done: %1 evaluations%2.")
                                .arg(shownCount(result_->evaluations),
                                     result_->converged ? QString() : QStringLiteral(", not converged")));
      progress_->setFormat("Done");
      progress_->setRange(0, 1);
      progress_->setValue(1);
      showResults();
      charts_->showModel(job_->charts());
      break;
    case FitJob::State::Cancelled:
      statusLabel_->setText("Cancelled.");
      showNoProgress();
      break;
    default:
      statusLabel_->setText("Stopped by an error.");
      showNoProgress();
      showError(QString::fromStdString(job_->error()));
      break;
  }
  updateControls();
}

void FitWindow::showChooser(bool shown) {
  participantLabel_->setVisible(shown);
  participantBox_->setVisible(shown);
}

void FitWindow::showNoProgress() {
  progress_->setFormat(QString());
  // The range is 0 to 1 and not 0 to 0, which the bar would show as busy.
  progress_->setRange(0, 1);
  progress_->setValue(0);
}

void FitWindow::showResults() {
  // The tables get a pointer into result_, or null to show that there is no result, so result_ has
  // to be set or reset before the call.
  table_->showResult(result_ ? &*result_ : nullptr);
  misfit_->showResult(result_ ? &*result_ : nullptr);
  // A likelihood fit has no statistics to compare.
  misfit_->setVisible(!result_ || !result_->misfit.empty());
  testLabel_->setText(result_ ? fitTestText(*result_) : QString());
}

void FitWindow::updateControls() {
  // Every state is worked out anew from the fields, not switched step by step, so the order in
  // which things happened does not matter and calling it once too often does no harm.
  const bool fitting = isFitting();
  const bool data = hasData();
  // While a file is read the open one is kept as it was, for a Cancel.
  const bool busy = fitting || isReading();
  for (QWidget* w : {static_cast<QWidget*>(openButton_), static_cast<QWidget*>(participantBox_),
                     static_cast<QWidget*>(methodBox_), static_cast<QWidget*>(seedBox_),
                     static_cast<QWidget*>(newSeedButton_)})
    w->setEnabled(!busy);
  // The likelihood's profile intervals take no bootstrap.
  bootstrapBox_->setEnabled(!busy && methodBox_->currentIndex() != 1);
  for (std::size_t p = 0; p < 6; ++p) {
    fixBoxes_[p]->setEnabled(!busy);
    fixValues_[p]->setEnabled(!busy && fixBoxes_[p]->isChecked());
  }
  for (QWidget* w : {static_cast<QWidget*>(noiseBox_), static_cast<QWidget*>(contaminantsBox_),
                     static_cast<QWidget*>(t0Box_)})
    w->setEnabled(!busy);
  fitButton_->setEnabled(data && !busy);
  cancelButton_->setEnabled(fitting);
  // While a new fit runs, result_ may still hold the previous one, hence the second condition. A
  // reading does not count here: the open file's results can be used and saved until the new file
  // takes its place.
  const bool results = result_.has_value() && !fitting;
  useButton_->setEnabled(results);
  saveButton_->setEnabled(results);
  exportButton_->setEnabled(data);
}

void FitWindow::useInMainWindow() {
  // The callback may be empty, and calling an empty std::function would throw.
  if (result_ && use_) use_(result_->parameters);
}

bool FitWindow::saveResults(const QString& path) {
  if (!result_) return false;
  // resultFor_ is valid whenever result_ is set: a new file resets result_ through showParticipant
  // before anything can be saved. It is also passed on below as the participant's place in the
  // file.
  const Participant& participant = participants_[resultFor_];
  const bool named = participants_.size() > 1 || !participants_.front().name.empty();
  const std::string text =
      fitCsvHeader() + fitResultText(FitFormat::Csv, participant.name, named, resultFor_, *result_);
  try {
    saveAtomically(path, QByteArray::fromStdString(text));
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

bool FitWindow::exportCharts(const QString& path) {
  const ImageFormat format = imageFormatOf(path).value_or(ImageFormat::Png);
  try {
    charts_->exportTo(path, format);
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

void FitWindow::chooseSaveFile() {
  const QString path = files_.chooseSaveFile(this, "Save Results", "fit-results", {"CSV files (*.csv)"});
  // The returned bool can be ignored, as saveResults has already shown a message when it failed.
  // An empty path means that nothing was chosen.
  if (!path.isEmpty()) saveResults(path);
}

void FitWindow::chooseExportFile() {
  const QString path = files_.chooseSaveFile(this, "Export Charts", "fit-charts",
                                             {"PNG image (*.png)", "PDF document (*.pdf)", "SVG drawing (*.svg)"});
  if (!path.isEmpty()) exportCharts(path);
}

void FitWindow::keyPressEvent(QKeyEvent* event) {
  // Return runs "Fit", as a dialog's default button: the boxes pass it on.
  // The chooser does too, but there it only chooses: a participant picked
  // with Down, Return is not fitted for minutes unasked.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier) {
    // The press ends here even when no fit is started, and is not passed on to the base class.
    if (fitButton_->isEnabled() && !participantBox_->hasFocus()) fitButton_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FitWindow::closeEvent(QCloseEvent* event) {
  // Both jobs are told to stop as soon as the window closes; the destructor, which follows through
  // WA_DeleteOnClose, then hands them off without waiting.
  cancelFit();
  if (reading_) reading_->cancel();
  QWidget::closeEvent(event);
}

void FitWindow::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::NoButton, this);
  execMessageBox(box, boxAnswerer_);
}
