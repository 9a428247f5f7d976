#include "ui/many_series_window.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/batch_output.h"
#include "engine/batch_run.h"
#include "engine/student_t.h"
#include "model/error_boundary.h"
#include "ui/atomic_save.h"
#include "ui/chart_export.h"
#include "ui/chart_style.h"
#include "ui/message_box.h"
#include "ui/screen_fit.h"
#include "ui/screen_number.h"

namespace {

// The main window's chart colours.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kLightYellow(255, 255, 128);
const QColor kBand(0, 0, 255, 40);

constexpr QSize kFirstSize(1100, 760);
constexpr int kDefaultHistogramReaction = 1;

// Bars narrower than this many pixels get no outline: at 10^5 series and
// more the outlines alone would paint the histogram black.
constexpr double kOutlinedBarPixels = 4;

QString parametersText(const ModelParameters& p) {
  return QStringLiteral("A = %1    a1 = %2    a0 = %3    c1 = %4    c0 = %5    y0 = %6")
      .arg(screenNumber(p.A), screenNumber(p.a1), screenNumber(p.a0), screenNumber(p.c1), screenNumber(p.c0),
           screenNumber(p.y0));
}

bool sameParameters(const ModelParameters& a, const ModelParameters& b) {
  return a.A == b.A && a.a1 == b.a1 && a.a0 == b.a0 && a.c1 == b.c1 && a.c0 == b.c0 && a.y0 == b.y0;
}

// What a spin box accepts, told when its text is not that.
QString acceptedText(const QString& name, const QSpinBox* box) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return QStringLiteral("%1 takes a whole number from %2 to %3.")
      .arg(name, locale.toString(box->minimum()), locale.toString(box->maximum()));
}

// The chart's title, on one line or, where the chart is too narrow for it,
// broken before its parenthesis. The whole title is the chart's "fullTitle".
void fitTitle(QCustomPlot* chart) {
  auto* element = static_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0));
  QString title = chart->property("fullTitle").toString();
  if (QFontMetrics(element->font()).horizontalAdvance(title) > chart->width() - 8) title.replace(" (", "\n(");
  element->setText(title);
}

void setTitle(QCustomPlot* chart, const QString& title) {
  chart->setProperty("fullTitle", title);
  fitTitle(chart);
}

// Fits a chart's title and legend to its width, so that nothing of them is
// cut off on a narrow window: the legend in as many columns (three at most)
// as the width takes.
class FitToWidth : public QObject {
 public:
  explicit FitToWidth(QCustomPlot* chart) : QObject(chart), chart_(chart) { chart->installEventFilter(this); }

 protected:
  // Before the chart lays itself out for its new size.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == chart_ && event->type() == QEvent::Resize) {
      fitTitle(chart_);
      fitLegend();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void fitLegend() {
    QCPLegend* legend = chart_->legend;
    for (int columns = std::clamp(legend->itemCount(), 1, 3); columns >= 1; --columns) {
      legend->setWrap(columns);
      legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
      if (legend->minimumOuterSizeHint().width() <= chart_->width()) break;
    }
  }

  QCustomPlot* chart_;
};

// A chart in the main window's style: button-face background, black frame,
// bold one-line title, no focus. Users may drag and wheel-zoom it; a double
// click goes back to the automatic ranges.
QCustomPlot* newChart(QWidget* parent, const char* name, const QString& title, const QString& bottom,
                      const QString& left) {
  QCustomPlot* chart = newStyledChart(parent, name, title, bottom, left);
  chart->legend->setWrap(3);
  setTitle(chart, title);
  new FitToWidth(chart);
  // The chart, not the buttons, gives way on a small screen: its own minimum
  // would be as wide as its legend.
  chart->setMinimumSize(200, 150);
  return chart;
}

QCPGraph* addLine(QCustomPlot* chart, const QString& name, const QPen& pen,
                  const QCPScatterStyle& markers = QCPScatterStyle(QCPScatterStyle::ssNone)) {
  QCPGraph* graph = chart->addGraph();
  graph->setName(name);
  graph->setPen(pen);
  graph->setScatterStyle(markers);
  return graph;
}

