#include "ui/fit_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "engine/histogram.h"
#include "engine/moments.h"
#include "engine/student_t.h"
#include "fit/fit_report.h"
#include "model/error_boundary.h"
#include "model/number_text.h"
#include "model/random.h"
#include "ui/atomic_save.h"
#include "ui/chart_export.h"
#include "ui/chart_style.h"
#include "ui/message_box.h"
#include "ui/screen_fit.h"
#include "ui/screen_number.h"

namespace {

using namespace chart_colors;

constexpr QSize kFirstSize(1000, 680);
constexpr int kPixelsPerTick = 30;
const char* const kParameterNames[] = {"A", "a1", "a0", "c1", "c0", "y0"};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Figures on screen: six significant digits, by the rule of every window.
QString shownNumber(double x) {
  if (std::isnan(x)) return QStringLiteral("\u2013");
  return screenNumber(x, 6);
}

// Counts by the same rule: no group separators.
QString shownCount(std::uint64_t n) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(static_cast<qulonglong>(n));
}

std::uint64_t seedOf(const QString& text, bool* ok) {
  const QByteArray digits = text.trimmed().toLatin1();
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
  *ok = !digits.isEmpty() && error == std::errc() && end == digits.data() + digits.size();
  return seed;
}

// The half-width of the 95 % confidence interval of the mean, as the
// many-series window computes it.
double halfWidth(const Moments& m) {
  const double sd = m.standardDeviation();
  return m.count < 2 ? kNaN : studentT975(m.count - 1) * sd / std::sqrt(static_cast<double>(m.count));
}

std::vector<double> allTimes(const ObservedSeries& series) {
  std::vector<double> times;
  for (const auto& s : series) times.insert(times.end(), s.begin(), s.end());
  return times;
}

QPushButton* newButton(QWidget* parent, const QString& text, const char* name, const QString& tip = QString()) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  return button;
}

}  // namespace

