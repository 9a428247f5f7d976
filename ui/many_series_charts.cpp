#include "ui/many_series_charts.h"

#include <QFontMetrics>
#include <QVector>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/histogram.h"
#include "ui/chart_style.h"
#include "ui/screen_number.h"
#include "ui/summary_table_model.h"

namespace {

using namespace chart_colors;

// Bars narrower than this many pixels get no outline: at 10^5 series and
// more the outlines alone would paint the histogram black.
constexpr double kOutlinedBarPixels = 4;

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

}  // namespace

ManySeriesCharts::ManySeriesCharts(QWidget* parent) : QObject(parent) {
  means_ = newChart(parent, "MeansChart", "Mean reaction time per reaction number", "Reaction number",
                    "Reaction time");
  QCPGraph* upper = addLine(means_, "95 % confidence band", Qt::NoPen);
  QCPGraph* lower = addLine(means_, QString(), Qt::NoPen);
  lower->removeFromLegend();
  upper->setBrush(QBrush(kBand));
  upper->setChannelFillGraph(lower);
  addLine(means_, "simulated mean", QPen(kBlue, 1),
          QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1), QBrush(kLightYellow), 6));
  addLine(means_, "simulated mean + SD", QPen(kBlue, 1, Qt::DashLine));
  addLine(means_, "mean (model)", QPen(kRed, 1));
  addLine(means_, "mean + standard deviation (model)", QPen(kGreen, 1));

  histogram_ = newChart(parent, "HistogramChart", "Reaction times of reaction 1", "Reaction time", "Number of series");
  auto* bars = new QCPBars(histogram_->xAxis, histogram_->yAxis);
  bars->setName("simulated");
  bars->setPen(QPen(Qt::black, 1));
  bars->setBrush(QBrush(kLightYellow));
  bars->setWidthType(QCPBars::wtPlotCoords);
  addLine(histogram_, "ExpectedRT(N)", QPen(kRed, 2));
  addLine(histogram_, "ExpectedRT(N) \u00b1 model SD", QPen(kGreen, 2));
  addLine(histogram_, QString(), QPen(kGreen, 2))->removeFromLegend();

  connect(histogram_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          &ManySeriesCharts::outlineBars);
  // A user who drags or zooms a chart keeps that view until a double click
  // or the next run.
  for (QCustomPlot* chart : {means_, histogram_}) {
    bool& byUser = chart == means_ ? meansScaledByUser_ : histogramScaledByUser_;
    connect(chart, &QCustomPlot::mousePress, this, [&byUser] { byUser = true; });
    connect(chart, &QCustomPlot::mouseWheel, this, [&byUser] { byUser = true; });
    connect(chart, &QCustomPlot::mouseDoubleClick, this, [this, &byUser] {
      byUser = false;
      emit redrawWanted();
    });
  }
}

void ManySeriesCharts::followData() { meansScaledByUser_ = histogramScaledByUser_ = false; }

void ManySeriesCharts::followHistogramData() { histogramScaledByUser_ = false; }

void ManySeriesCharts::showMeans(const ManySeriesRun::Snapshot& snapshot, const ModelValues& model) {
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
    const double half = meanHalfWidth(m);
    mean[i] = m.count > 0 ? m.mean() : nan;
    upper[i] = m.mean() + half;
    lower[i] = m.mean() - half;
    spread[i] = m.mean() + m.standardDeviation();
    expected[i] = model.expectedRT[n];
    meanPlusSd[i] = modelMeanPlusSd;
  }
  const QVector<double>* values[] = {&upper, &lower, &mean, &spread, &expected, &meanPlusSd};
  for (int g = 0; g < 6; ++g) means_->graph(g)->setData(keys, *values[g], true);
  // One reaction number draws no line: show the model's values as points.
  const QCPScatterStyle point(count == 1 ? QCPScatterStyle::ssPlus : QCPScatterStyle::ssNone, 9);
  means_->graph(4)->setScatterStyle(point);
  means_->graph(5)->setScatterStyle(point);
  if (!meansScaledByUser_) fitRanges(means_);
  means_->replot(QCustomPlot::rpQueuedReplot);
}

void ManySeriesCharts::showHistogram(const ManySeriesRun::Snapshot& snapshot, const ModelValues& model,
                                     int reaction) {
  auto* bars = static_cast<QCPBars*>(histogram_->plottable(0));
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
  setTitle(histogram_, title);

  const double expected = model.expectedRT[static_cast<std::size_t>(reaction) - 1];
  const double sd = model.standardDeviation;
  const double lines[] = {expected, expected - sd, expected + sd};
  for (int g = 0; g < 3; ++g) histogram_->graph(g)->setData({lines[g], lines[g]}, {0, top * 1.05}, true);
  if (!histogramScaledByUser_) {
    fitRanges(histogram_);
    histogram_->yAxis->setRangeLower(0);
  }
  outlineBars();
  histogram_->replot(QCustomPlot::rpQueuedReplot);
}

void ManySeriesCharts::outlineBars() {
  auto* bars = static_cast<QCPBars*>(histogram_->plottable(0));
  const QCPAxis* x = histogram_->xAxis;
  const double pixels = std::fabs(x->coordToPixel(bars->width()) - x->coordToPixel(0));
  bars->setPen(pixels >= kOutlinedBarPixels ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
}
