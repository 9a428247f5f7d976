/*
 * Runs many series in the background and shows their figures as they come in: two charts, a
 * summary table and the model's values. startRun builds a setup from the boxes and starts the run,
 * whose progress calls are queued to refresh on the window's own thread. refresh takes one
 * snapshot, hands it to the charts and the table, and calls showFinished once when the run has
 * ended. Whether the window counts as running depends on run_ and endShown_ together, and
 * updateControls must follow a change of either.
 */
#include "ui/many_series_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "engine/batch_output.h"
#include "engine/batch_run.h"
#include "model/error_boundary.h"
#include "ui/many_series_charts.h"
#include "ui/message_box.h"
#include "ui/screen_fit.h"
#include "ui/screen_number.h"
#include "ui/summary_table_model.h"

namespace {

constexpr QSize kFirstSize(1100, 760);
constexpr int kDefaultHistogramReaction = 1;

QString parametersText(const ModelParameters& p) {
  return QStringLiteral("A = %1    a1 = %2    a0 = %3    c1 = %4    c0 = %5    y0 = %6")
      .arg(screenNumber(p.A), screenNumber(p.a1), screenNumber(p.a0), screenNumber(p.c1), screenNumber(p.c0),
           screenNumber(p.y0));
}

// Exact comparison without a tolerance: the smallest difference counts as a change.
bool sameParameters(const ModelParameters& a, const ModelParameters& b) {
  return a.A == b.A && a.a1 == b.a1 && a.a0 == b.a0 && a.c1 == b.c1 && a.c0 == b.c0 && a.y0 == b.y0;
}

// What a spin box accepts, told when its text is not that.
QString acceptedText(const QString& name, const QSpinBox* box) {
  // Without this option a limit such as 2147483647 could appear with the locale's group
  // separators.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return QStringLiteral("%1 takes a whole number from %2 to %3.")
      .arg(name, locale.toString(box->minimum()), locale.toString(box->maximum()));
}

// Reads the text as an unsigned 64-bit number. The result counts only when ok is true, so the
// caller must check it first.
std::uint64_t seedOf(const QString& text, bool* ok) {
  const QByteArray digits = text.trimmed().toLatin1();
  std::uint64_t seed = 0;
  // All digits must be used up: "12a" stops at the letter and fails. 18446744073709551616, one
  // above the largest value, has only digits but is out of range and fails too.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
  *ok = !digits.isEmpty() && error == std::errc() && end == digits.data() + digits.size();
  return seed;
}

}  // namespace

// Becomes null by itself when the window is destroyed, so open can tell a closed window from one
// still there.
QPointer<ManySeriesWindow> ManySeriesWindow::open_;
// Belongs to the class, not to one window, so the size outlives a closed window until the program
// ends.
QSize ManySeriesWindow::rememberedSize_ = kFirstSize;

// Works on a copy of the stored parameters, which stay as they are. When the boxes cannot be read
// it returns null, and a window already open keeps its parameters. The owner matters only when a
// new window is made.
ManySeriesWindow* ManySeriesWindow::open(ReactionView& boxes, const ModelParameters& stored, QWidget* owner) {
  ModelParameters parameters = stored;
  bool passed = false;
  runGuarded(boxes, [&] { passed = ReadParameters(parameters, boxes); });
  if (!passed) return nullptr;
  if (!open_) {
    open_ = new ManySeriesWindow(parameters, owner);
  } else {
    // An open window keeps its run and its figures; the parameters read now wait for the next run.
    open_->setParameters(parameters);
  }
  open_->show();
  open_->raise();
  open_->activateWindow();
  return open_;
}

// The order matters: arrange places widgets that the create methods have made, and connectControls
// comes after the boxes have their first values, so that filling them sets off no handler.
// Qt::Window keeps this a window of its own although it has a parent.
ManySeriesWindow::ManySeriesWindow(const ModelParameters& parameters, QWidget* parent)
    : QWidget(parent, Qt::Window), parameters_(parameters) {
  setObjectName("ManySeriesWindow");
  setWindowTitle("Run Many Series");
  // Closing destroys the window, which ends its run in the destructor and clears open_.
  setAttribute(Qt::WA_DeleteOnClose);
  createRunControls();
  createCharts();
  createTable();
  createFileButtons();
  arrange();
  connectControls();
  setParameters(parameters);
  updateControls();
  updateInputHint();
  fitToScreen(this, rememberedSize_);
  runButton_->setFocus();
}