QString shortestNumberText(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

QPointer<FitWindow> FitWindow::open_;

FitWindow* FitWindow::open(QWidget* owner, UseParameters use) {
  if (!open_) open_ = new FitWindow(std::move(use), owner);
  open_->show();
  open_->raise();
  open_->activateWindow();
  return open_;
}

FitWindow::FitWindow(UseParameters use, QWidget* parent) : QWidget(parent, Qt::Window), use_(std::move(use)) {
  setObjectName("FitWindow");
  setWindowTitle("Fit to Data");
  setAttribute(Qt::WA_DeleteOnClose);
  createControls();
  createCharts();
  arrange();
  connectControls();
  updateControls();
  fitToScreen(this, kFirstSize);
  fitButton_->setFocus();
}

FitWindow::~FitWindow() {
  // The job calls back into this window from its thread: end it first.
  job_.reset();
}

void FitWindow::createControls() {
  openButton_ = newButton(this, "&Open Reaction Times\u2026", "Open",
                          "Open a CSV file of reaction times, as rtsim-fit reads it.");
  fileLabel_ = new QLabel("No reaction times open.", this);
  fileLabel_->setObjectName("File");
  fileLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  participantBox_ = new QComboBox(this);
  participantBox_->setObjectName("Participant");
  participantBox_->setToolTip("The participant (or set) whose reaction times are shown and fitted.");
  countsLabel_ = new QLabel(this);
  countsLabel_->setObjectName("Counts");

  for (std::size_t p = 0; p < 6; ++p) {
    fixBoxes_[p] = new QCheckBox(QStringLiteral("Fix %1 at").arg(kParameterNames[p]), this);
    fixBoxes_[p]->setObjectName(QStringLiteral("Fix%1").arg(kParameterNames[p]));
    fixValues_[p] = new QLineEdit(this);
    fixValues_[p]->setObjectName(QStringLiteral("Fixed%1").arg(kParameterNames[p]));
    fixValues_[p]->setToolTip(QStringLiteral("The value %1 is held at instead of estimated.").arg(kParameterNames[p]));
  }
  const std::size_t a0 = static_cast<std::size_t>(Parameter::a0);
  fixBoxes_[a0]->setChecked(true);
  fixValues_[a0]->setText(shortestNumberText(1));

  bootstrapBox_ = new QSpinBox(this);
  bootstrapBox_->setObjectName("Bootstrap");
  bootstrapBox_->setRange(0, 100000);
  bootstrapBox_->setValue(static_cast<int>(kDefaultBootstrap));
  bootstrapBox_->setToolTip("Bootstrap replicates for standard errors and intervals; 0 gives the estimate only.");

  seedBox_ = new QLineEdit(QString::number(clockSeed()), this);
  seedBox_->setObjectName("Seed");
  seedBox_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{1,20}"), seedBox_));
  seedBox_->setToolTip("The same seed, data and options give the same numbers, here and in rtsim-fit --seed.");
  newSeedButton_ = newButton(this, "&New Seed", "NewSeed");

  fitButton_ = newButton(this, "&Fit", "Fit", "Fit the model to the participant's reaction times (Return).");
  fitButton_->setDefault(true);
  cancelButton_ = newButton(this, "&Cancel", "Cancel");
  progress_ = new QProgressBar(this);
  progress_->setObjectName("Progress");
  progress_->setValue(0);
  {
    // Its counts as every number on screen: no group separators.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    progress_->setLocale(locale);
  }
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("Status");

  table_ = new QTableWidget(0, 5, this);
  table_->setObjectName("Results");
  table_->setHorizontalHeaderLabels({"Quantity", "Estimate", "SE", "95 % interval", "Note"});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->setMinimumHeight(80);
  testLabel_ = new QLabel(this);
  testLabel_->setObjectName("Test");
  testLabel_->setWordWrap(true);
  testLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  useButton_ = newButton(this, "&Use in Main Window", "Use",
                         "Write the six estimates into the main window's boxes.");
  saveButton_ = newButton(this, "&Save Results\u2026", "Save", "Save the results as rtsim-fit --format csv writes them.");
  exportButton_ = newButton(this, "&Export Charts\u2026", "ExportCharts", "Save the charts as a PNG, PDF or SVG picture.");
}

void FitWindow::createCharts() {
  meansChart_ = newStyledChart(this, "MeansChart", "Mean reaction time per reaction number", "Reaction number",
                               "Reaction time");
  QCPGraph* upper = addStyledLine(meansChart_, "95 % confidence band", Qt::NoPen);
  QCPGraph* lower = addStyledLine(meansChart_, QString(), Qt::NoPen);
  upper->setBrush(QBrush(kBand));
  upper->setChannelFillGraph(lower);
  QCPGraph* mean = addStyledLine(meansChart_, "observed mean", QPen(kBlue, 1));
  mean->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1), QBrush(kLightYellow), 6));
  addStyledLine(meansChart_, "ExpectedRT(N)", QPen(kRed, 1));
  addStyledLine(meansChart_, "MeanPlusSD", QPen(kGreen, 1));

  histogramChart_ = newStyledChart(this, "HistogramChart", "Reaction times", "Reaction time", "Number of reactions");
  auto* bars = new QCPBars(histogramChart_->xAxis, histogramChart_->yAxis);
  bars->setName("observed");
  bars->setPen(QPen(Qt::black, 1));
  bars->setBrush(QBrush(kLightYellow));
  bars->setWidthType(QCPBars::wtPlotCoords);
  QCPGraph* fitted = addStyledLine(histogramChart_, "fitted model", QPen(kRed, 2));
  fitted->setLineStyle(QCPGraph::lsStepCenter);

  quantileChart_ = newStyledChart(this, "QuantileChart", "Quantiles", "Observed",
                                  "Fitted model");
  addStyledLine(quantileChart_, "observed = fitted", QPen(Qt::gray, 1, Qt::DashLine));
  QCPGraph* points = addStyledLine(quantileChart_, "1 % to 99 %", Qt::NoPen);
  points->setLineStyle(QCPGraph::lsNone);
  points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(kBlue, 1), QBrush(kLightYellow), 5));
  // The two lower charts share a row: their legends list one item a line.
  for (QCustomPlot* chart : {histogramChart_, quantileChart_}) chart->legend->setWrap(1);
  // On a low screen the charts are low too: fewer ticks on the vertical
  // axis, so that its labels never run into each other.
  for (QCustomPlot* chart : {meansChart_, histogramChart_, quantileChart_})
    connect(chart, &QCustomPlot::afterLayout, chart, [chart] {
      chart->yAxis->ticker()->setTickCount(std::clamp(chart->axisRect()->height() / kPixelsPerTick, 2, 5));
    });
}