// The value range of the chart's graphs and bars, with a margin.
void fitRanges(QCustomPlot* chart) {
  chart->rescaleAxes(true);
  for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
    QCPRange range = axis->range();
    const double margin = range.size() > 0 ? range.size() * 0.05 : std::max(std::fabs(range.center()) * 0.05, 0.5);
    axis->setRange(range.lower - margin, range.upper + margin);
  }
}

// The half-width of the 95 % confidence interval of the mean, as the summary table computes it.
double halfWidth(const Moments& m) {
  const double sd = m.standardDeviation();
  return m.count < 2 ? sd : studentT975(m.count - 1) * sd / std::sqrt(static_cast<double>(m.count));
}

std::uint64_t seedOf(const QString& text, bool* ok) {
  const QByteArray digits = text.trimmed().toLatin1();
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
  *ok = !digits.isEmpty() && error == std::errc() && end == digits.data() + digits.size();
  return seed;
}

}  // namespace

/// The summary table, row by row as rtsim-batch prints it; its cells are made
/// only when shown, so a table of a hundred thousand reaction numbers costs
/// nothing until scrolled to.
class SummaryTableModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void setFigures(std::vector<Moments> moments, const ModelValues* model) {
    const bool sameRows = moments.size() == moments_.size() && model == model_;
    if (sameRows) {
      moments_ = std::move(moments);
      if (!moments_.empty()) emit dataChanged(index(0, 1), index(rowCount() - 1, columnCount() - 1));
      return;
    }
    beginResetModel();
    moments_ = std::move(moments);
    model_ = model;
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(moments_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 6; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const Moments& m = moments_[row];
    switch (index.column()) {
      case 0: return QString::number(row + 1);
      case 1: return screenNumber(plainNumber(m.mean()));
      case 2: return screenNumber(plainNumber(m.standardDeviation()));
      case 3: return screenNumber(plainNumber(halfWidth(m)));
      case 4: return screenNumber(plainNumber(model_->expectedRT[row]));
      default: return screenNumber(plainNumber(model_->standardDeviation));
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char* const kNames[] = {"N", "mean", "sd", "ci95", "expected", "model_sd"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
      return QString(kNames[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

 private:
  std::vector<Moments> moments_;
  const ModelValues* model_ = nullptr;
};

QPointer<ManySeriesWindow> ManySeriesWindow::open_;
QSize ManySeriesWindow::rememberedSize_ = kFirstSize;

ManySeriesWindow* ManySeriesWindow::open(ReactionView& boxes, const ModelParameters& stored, QWidget* owner) {
  ModelParameters parameters = stored;
  bool passed = false;
  runGuarded(boxes, [&] { passed = ReadParameters(parameters, boxes); });
  if (!passed) return nullptr;
  if (!open_) {
    open_ = new ManySeriesWindow(parameters, owner);
  } else {
    open_->setParameters(parameters);
  }
  open_->show();
  open_->raise();
  open_->activateWindow();
  return open_;
}

ManySeriesWindow::ManySeriesWindow(const ModelParameters& parameters, QWidget* parent)
    : QWidget(parent, Qt::Window), parameters_(parameters) {
  setObjectName("ManySeriesWindow");
  setWindowTitle("Run Many Series");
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
  seriesBox_->setRange(1, std::numeric_limits<int>::max());
  seriesBox_->setValue(static_cast<int>(kDefaultSeries));
  seriesBox_->setToolTip("The number of series S, each from the start of a new series.");

  reactionsBox_ = new QSpinBox(this);
  reactionsBox_->setObjectName("Reactions");
  reactionsBox_->setRange(1, kMaxReactions);
  reactionsBox_->setValue(kDefaultReactions);
  reactionsBox_->setToolTip("The number of reactions L in every series.");

  seedBox_ = new QLineEdit(QString::number(clockSeed()), this);
  seedBox_->setObjectName("Seed");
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
  meansChart_ = newChart(this, "MeansChart", "Mean reaction time per reaction number", "Reaction number",
                         "Reaction time");
  QCPGraph* upper = addLine(meansChart_, "95 % confidence band", Qt::NoPen);
  QCPGraph* lower = addLine(meansChart_, QString(), Qt::NoPen);
  lower->removeFromLegend();
  upper->setBrush(QBrush(kBand));
  upper->setChannelFillGraph(lower);
  addLine(meansChart_, "simulated mean", QPen(kBlue, 1),
          QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1), QBrush(kLightYellow), 6));
  addLine(meansChart_, "simulated mean + SD", QPen(kBlue, 1, Qt::DashLine));
  addLine(meansChart_, "mean (model)", QPen(kRed, 1));
  addLine(meansChart_, "mean + standard deviation (model)", QPen(kGreen, 1));

  histogramChart_ = newChart(this, "HistogramChart", "Reaction times of reaction 1", "Reaction time", "Number of series");
  auto* bars = new QCPBars(histogramChart_->xAxis, histogramChart_->yAxis);
  bars->setName("simulated");
  bars->setPen(QPen(Qt::black, 1));
  bars->setBrush(QBrush(kLightYellow));
  bars->setWidthType(QCPBars::wtPlotCoords);
  addLine(histogramChart_, "ExpectedRT(N)", QPen(kRed, 2));
  addLine(histogramChart_, "ExpectedRT(N) \u00b1 model SD", QPen(kGreen, 2));
  addLine(histogramChart_, QString(), QPen(kGreen, 2))->removeFromLegend();

  histogramReactionBox_ = new QSpinBox(this);
  histogramReactionBox_->setObjectName("HistogramReaction");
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
  histogramLayout->addWidget(histogramChart_, 1);

  auto* charts = new QSplitter(Qt::Horizontal, this);
  charts->addWidget(meansChart_);
  charts->addWidget(histogramColumn);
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
  layout->addWidget(lower, 1);
  layout->addLayout(fileRow);
}

void ManySeriesWindow::connectControls() {
  connect(runButton_, &QPushButton::clicked, this, &ManySeriesWindow::startRun);
  connect(cancelButton_, &QPushButton::clicked, this, &ManySeriesWindow::cancelRun);
  connect(newSeedButton_, &QPushButton::clicked, this, [this] { seedBox_->setText(QString::number(clockSeed())); });
  connect(histogramReactionBox_, &QSpinBox::valueChanged, this, [this] {
    histogramScaledByUser_ = false;
    refresh();
  });
  connect(saveButton_, &QPushButton::clicked, this, &ManySeriesWindow::chooseSaveFile);
  connect(exportButton_, &QPushButton::clicked, this, &ManySeriesWindow::chooseExportFile);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this, &QWidget::close);
  // A box with text it does not accept says what it does accept, rather than
  // going back to its last value without a word.
  for (QSpinBox* box : {seriesBox_, reactionsBox_, histogramReactionBox_}) {
    auto* edit = box->findChild<QLineEdit*>();
    connect(edit, &QLineEdit::textChanged, this, &ManySeriesWindow::updateInputHint);
    connect(box, &QSpinBox::editingFinished, this, &ManySeriesWindow::updateInputHint);
  }
  connect(histogramChart_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          &ManySeriesWindow::outlineBars);
  // A user who drags or zooms a chart keeps that view until a double click
  // or the next run.
  for (QCustomPlot* chart : {meansChart_, histogramChart_}) {
    bool& byUser = chart == meansChart_ ? meansScaledByUser_ : histogramScaledByUser_;
    connect(chart, &QCustomPlot::mousePress, this, [&byUser] { byUser = true; });
    connect(chart, &QCustomPlot::mouseWheel, this, [&byUser] { byUser = true; });
    connect(chart, &QCustomPlot::mouseDoubleClick, this, [this, &byUser] {
      byUser = false;
      refresh();
    });
  }
}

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
  if (!sameParameters(run_->setup().parameters, parameters_)) {
    text += "\nParameters changed: Run to apply: " + parametersText(parameters_);
  }
  parametersLabel_->setText(text);
}

void ManySeriesWindow::updateInputHint() {
  QStringList hints;
  const std::pair<QString, QSpinBox*> boxes[] = {
      {"Series", seriesBox_}, {"Reactions per series", reactionsBox_}, {"The histogram's N", histogramReactionBox_}};
  for (const auto& [name, box] : boxes) {
    if (!box->hasAcceptableInput()) hints << acceptedText(name, box);
  }
  inputHint_->setText(hints.join(' '));
  inputHint_->setVisible(!hints.isEmpty());
}

void ManySeriesWindow::outlineBars() {
  auto* bars = static_cast<QCPBars*>(histogramChart_->plottable(0));
  const QCPAxis* x = histogramChart_->xAxis;
  const double pixels = std::fabs(x->coordToPixel(bars->width()) - x->coordToPixel(0));
  bars->setPen(pixels >= kOutlinedBarPixels ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
}

void ManySeriesWindow::keyPressEvent(QKeyEvent* event) {
  // Return in one of the run's boxes runs, as a dialog's default button does.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const QWidget* focus = focusWidget();
  const bool inRunBox = focus && (focus == seedBox_ || seriesBox_->isAncestorOf(focus) || focus == seriesBox_ ||
                                  reactionsBox_->isAncestorOf(focus) || focus == reactionsBox_);
  if (enter && inRunBox && runButton_->isEnabled()) {
    startRun();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ManySeriesWindow::isRunning() const { return run_ && !endShown_; }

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
  setup.threads = std::max(1u, std::thread::hardware_concurrency());
  setup.maxSteps = kDefaultMaxSteps;

  run_.reset();
  try {
    // The run tells of progress from its own thread; the window takes it up
    // on its own, in the event loop.
    run_ = std::make_unique<ManySeriesRun>(setup, [this] {
      QMetaObject::invokeMethod(this, &ManySeriesWindow::refresh, Qt::QueuedConnection);
    });
  } catch (const std::exception& error) {
    endShown_ = true;
    updateControls();
    showError(QString::fromStdString(errorBoxText(error.what())));
    return;
  }
  endShown_ = false;
  meansScaledByUser_ = histogramScaledByUser_ = false;
  progress_->setRange(0, seriesBox_->value());
  showProgress(0);
  updateParametersLabel();
  histogramReactionBox_->setRange(1, std::min(setup.reactions, ManySeriesRun::kHistogramReactions));
  statusLabel_->setText("Running\u2026");
  updateControls();
  refresh();
}

void ManySeriesWindow::cancelRun() {
  if (run_) run_->cancel();
}

// The counts written as every number on screen: digits only, no group
// separators, whatever the locale.
void ManySeriesWindow::showProgress(int seriesDone) {
  progress_->setValue(seriesDone);
  progress_->setFormat(QStringLiteral("%1 of %2 series").arg(seriesDone).arg(progress_->maximum()));
}

void ManySeriesWindow::refresh() {
  if (!run_) return;
  const ManySeriesRun::Snapshot snapshot = run_->snapshot(histogramReactionBox_->value());
  showProgress(static_cast<int>(snapshot.seriesDone));
  updateMeans(snapshot);
  updateHistogram(snapshot);
  tableModel_->setFigures(snapshot.moments, &run_->model());
  const ModelValues& model = run_->model();
  modelLabel_->setText("MeanRT=" + screenNumber(plainNumber(model.meanRT)) + "  AxisSpan=" +
                       screenNumber(plainNumber(model.axisSpan)) + "  q=" + screenNumber(plainNumber(model.q)));
  if (!endShown_ && run_->state() != BatchJob::State::Running) showFinished();
}

void ManySeriesWindow::showFinished() {
  endShown_ = true;
  const std::uint64_t done = run_->seriesDone();
  const std::uint64_t reactions = done * static_cast<std::uint64_t>(run_->setup().reactions);
  const QString what = QStringLiteral("%1 series, %2 reactions").arg(done).arg(reactions);
  switch (run_->state()) {
    case BatchJob::State::Finished: statusLabel_->setText("Done: " + what + "."); break;
    case BatchJob::State::Cancelled: statusLabel_->setText("Cancelled after " + what + "."); break;
    default: statusLabel_->setText("Stopped by an error after " + what + "."); break;
  }
  updateControls();
  if (run_->state() == BatchJob::State::Failed) showError(QString::fromStdString(run_->error()));
}

void ManySeriesWindow::updateMeans(const ManySeriesRun::Snapshot& snapshot) {
  const ModelValues& model = run_->model();
  const std::size_t count = snapshot.moments.size();
  QVector<double> keys(static_cast<qsizetype>(count));
  QVector<double> upper(keys.size()), lower(keys.size()), mean(keys.size()), spread(keys.size()),
      expected(keys.size()), meanPlusSd(keys.size());
  const double modelMeanPlusSd = model.meanRT + model.standardDeviation;
  for (std::size_t n = 0; n < count; ++n) {
    const Moments& m = snapshot.moments[n];
    const auto i = static_cast<qsizetype>(n);
    keys[i] = static_cast<double>(n + 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double half = halfWidth(m);
    mean[i] = m.count > 0 ? m.mean() : nan;
    upper[i] = m.mean() + half;
    lower[i] = m.mean() - half;
    spread[i] = m.mean() + m.standardDeviation();
    expected[i] = model.expectedRT[n];
    meanPlusSd[i] = modelMeanPlusSd;
  }
  const QVector<double>* values[] = {&upper, &lower, &mean, &spread, &expected, &meanPlusSd};
  for (int g = 0; g < 6; ++g) meansChart_->graph(g)->setData(keys, *values[g], true);
  // One reaction number draws no line: show the model's values as points.
  const QCPScatterStyle point(count == 1 ? QCPScatterStyle::ssPlus : QCPScatterStyle::ssNone, 9);
  meansChart_->graph(4)->setScatterStyle(point);
  meansChart_->graph(5)->setScatterStyle(point);
  if (!meansScaledByUser_) fitRanges(meansChart_);
  meansChart_->replot(QCustomPlot::rpQueuedReplot);
}

void ManySeriesWindow::updateHistogram(const ManySeriesRun::Snapshot& snapshot) {
  const int reaction = histogramReactionBox_->value();
  auto* bars = static_cast<QCPBars*>(histogramChart_->plottable(0));
  QString title = QStringLiteral("Reaction times of reaction %1").arg(reaction);
  double top = 1;
  if (snapshot.histogram) {
    const Histogram& histogram = *snapshot.histogram;
    const HistogramBars shown = freedmanDiaconisBars(histogram);
    QVector<double> keys, counts;
    keys.reserve(static_cast<qsizetype>(shown.counts.size()));
    counts.reserve(keys.capacity());
    for (std::size_t i = 0; i < shown.counts.size(); ++i) {
      keys.push_back(shown.start + (static_cast<double>(i) + 0.5) * shown.width);
      counts.push_back(static_cast<double>(shown.counts[i]));
      top = std::max(top, counts.back());
    }
    bars->setWidth(shown.width);
    bars->setData(keys, counts, true);
    title += QStringLiteral(" (%1 series").arg(histogram.total());
    if (shown.width > 0) title += QStringLiteral(", bars %1 wide").arg(screenNumber(shown.width, 3));
    const std::uint64_t outside = histogram.below() + histogram.above();
    if (outside > 0) title += QStringLiteral(", %1 outside the range shown").arg(outside);
    title += ')';
  } else {
    bars->data()->clear();
  }
  setTitle(histogramChart_, title);

  const ModelValues& model = run_->model();
  const double expected = model.expectedRT[static_cast<std::size_t>(reaction) - 1];
  const double sd = model.standardDeviation;
  const double lines[] = {expected, expected - sd, expected + sd};
  for (int g = 0; g < 3; ++g) histogramChart_->graph(g)->setData({lines[g], lines[g]}, {0, top * 1.05}, true);
  if (!histogramScaledByUser_) {
    fitRanges(histogramChart_);
    histogramChart_->yAxis->setRangeLower(0);
  }
  outlineBars();
  histogramChart_->replot(QCustomPlot::rpQueuedReplot);
}

void ManySeriesWindow::updateControls() {
  const bool running = isRunning();
  for (QWidget* w : {static_cast<QWidget*>(seriesBox_), static_cast<QWidget*>(reactionsBox_),
                     static_cast<QWidget*>(seedBox_), static_cast<QWidget*>(newSeedButton_),
                     static_cast<QWidget*>(runButton_)})
    w->setEnabled(!running);
  cancelButton_->setEnabled(running);
  saveButton_->setEnabled(run_ && !running);
  exportButton_->setEnabled(run_ != nullptr);
}

void ManySeriesWindow::closeEvent(QCloseEvent* event) {
  cancelRun();
  QWidget::closeEvent(event);
}

void ManySeriesWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rememberedSize_ = size();
}

void ManySeriesWindow::chooseSaveFile() {
  QString filter;
  const QString path = files_.chooseSaveFile(this, "Save", "many-series",
                                             {"Summary table (*.txt)", "Reaction times (*.csv)"}, nullptr, &filter);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().compare("csv", Qt::CaseInsensitive) == 0) {
    saveReactionTimes(path);
  } else {
    saveSummary(path);
  }
}

void ManySeriesWindow::chooseExportFile() {
  const QString path = files_.chooseSaveFile(this, "Export Chart", "many-series",
                                             {"PNG image (*.png)", "PDF document (*.pdf)", "SVG drawing (*.svg)"});
  if (!path.isEmpty()) exportCharts(path);
}

bool ManySeriesWindow::saveSummary(const QString& path) {
  if (!run_) return false;
  try {
    saveAtomically(path, QByteArray::fromStdString(run_->summary()));
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

bool ManySeriesWindow::saveReactionTimes(const QString& path) {
  if (!run_ || isRunning()) return false;
  std::optional<AtomicSave> file;
  try {
    file.emplace(path);
    file->write(formatHeader(BatchFormat::Csv, false));
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }

  BatchSetup setup = run_->setup();
  setup.series = run_->seriesDone();
  std::atomic<std::uint64_t> written{0};
  QProgressDialog dialog("Saving the reaction times\u2026", "Cancel", 0, static_cast<int>(setup.series), this);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(500);
  BatchJob::State end = BatchJob::State::Finished;
  QString error;
  QString saveError;  // the message of a failed write, which names the file itself
  if (setup.series > 0) {
    // The same series again, from the same seed, written as they come: the
    // file is rtsim-batch's output for these series, held nowhere whole.
    BatchJob job(
        setup, [] { return makeWriter(BatchFormat::Csv, false); },
        [&](ChunkOutput& piece) {
          try {
            file->write(piece.text);
          } catch (const SaveFailed& failure) {
            saveError = QString::fromStdString(failure.what());
            throw;
          }
          written += piece.reactions;
        },
        {});
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (dialog.wasCanceled()) job.cancel();
      if (job.state() != BatchJob::State::Running) {
        loop.quit();
        return;
      }
      dialog.setValue(static_cast<int>(written.load() / static_cast<std::uint64_t>(setup.reactions)));
    });
    poll.start(20);
    loop.exec();
    job.wait();
    end = job.state();
    error = QString::fromStdString(job.error());
  }
  dialog.reset();
  if (end == BatchJob::State::Cancelled) {
    file->cancel();
    return false;
  }
  if (end == BatchJob::State::Failed) {
    file->cancel();
    showError(saveError.isEmpty() ? saveFailedMessage(path, error) : saveError);
    return false;
  }
  try {
    file->commit();
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

bool ManySeriesWindow::exportCharts(const QString& path) {
  // A name without a picture's extension is drawn as PNG.
  const ImageFormat format = imageFormatOf(path).value_or(ImageFormat::Png);
  try {
    ::exportCharts({meansChart_, histogramChart_}, path, format, ChartArrangement::SideBySide);
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

void ManySeriesWindow::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::NoButton, this);
  showBox(box);
}

void ManySeriesWindow::showBox(QMessageBox& box) { execMessageBox(box, boxAnswerer_); }