// A refresh still queued when the window goes is dropped by Qt along with its receiver.
ManySeriesWindow::~ManySeriesWindow() {
  // The run calls back into this window from its thread: end it first.
  run_.reset();
  // A box that loses the focus as it is destroyed finishes its editing: that
  // must not reach the hint of a window whose own part is already gone.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

void ManySeriesWindow::createRunControls() {
  parametersLabel_ = new QLabel(this);
  parametersLabel_->setObjectName("Parameters");
  parametersLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  parametersLabel_->setWordWrap(true);

  seriesBox_ = new QSpinBox(this);
  seriesBox_->setObjectName("Series");
  // The upper limit is that of int because the progress bar counts series in an int.
  seriesBox_->setRange(1, std::numeric_limits<int>::max());
  seriesBox_->setValue(static_cast<int>(kDefaultSeries));
  seriesBox_->setToolTip("The number of series S, each from the start of a new series.");

  reactionsBox_ = new QSpinBox(this);
  reactionsBox_->setObjectName("Reactions");
  // At least 1, which the saving of reaction times relies on when it divides by this number.
  reactionsBox_->setRange(1, kMaxReactions);
  reactionsBox_->setValue(kDefaultReactions);
  reactionsBox_->setToolTip("The number of reactions L in every series.");

  seedBox_ = new QLineEdit(QString::number(clockSeed()), this);
  seedBox_->setObjectName("Seed");
  // Keeps out anything but digits, up to the 20 that the largest 64-bit number has. Not every
  // number of 20 digits fits, so startRun still has to check the value.
  seedBox_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,20}"), seedBox_));
  seedBox_->setToolTip("The same seed gives the same series, here and in rtsim-batch --seed.");
  newSeedButton_ = new QPushButton("&New Seed", this);
  newSeedButton_->setObjectName("NewSeed");

  runButton_ = new QPushButton("&Run", this);
  runButton_->setObjectName("Run");
  // Enter or Space on the focused button runs, as with the main window's buttons.
  runButton_->setAutoDefault(true);
  cancelButton_ = new QPushButton("&Cancel", this);
  cancelButton_->setObjectName("Cancel");

  progress_ = new QProgressBar(this);
  progress_->setObjectName("Progress");
  // Empty until a run starts: there is nothing to count yet.
  progress_->setFormat(QString());
  progress_->setValue(0);
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("Status");
  inputHint_ = new QLabel(this);
  inputHint_->setObjectName("InputHint");
  inputHint_->setStyleSheet("color: #b00000");
}

void ManySeriesWindow::createCharts() {
  charts_ = new ManySeriesCharts(this);
  histogramReactionBox_ = new QSpinBox(this);
  histogramReactionBox_->setObjectName("HistogramReaction");
  // Only N = 1 can be chosen until startRun widens the range to what its run offers.
  histogramReactionBox_->setRange(1, 1);
  histogramReactionBox_->setValue(kDefaultHistogramReaction);
  histogramReactionBox_->setToolTip(QStringLiteral("The reaction number N whose reaction times the histogram shows "
                                                   "(histograms are kept for N up to %1).")
                                        .arg(ManySeriesRun::kHistogramReactions));
}