int FitWindow::resultsWidth() {
  // A row of typical figures, measured as the table measures its columns.
  const QString row[] = {"rest_step", shownNumber(0.0557001), shownNumber(0.0557001),
                         QStringLiteral("%1 to %2").arg(shownNumber(0.393901), shownNumber(0.623466)), "fixed"};
  table_->setRowCount(1);
  for (int column = 0; column < 5; ++column) table_->setItem(0, column, new QTableWidgetItem(row[column]));
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->resizeColumnsToContents();
  int width = 2 * table_->frameWidth() + table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  for (int column = 0; column < 5; ++column) width += table_->columnWidth(column);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setRowCount(0);
  return width;
}

void FitWindow::arrange() {
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(openButton_);
  fileRow->addWidget(fileLabel_, 1);
  fileRow->addWidget(participantBox_);
  fileRow->addWidget(countsLabel_);

  auto* fixGroup = new QGroupBox("Fixed parameters", this);
  auto* fixGrid = new QGridLayout(fixGroup);
  for (int p = 0; p < 6; ++p) {
    fixGrid->addWidget(fixBoxes_[static_cast<std::size_t>(p)], p / 2, (p % 2) * 2);
    fixGrid->addWidget(fixValues_[static_cast<std::size_t>(p)], p / 2, (p % 2) * 2 + 1);
  }
  auto* note = new QLabel("a0 is fixed at 1: scaling a1, a0, c0 and y0 together changes no reaction time.", this);
  note->setObjectName("FixNote");
  note->setWordWrap(true);
  fixGrid->addWidget(note, 3, 0, 1, 4);

  auto* optionsGrid = new QGridLayout;
  optionsGrid->addWidget(new QLabel("Bootstrap replicates:", this), 0, 0);
  optionsGrid->addWidget(bootstrapBox_, 0, 1, 1, 2);
  optionsGrid->addWidget(new QLabel("Seed:", this), 1, 0);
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

  auto* controls = new QWidget(this);
  auto* controlsLayout = new QVBoxLayout(controls);
  controlsLayout->setContentsMargins(0, 0, 0, 0);
  controlsLayout->addWidget(fixGroup);
  controlsLayout->addLayout(optionsGrid);
  controlsLayout->addLayout(fitRow);
  controlsLayout->addWidget(statusLabel_);
  controlsLayout->addWidget(table_, 1);
  controlsLayout->addWidget(testLabel_);
  controlsLayout->addLayout(fileButtons);

  // The charts one above the other: on a narrow screen they shrink in
  // height, and the controls beside them keep their width.
  auto* charts = new QSplitter(Qt::Vertical, this);
  charts->addWidget(meansChart_);
  charts->addWidget(histogramChart_);
  charts->addWidget(quantileChart_);
  charts->setChildrenCollapsible(false);

  auto* sides = new QSplitter(Qt::Horizontal, this);
  sides->addWidget(controls);
  sides->addWidget(charts);
  sides->setStretchFactor(0, 0);
  sides->setStretchFactor(1, 1);
  // The controls as wide as the results table needs, so that it does not
  // scroll sideways.
  const int controlsWidth = std::max(controls->sizeHint().width(), resultsWidth());
  sides->setSizes({controlsWidth, kFirstSize.width() - controlsWidth});
  sides->setChildrenCollapsible(false);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addWidget(sides, 1);
}

void FitWindow::connectControls() {
  connect(openButton_, &QPushButton::clicked, this, &FitWindow::chooseDataFile);
  connect(participantBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0 || static_cast<std::size_t>(index) == shown_) return;
    shown_ = static_cast<std::size_t>(index);
    showParticipant();
  });
  connect(newSeedButton_, &QPushButton::clicked, this, [this] { seedBox_->setText(QString::number(clockSeed())); });
  connect(fitButton_, &QPushButton::clicked, this, &FitWindow::startFit);
  connect(cancelButton_, &QPushButton::clicked, this, &FitWindow::cancelFit);
  connect(useButton_, &QPushButton::clicked, this, &FitWindow::useInMainWindow);
  connect(saveButton_, &QPushButton::clicked, this, &FitWindow::chooseSaveFile);
  connect(exportButton_, &QPushButton::clicked, this, &FitWindow::chooseExportFile);
  for (std::size_t p = 0; p < 6; ++p)
    connect(fixBoxes_[p], &QCheckBox::toggled, fixValues_[p], &QLineEdit::setEnabled);
  // Return anywhere in the window runs "Fit", as a dialog's default button.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (fitButton_->isEnabled()) fitButton_->click();
    });
  }
}

void FitWindow::chooseDataFile() {
  const QString path = files_.chooseOpenFile(this, "Open Reaction Times",
                                             {"CSV files (*.csv *.tsv *.txt)", "All files (*)"});
  if (!path.isEmpty()) openDataFile(path);
}

bool FitWindow::openDataFile(const QString& path) {
  if (isFitting()) return false;
  const std::string name = path.toStdString();
  std::vector<Participant> participants;
  try {
    std::ifstream file(name, std::ios::binary);
    if (!file) throw ObservedDataError("cannot read " + name + ": " + std::strerror(errno));
    participants = readObservedData(file, name);
  } catch (const ObservedDataError& error) {
    showError(QString::fromStdString(error.what()));
    return false;
  } catch (const std::exception& error) {
    showError(QString::fromStdString(errorBoxText(error.what())));
    return false;
  }
  path_ = path;
  participants_ = std::move(participants);
  shown_ = 0;
  job_.reset();
  fileLabel_->setText(QFileInfo(path).fileName());
  fileLabel_->setToolTip(QDir::toNativeSeparators(path));
  {
    const QSignalBlocker quiet(participantBox_);
    participantBox_->clear();
    for (const Participant& participant : participants_) participantBox_->addItem(QString::fromStdString(participant.name));
    participantBox_->setCurrentIndex(0);
  }
  participantBox_->setVisible(participants_.size() > 1 || !participants_.front().name.empty());
  showParticipant();
  fitButton_->setFocus();
  return true;
}

void FitWindow::showParticipant() {
  const ObservedSeries& series = participants_[shown_].series;
  std::size_t times = 0;
  for (const auto& s : series) times += s.size();
  countsLabel_->setText(QStringLiteral("%1 series, %2 reaction times").arg(shownCount(series.size()), shownCount(times)));
  result_.reset();
  charts_ = {};
  statusLabel_->clear();
  progress_->setValue(0);
  showResults();
  drawObserved();
  clearModel();
  updateControls();
}

void FitWindow::drawObserved() {
  const ObservedSeries& series = participants_[shown_].series;
  std::vector<Moments> moments;
  for (const auto& s : series) {
    if (moments.size() < s.size()) moments.resize(s.size());
    for (std::size_t n = 0; n < s.size(); ++n) moments[n].add(s[n]);
  }
  const auto count = static_cast<qsizetype>(moments.size());
  QVector<double> keys(count), upper(count), lower(count), mean(count);
  for (qsizetype i = 0; i < count; ++i) {
    const Moments& m = moments[static_cast<std::size_t>(i)];
    const double half = halfWidth(m);
    keys[i] = static_cast<double>(i + 1);
    mean[i] = m.mean();
    upper[i] = m.mean() + half;
    lower[i] = m.mean() - half;
  }
  meansChart_->graph(0)->setData(keys, upper, true);
  meansChart_->graph(1)->setData(keys, lower, true);
  meansChart_->graph(2)->setData(keys, mean, true);
  fitStyledRanges(meansChart_);
  meansChart_->replot(QCustomPlot::rpQueuedReplot);

  const std::vector<double> times = allTimes(series);
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  const double top = *high > *low ? *high + (*high - *low) * 1e-9 : *low + 1;
  Histogram histogram(*low, top, Histogram::kFineBins);
  for (double t : times) histogram.add(t);
  const HistogramBars shown = freedmanDiaconisBars(histogram);
  QVector<double> barKeys, counts;
  for (std::size_t i = 0; i < shown.counts.size(); ++i) {
    barKeys.push_back(shown.start + (static_cast<double>(i) + 0.5) * shown.width);
    counts.push_back(static_cast<double>(shown.counts[i]));
  }
  auto* bars = static_cast<QCPBars*>(histogramChart_->plottable(0));
  bars->setWidth(shown.width);
  bars->setData(barKeys, counts, true);
  bars_ = {shown.start, shown.width, shown.counts.size()};
  setChartTitle(histogramChart_, QStringLiteral("Reaction times (bars %1 wide)").arg(shownNumber(shown.width)));
  fitStyledRanges(histogramChart_);
  histogramChart_->yAxis->setRangeLower(0);
  histogramChart_->replot(QCustomPlot::rpQueuedReplot);
}

void FitWindow::clearModel() {
  for (int g : {3, 4}) meansChart_->graph(g)->data()->clear();
  histogramChart_->graph(0)->data()->clear();
  for (int g : {0, 1}) quantileChart_->graph(g)->data()->clear();
  for (QCustomPlot* chart : {meansChart_, histogramChart_, quantileChart_}) chart->replot(QCustomPlot::rpQueuedReplot);
}