void ManySeriesWindow::createTable() {
  tableModel_ = new SummaryTableModel(this);
  table_ = new QTableView(this);
  table_->setObjectName("Summary");
  table_->setModel(tableModel_);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  modelLabel_ = new QLabel(this);
  modelLabel_->setObjectName("ModelValues");
  modelLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ManySeriesWindow::createFileButtons() {
  saveButton_ = new QPushButton("&Save\u2026", this);
  saveButton_->setObjectName("Save");
  saveButton_->setToolTip("Save the summary table (.txt) or every reaction time (.csv), as rtsim-batch writes them.");
  exportButton_ = new QPushButton("&Export Chart\u2026", this);
  exportButton_->setObjectName("ExportChart");
  exportButton_->setToolTip("Save both charts as a PNG, PDF or SVG picture.");
}

// Puts the finished widgets into layouts, which also take over their placing when the window is
// resized. A label's buddy is the box that gets the focus when the label's underlined letter is
// pressed with Alt.
void ManySeriesWindow::arrange() {
  auto labelFor = [this](const char* text, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setBuddy(buddy);
    return label;
  };
  // Two rows, so that the window fits a narrow screen.
  auto* boxesRow = new QHBoxLayout;
  boxesRow->addWidget(labelFor("Ser&ies:", seriesBox_));
  boxesRow->addWidget(seriesBox_);
  boxesRow->addSpacing(12);
  boxesRow->addWidget(labelFor("Reactions &per series:", reactionsBox_));
  boxesRow->addWidget(reactionsBox_);
  boxesRow->addStretch(1);
  auto* runRow = new QHBoxLayout;
  runRow->addWidget(labelFor("See&d:", seedBox_));
  runRow->addWidget(seedBox_, 1);
  runRow->addWidget(newSeedButton_);
  runRow->addSpacing(12);
  runRow->addWidget(runButton_);
  runRow->addWidget(cancelButton_);

  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(statusLabel_, 1);
  inputHint_->setWordWrap(true);

  auto* histogramColumn = new QWidget(this);
  auto* histogramLayout = new QVBoxLayout(histogramColumn);
  histogramLayout->setContentsMargins(0, 0, 0, 0);
  auto* reactionRow = new QHBoxLayout;
  reactionRow->addWidget(labelFor("&Histogram of reaction number N:", histogramReactionBox_));
  reactionRow->addWidget(histogramReactionBox_);
  reactionRow->addStretch(1);
  histogramLayout->addLayout(reactionRow);
  histogramLayout->addWidget(charts_->histogramChart(), 1);

  auto* charts = new QSplitter(Qt::Horizontal, this);
  charts->addWidget(charts_->meansChart());
  charts->addWidget(histogramColumn);
  // Neither chart can be dragged down to nothing with the splitter's handle.
  charts->setChildrenCollapsible(false);
  charts->setStretchFactor(0, 1);
  charts->setStretchFactor(1, 1);

  auto* tableColumn = new QWidget(this);
  auto* tableLayout = new QVBoxLayout(tableColumn);
  tableLayout->setContentsMargins(0, 0, 0, 0);
  tableLayout->addWidget(table_, 1);
  tableLayout->addWidget(modelLabel_);

  auto* lower = new QSplitter(Qt::Vertical, this);
  lower->addWidget(charts);
  lower->addWidget(tableColumn);
  // The charts get the larger part of extra height, about three to one against the table.
  lower->setStretchFactor(0, 3);
  lower->setStretchFactor(1, 1);
  lower->setChildrenCollapsible(false);

  auto* fileRow = new QHBoxLayout;
  fileRow->addStretch(1);
  fileRow->addWidget(saveButton_);
  fileRow->addWidget(exportButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(parametersLabel_);
  layout->addLayout(boxesRow);
  layout->addLayout(runRow);
  layout->addWidget(inputHint_);
  layout->addLayout(progressRow);
  // The only item with a stretch factor, so spare height goes to the charts and the table rather
  // than to the rows of boxes.
  layout->addWidget(lower, 1);
  layout->addLayout(fileRow);
}

void ManySeriesWindow::connectControls() {
  connect(runButton_, &QPushButton::clicked, this, &ManySeriesWindow::startRun);
  connect(cancelButton_, &QPushButton::clicked, this, &ManySeriesWindow::cancelRun);
  connect(newSeedButton_, &QPushButton::clicked, this, [this] { seedBox_->setText(QString::number(clockSeed())); });
  // Another N means other data, so a view the user zoomed to is given up before drawing; otherwise
  // the new bars could lie outside it.
  connect(histogramReactionBox_, &QSpinBox::valueChanged, this, [this] {
    charts_->followHistogramData();
    refresh();
  });
  connect(charts_, &ManySeriesCharts::redrawWanted, this, &ManySeriesWindow::refresh);
  connect(saveButton_, &QPushButton::clicked, this, &ManySeriesWindow::chooseSaveFile);
  connect(exportButton_, &QPushButton::clicked, this, &ManySeriesWindow::chooseExportFile);
  // Goes through closeEvent like the window's own close button, so a run is cancelled here too.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this, &QWidget::close);
  // A box with text it does not accept says what it does accept, rather than
  // going back to its last value without a word.
  for (QSpinBox* box : {seriesBox_, reactionsBox_, histogramReactionBox_}) {
    // The spin box's own accessor for its editor is protected, so the editor is looked up as a
    // child.
    auto* edit = box->findChild<QLineEdit*>();
    // Comes with each change of the text, including text the box does not accept, for which
    // valueChanged stays silent.
    connect(edit, &QLineEdit::textChanged, this, &ManySeriesWindow::updateInputHint);
    // Leaving the box can make it correct its text, so the hint is checked again then.
    connect(box, &QSpinBox::editingFinished, this, &ManySeriesWindow::updateInputHint);
  }
}

// Sets what the next run will use. A run already made keeps the parameters in its own setup.
void ManySeriesWindow::setParameters(const ModelParameters& parameters) {
  parameters_ = parameters;
  updateParametersLabel();
}

void ManySeriesWindow::updateParametersLabel() {
  // The figures on screen are the run's; parameters taken up since then wait
  // for the next run.
  if (!run_) {
    parametersLabel_->setText("Parameters: " + parametersText(parameters_));
    return;
  }
  QString text = "Parameters: " + parametersText(run_->setup().parameters);
  // The second line goes away again when the old parameters are taken up once more or a new run
  // applies the changed ones.
  if (!sameParameters(run_->setup().parameters, parameters_)) {
    text += "\nParameters changed: Run to apply: " + parametersText(parameters_);
  }
  parametersLabel_->setText(text);
}

// Collects one sentence for each box at fault and hides the label when there is none, so that it
// takes no room in the layout.
void ManySeriesWindow::updateInputHint() {
  QStringList hints;
  const std::pair<QString, QSpinBox*> boxes[] = {
      {"Series", seriesBox_}, {"Reactions per series", reactionsBox_}, {"The histogram's N", histogramReactionBox_}};
  for (const auto& [name, box] : boxes) {
    // Looks at the text as typed, not at value(), which still gives the last accepted number.
    if (!box->hasAcceptableInput()) hints << acceptedText(name, box);
  }
  inputHint_->setText(hints.join(' '));
  inputHint_->setVisible(!hints.isEmpty());
}

void ManySeriesWindow::keyPressEvent(QKeyEvent* event) {
  // Return in one of the run's boxes runs, as a dialog's default button does.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // While a spin box is being edited the focus may be on the editor inside it, hence the ancestor
  // tests below. The histogram's box is left out: Enter there starts no run.
  const QWidget* focus = focusWidget();
  const bool inRunBox = focus && (focus == seedBox_ || seriesBox_->isAncestorOf(focus) || focus == seriesBox_ ||
                                  reactionsBox_->isAncestorOf(focus) || focus == reactionsBox_);
  if (enter && inRunBox && runButton_->isEnabled()) {
    startRun();
    return;
  }
  QWidget::keyPressEvent(event);
}

QCustomPlot* ManySeriesWindow::meansChart() const { return charts_->meansChart(); }

QCustomPlot* ManySeriesWindow::histogramChart() const { return charts_->histogramChart(); }

// Stays true after the last series until showFinished has set endShown_, so saving and the buttons
// open up only once the end is on screen.
bool ManySeriesWindow::isRunning() const { return run_ && !endShown_; }

// Checks the seed before touching the old run, so a bad seed leaves the figures on screen and
// their run as they were.
void ManySeriesWindow::startRun() {
  if (isRunning()) return;
  bool seedOk = false;
  const std::uint64_t seed = seedOf(seedBox_->text(), &seedOk);
  if (!seedOk) {
    showError(QStringLiteral("The seed must be a whole number from 0 to %1.")
                  .arg(std::numeric_limits<std::uint64_t>::max()));
    seedBox_->setFocus();
    return;
  }
  BatchSetup setup;
  setup.parameters = parameters_;
  setup.series = static_cast<std::uint64_t>(seriesBox_->value());
  setup.reactions = reactionsBox_->value();
  setup.seed = seed;
  // hardware_concurrency may return 0 when the number is not known; one thread is used then.
  setup.threads = std::max(1u, std::thread::hardware_concurrency());
  setup.maxSteps = kDefaultMaxSteps;

  // The old run is ended before the new one is made. If making the new one fails, run_ stays
  // empty, and there is nothing left to save or export.
  run_.reset();
  try {
    // The run tells of progress from its own thread; the window takes it up
    // on its own, in the event loop.
    run_ = std::make_unique<ManySeriesRun>(setup, [this] {
      // Queued, so the run's thread never touches a widget; refresh is carried out later by the
      // event loop of the window's thread.
      QMetaObject::invokeMethod(this, &ManySeriesWindow::refresh, Qt::QueuedConnection);
    });
  } catch (const std::exception& error) {
    endShown_ = true;
    updateControls();
    showError(QString::fromStdString(errorBoxText(error.what())));
    return;
  }
  // Progress reported since the run was made is still waiting in the event loop, so no queued
  // refresh can have seen the old value.
  endShown_ = false;
  charts_->followData();
  progress_->setRange(0, seriesBox_->value());
  showProgress(0);
  updateParametersLabel();
  // N cannot exceed the run's reactions: with 5 reactions a series, an N of 8 drops to 5.
  histogramReactionBox_->setRange(1, std::min(setup.reactions, ManySeriesRun::kHistogramReactions));
  statusLabel_->setText("Running\u2026");
  updateControls();
  refresh();
}

// Only asks the run to stop. run_ is kept, so the series done so far stay on screen, and refresh
// shows the end when it finds the run no longer running.
void ManySeriesWindow::cancelRun() {
  if (run_) run_->cancel();
}

// The counts written as every number on screen: digits only, no group
// separators, whatever the locale.
void ManySeriesWindow::showProgress(int seriesDone) {
  // The total comes from the bar's maximum, so startRun must set the range first; 250 of 1000 then
  // reads "250 of 1000 series".
  progress_->setValue(seriesDone);
  progress_->setFormat(QStringLiteral("%1 of %2 series").arg(seriesDone).arg(progress_->maximum()));
}

void ManySeriesWindow::refresh() {
  // A double click on a chart or a new N can lead here before the first run.
  if (!run_) return;
  // One snapshot serves the progress bar, both charts and the table, so they agree on the series
  // counted. The histogram in it belongs to the N asked for here, which showHistogram must be
  // given as well.
  const ManySeriesRun::Snapshot snapshot = run_->snapshot(histogramReactionBox_->value());
  showProgress(static_cast<int>(snapshot.seriesDone));
  charts_->showMeans(snapshot, run_->model());
  charts_->showHistogram(snapshot, run_->model(), histogramReactionBox_->value());
  tableModel_->setFigures(snapshot.moments, &run_->model());
  const ModelValues& model = run_->model();
  modelLabel_->setText("MeanRT=" + screenNumber(plainNumber(model.meanRT)) + "  AxisSpan=" +
                       screenNumber(plainNumber(model.axisSpan)) + "  q=" + screenNumber(plainNumber(model.q)));
  // endShown_ lets the end be shown once per run; later calls, for another N or a double click,
  // only draw again.
  if (!endShown_ && run_->state() != BatchJob::State::Running) showFinished();
}

void ManySeriesWindow::showFinished() {
  // Set first, because updateControls depends on it and because a refresh arriving while the error
  // box is open must not show the end again.
  endShown_ = true;
  const std::uint64_t done = run_->seriesDone();
  // Multiplied in 64 bits: 3000000 series of 1000 reactions make 3000000000, more than an int
  // holds.
  const std::uint64_t reactions = done * static_cast<std::uint64_t>(run_->setup().reactions);
  const QString what = QStringLiteral("%1 series, %2 reactions").arg(done).arg(reactions);
  switch (run_->state()) {
    case BatchJob::State::Finished: statusLabel_->setText("Done: " + what + "."); break;
    case BatchJob::State::Cancelled: statusLabel_->setText("Cancelled after " + what + "."); break;
    default: statusLabel_->setText("Stopped by an error after " + what + "."); break;
  }
  // Before the error box, so that the buttons already show the ended state while it is open.
  updateControls();
  if (run_->state() == BatchJob::State::Failed) showError(QString::fromStdString(run_->error()));
}

// The run's inputs are locked while it goes on, since startRun and the progress display work from
// them. The histogram's N stays free, because it only chooses what is drawn.
void ManySeriesWindow::updateControls() {
  const bool running = isRunning();
  for (QWidget* w : {static_cast<QWidget*>(seriesBox_), static_cast<QWidget*>(reactionsBox_),
                     static_cast<QWidget*>(seedBox_), static_cast<QWidget*>(newSeedButton_),
                     static_cast<QWidget*>(runButton_)})
    w->setEnabled(!running);
  cancelButton_->setEnabled(running);
  // Saving needs a run that has ended, whether finished, cancelled or failed; exporting needs only
  // a run, even one still going.
  saveButton_->setEnabled(run_ && !running);
  exportButton_->setEnabled(run_ != nullptr);
}

// Asks the run to stop before the window goes; the destructor then ends it for good.
void ManySeriesWindow::closeEvent(QCloseEvent* event) {
  cancelRun();
  QWidget::closeEvent(event);
}

void ManySeriesWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Noted at each resize, so the next window opens at the size this one had last.
  rememberedSize_ = size();
}

void ManySeriesWindow::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::NoButton, this);
  showBox(box);
}

// Hands over boxAnswerer_ so that a box can be answered without a person.
void ManySeriesWindow::showBox(QMessageBox& box) { execMessageBox(box, boxAnswerer_); }