void FitWindow::drawModel() {
  if (!result_) return clearModel();
  // Everything was worked out on the job's thread: the window only draws.
  QVector<double> keys, plusSd;
  for (std::size_t n = 0; n < charts_.expectedRT.size(); ++n) {
    keys.push_back(static_cast<double>(n + 1));
    plusSd.push_back(charts_.meanPlusSD);
  }
  meansChart_->graph(3)->setData(keys, QVector<double>(charts_.expectedRT.begin(), charts_.expectedRT.end()), true);
  meansChart_->graph(4)->setData(keys, plusSd, true);
  fitStyledRanges(meansChart_);

  // An outline over the bars, closed at both ends.
  QVector<double> outlineKeys{bars_.start - 0.5 * bars_.width};
  QVector<double> outline{0};
  for (std::size_t i = 0; i < charts_.barCounts.size(); ++i) {
    outlineKeys.push_back(bars_.start + (static_cast<double>(i) + 0.5) * bars_.width);
    outline.push_back(charts_.barCounts[i]);
  }
  outlineKeys.push_back(bars_.start + (static_cast<double>(charts_.barCounts.size()) + 0.5) * bars_.width);
  outline.push_back(0);
  if (!charts_.barCounts.empty()) histogramChart_->graph(0)->setData(outlineKeys, outline, true);
  fitStyledRanges(histogramChart_);
  histogramChart_->yAxis->setRangeLower(0);

  const std::vector<double>& xs = charts_.observedQuantiles;
  const std::vector<double>& ys = charts_.fittedQuantiles;
  if (!xs.empty() && !ys.empty()) {
    const double low = std::min(xs.front(), ys.front());
    const double high = std::max(xs.back(), ys.back());
    quantileChart_->graph(0)->setData({low, high}, {low, high}, true);
    quantileChart_->graph(1)->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()),
                                      true);
  }
  fitStyledRanges(quantileChart_);
  for (QCustomPlot* chart : {meansChart_, histogramChart_, quantileChart_}) chart->replot(QCustomPlot::rpQueuedReplot);
}

bool FitWindow::isFitting() const { return job_ && !endShown_; }

void FitWindow::startFit() {
  if (isFitting() || !hasData()) return;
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
    if (!value || !std::isfinite(static_cast<double>(*value))) {
      showError(QStringLiteral("The fixed value of %1 is not a number: %2")
                    .arg(kParameterNames[p], fixValues_[p]->text()));
      fixValues_[p]->setFocus();
      return;
    }
    options.fixed[p] = static_cast<double>(*value);
  }
  options.bootstrap = static_cast<std::uint32_t>(bootstrapBox_->value());
  // As rtsim-fit seeds the participant at this place in the file.
  options.seed = itemSeed(seed, shown_);
  options.threads = std::max(1u, std::thread::hardware_concurrency());

  job_.reset();
  endShown_ = false;
  resultFor_ = shown_;
  progress_->setRange(0, 0);
  progress_->setValue(0);
  statusLabel_->setText("Estimating\u2026");
  // The job tells of progress from its own thread; the window takes it up
  // in the event loop.
  job_ = std::make_unique<FitJob>(participants_[shown_].series, options, bars_, [this] {
    QMetaObject::invokeMethod(this, &FitWindow::refreshFit, Qt::QueuedConnection);
  });
  updateControls();
}

void FitWindow::cancelFit() {
  if (job_) job_->cancel();
}

void FitWindow::refreshFit() {
  if (!job_ || endShown_) return;
  if (job_->state() != FitJob::State::Running) return showFinished();
  const FitProgress progress = job_->progress();
  const bool estimating = progress.stage == FitProgress::Stage::Estimating;
  progress_->setFormat(estimating ? "%v evaluations" : "%v of %m bootstrap replicates");
  const auto total = static_cast<int>(std::min<std::uint64_t>(std::max(progress.total, progress.done), INT32_MAX));
  progress_->setRange(0, total);
  progress_->setValue(static_cast<int>(std::min<std::uint64_t>(progress.done, INT32_MAX)));
  statusLabel_->setText(estimating ? "Estimating\u2026" : "Bootstrapping\u2026");
}

void FitWindow::showFinished() {
  // The job's thread may still be on its way out: it is joined with the
  // next job, never here, where it would hold up the window.
  endShown_ = true;
  switch (job_->state()) {
    case FitJob::State::Finished:
      result_ = job_->result();
      charts_ = job_->charts();
      statusLabel_->setText(QStringLiteral("Done: %1 evaluations%2.")
                                .arg(shownCount(result_->evaluations),
                                     result_->converged ? QString() : QStringLiteral(", not converged")));
      progress_->setFormat("Done");
      progress_->setRange(0, 1);
      progress_->setValue(1);
      showResults();
      drawModel();
      break;
    case FitJob::State::Cancelled:
      statusLabel_->setText("Cancelled.");
      progress_->setRange(0, 1);
      progress_->setValue(0);
      break;
    default:
      statusLabel_->setText("Stopped by an error.");
      progress_->setRange(0, 1);
      progress_->setValue(0);
      showError(QString::fromStdString(job_->error()));
      break;
  }
  updateControls();
}

void FitWindow::showResults() {
  table_->setRowCount(0);
  testLabel_->clear();
  if (!result_) return;
  table_->setRowCount(static_cast<int>(result_->quantities.size()));
  int row = 0;
  for (const FitQuantity& q : result_->quantities) {
    const QString interval = std::isnan(q.lower) ? shownNumber(kNaN)
                                                 : QStringLiteral("%1 to %2").arg(shownNumber(q.lower), shownNumber(q.upper));
    const QString note = q.fixed ? QStringLiteral("fixed") : q.weak ? QStringLiteral("weak") : QString();
    const QString cells[] = {QString::fromStdString(q.name), shownNumber(q.estimate), shownNumber(q.se), interval, note};
    for (int column = 0; column < 5; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column > 0 && column < 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (q.weak) item->setToolTip(QString::fromStdString(q.why));
      table_->setItem(row, column, item);
    }
    ++row;
  }
  QString text = QStringLiteral("J = %1, df = %2, p = %3").arg(shownNumber(result_->J)).arg(result_->df).arg(shownNumber(result_->p));
  if (!std::isnan(result_->pBootstrap)) text += QStringLiteral(" (bootstrap p = %1)").arg(shownNumber(result_->pBootstrap));
  text += result_->p >= 0.05 ? QStringLiteral(": the model fits these data.")
                             : QStringLiteral(": the data differ from the model at p = %1.").arg(shownNumber(result_->p));
  testLabel_->setText(text);
}

void FitWindow::updateControls() {
  const bool fitting = isFitting();
  const bool data = hasData();
  for (QWidget* w : {static_cast<QWidget*>(openButton_), static_cast<QWidget*>(participantBox_),
                     static_cast<QWidget*>(bootstrapBox_), static_cast<QWidget*>(seedBox_),
                     static_cast<QWidget*>(newSeedButton_)})
    w->setEnabled(!fitting);
  for (std::size_t p = 0; p < 6; ++p) {
    fixBoxes_[p]->setEnabled(!fitting);
    fixValues_[p]->setEnabled(!fitting && fixBoxes_[p]->isChecked());
  }
  fitButton_->setEnabled(data && !fitting);
  cancelButton_->setEnabled(fitting);
  const bool results = result_.has_value() && !fitting;
  useButton_->setEnabled(results);
  saveButton_->setEnabled(results);
  exportButton_->setEnabled(data);
}

void FitWindow::useInMainWindow() {
  if (result_ && use_) use_(result_->parameters);
}

bool FitWindow::saveResults(const QString& path) {
  if (!result_) return false;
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
    ::exportCharts({meansChart_, histogramChart_, quantileChart_}, path, format);
  } catch (const SaveFailed& failure) {
    showError(QString::fromStdString(failure.what()));
    return false;
  }
  return true;
}

void FitWindow::chooseSaveFile() {
  const QString path = files_.chooseSaveFile(this, "Save Results", "fit-results", {"CSV files (*.csv)"});
  if (!path.isEmpty()) saveResults(path);
}

void FitWindow::chooseExportFile() {
  const QString path = files_.chooseSaveFile(this, "Export Charts", "fit-charts",
                                             {"PNG image (*.png)", "PDF document (*.pdf)", "SVG drawing (*.svg)"});
  if (!path.isEmpty()) exportCharts(path);
}

void FitWindow::closeEvent(QCloseEvent* event) {
  cancelFit();
  QWidget::closeEvent(event);
}

void FitWindow::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString(), text, QMessageBox::NoButton, this);
  execMessageBox(box, boxAnswerer_);
}
