#include "ui/fit_charts.h"

#include <QSplitter>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/histogram.h"
#include "engine/moments.h"
#include "engine/student_t.h"
#include "ui/chart_style.h"
#include "ui/screen_number.h"

namespace {

using namespace chart_colors;

constexpr int kPixelsPerTick = 30;
// Lower charts cut their titles and run their tick labels together: below
// this the charts scroll instead.
constexpr int kMinimumChartHeight = 190;
// Bars narrower than this many pixels get no outline: with 10^6 times the
// outlines alone would paint the histogram black.
constexpr double kOutlinedBarPixels = 4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The half-width of the 95 % confidence interval of the mean, as the
// many-series window computes it.
double halfWidth(const Moments& m) {
  const double sd = m.standardDeviation();
  return m.count < 2 ? kNaN : studentT975(m.count - 1) * sd / std::sqrt(static_cast<double>(m.count));
}

// Every observed time: a missing trial (NaN) is none.
std::vector<double> allTimes(const ObservedSeries& series) {
  std::vector<double> times;
  for (const auto& s : series)
    for (double t : s)
      if (!std::isnan(t)) times.push_back(t);
  return times;
}

QString quantilesTitle(double contaminants) {
  if (std::isnan(contaminants)) return QStringLiteral("Quantiles");
  return QStringLiteral("Quantiles (contaminants %1 %)").arg(screenNumber(100 * contaminants, 2));
}

}  // namespace

FitCharts::FitCharts(QWidget* parent) : QWidget(parent) {
  means_ = newStyledChart(this, "MeansChart", "Mean reaction time per reaction number", "Reaction number",
                          "Reaction time");
  QCPGraph* upper = addStyledLine(means_, "95 % confidence band", Qt::NoPen);
  QCPGraph* lower = addStyledLine(means_, QString(), Qt::NoPen);
  upper->setBrush(QBrush(kBand));
  upper->setChannelFillGraph(lower);
  QCPGraph* mean = addStyledLine(means_, "observed mean", QPen(kBlue, 1));
  mean->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1), QBrush(kLightYellow), 6));
  addStyledLine(means_, "ExpectedRT(N)", QPen(kRed, 1));
  addStyledLine(means_, "MeanPlusSD", QPen(kGreen, 1));

  histogram_ = newStyledChart(this, "HistogramChart", "Reaction times", "Reaction time", "Number of reactions");
  auto* bars = new QCPBars(histogram_->xAxis, histogram_->yAxis);
  bars->setName("observed");
  bars->setPen(QPen(Qt::black, 1));
  bars->setBrush(QBrush(kLightYellow));
  bars->setWidthType(QCPBars::wtPlotCoords);
  QCPGraph* fitted = addStyledLine(histogram_, "fitted model", QPen(kRed, 2));
  fitted->setLineStyle(QCPGraph::lsStepCenter);

  quantiles_ = newStyledChart(this, "QuantileChart", quantilesTitle(kNaN), "Observed", "Fitted model");
  addStyledLine(quantiles_, "observed = fitted", QPen(Qt::gray, 1, Qt::DashLine));
  QCPGraph* points = addStyledLine(quantiles_, "1 % to 99 %", Qt::NoPen);
  points->setLineStyle(QCPGraph::lsNone);
  points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(kBlue, 1), QBrush(kLightYellow), 5));
  // The two lower charts share a row: their legends list one item a line.
  for (QCustomPlot* chart : {histogram_, quantiles_}) chart->legend->setWrap(1);
  // On a low screen the charts are low too: fewer ticks on the vertical
  // axis, so that its labels never run into each other.
  for (QCustomPlot* chart : all())
    connect(chart, &QCustomPlot::afterLayout, chart, [chart] {
      chart->yAxis->ticker()->setTickCount(std::clamp(chart->axisRect()->height() / kPixelsPerTick, 2, 5));
    });

  connect(histogram_, &QCustomPlot::afterLayout, this, &FitCharts::outlineBars);
  connect(histogram_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &FitCharts::outlineBars);

  // One above the other, each at least kMinimumChartHeight high.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  for (QCustomPlot* chart : all()) {
    chart->setMinimumHeight(kMinimumChartHeight);
    splitter->addWidget(chart);
  }
  splitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
}

void FitCharts::outlineBars() {
  auto* bars = static_cast<QCPBars*>(histogram_->plottable(0));
  const QCPAxis* x = histogram_->xAxis;
  const double pixels = std::fabs(x->coordToPixel(bars->width()) - x->coordToPixel(0));
  bars->setPen(pixels >= kOutlinedBarPixels ? QPen(Qt::black, 1) : QPen(Qt::NoPen));
}

void FitCharts::fitHistogramRanges() {
  fitStyledRanges(histogram_);
  histogram_->yAxis->setRangeLower(0);
  // Sideways from the bars' ends (and the outline's, half a bar further)
  // rather than from the bars as drawn, whose width in pixels the last
  // range and size, even of a hidden chart, would bend.
  const bool outlined = !histogram_->graph(0)->data()->isEmpty();
  const double low = bars_.start - (outlined ? 0.5 * bars_.width : 0);
  const double high = bars_.start + static_cast<double>(bars_.count) * bars_.width + (outlined ? 0.5 * bars_.width : 0);
  const double margin = (high - low) * 0.05;
  histogram_->xAxis->setRange(low - margin, high + margin);
}

void FitCharts::exportTo(const QString& path, ImageFormat format) const {
  exportCharts({means_, histogram_, quantiles_}, path, format);
}

void FitCharts::showObserved(const ObservedSeries& series) {
  std::vector<Moments> moments;
  for (const auto& s : series) {
    if (moments.size() < s.size()) moments.resize(s.size());
    for (std::size_t n = 0; n < s.size(); ++n)
      if (!std::isnan(s[n])) moments[n].add(s[n]);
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
  means_->graph(0)->setData(keys, upper, true);
  means_->graph(1)->setData(keys, lower, true);
  means_->graph(2)->setData(keys, mean, true);
  fitStyledRanges(means_);
  means_->replot(QCustomPlot::rpQueuedReplot);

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
  auto* bars = static_cast<QCPBars*>(histogram_->plottable(0));
  bars->setWidth(shown.width);
  bars->setData(barKeys, counts, true);
  bars_ = {shown.start, shown.width, shown.counts.size()};
  setChartTitle(histogram_, QStringLiteral("Reaction times (bars %1 wide)").arg(screenNumber(shown.width, 6)));
  fitHistogramRanges();
  histogram_->replot(QCustomPlot::rpQueuedReplot);
  // Until a fit the quantile chart spans these reaction times, not the last fit's.
  quantiles_->xAxis->setRange(histogram_->xAxis->range());
  quantiles_->yAxis->setRange(histogram_->xAxis->range());
  quantiles_->replot(QCustomPlot::rpQueuedReplot);
}

void FitCharts::clearModel() {
  for (int g : {3, 4}) means_->graph(g)->data()->clear();
  histogram_->graph(0)->data()->clear();
  for (int g : {0, 1}) quantiles_->graph(g)->data()->clear();
  setChartTitle(quantiles_, quantilesTitle(kNaN));
  for (QCustomPlot* chart : all()) chart->replot(QCustomPlot::rpQueuedReplot);
}

void FitCharts::showModel(const FittedCharts& model) {
  // Everything was worked out on the job's thread: the charts only draw.
  QVector<double> keys, plusSd;
  for (std::size_t n = 0; n < model.expectedRT.size(); ++n) {
    keys.push_back(static_cast<double>(n + 1));
    plusSd.push_back(model.meanPlusSD);
  }
  means_->graph(3)->setData(keys, QVector<double>(model.expectedRT.begin(), model.expectedRT.end()), true);
  means_->graph(4)->setData(keys, plusSd, true);
  fitStyledRanges(means_);

  // An outline over the bars, closed at both ends.
  QVector<double> outlineKeys{bars_.start - 0.5 * bars_.width};
  QVector<double> outline{0};
  for (std::size_t i = 0; i < model.barCounts.size(); ++i) {
    outlineKeys.push_back(bars_.start + (static_cast<double>(i) + 0.5) * bars_.width);
    outline.push_back(model.barCounts[i]);
  }
  outlineKeys.push_back(bars_.start + (static_cast<double>(model.barCounts.size()) + 0.5) * bars_.width);
  outline.push_back(0);
  if (!model.barCounts.empty()) histogram_->graph(0)->setData(outlineKeys, outline, true);
  fitHistogramRanges();

  const std::vector<double>& xs = model.observedQuantiles;
  const std::vector<double>& ys = model.fittedQuantiles;
  if (!xs.empty() && !ys.empty()) {
    const double low = std::min(xs.front(), ys.front());
    const double high = std::max(xs.back(), ys.back());
    quantiles_->graph(0)->setData({low, high}, {low, high}, true);
    quantiles_->graph(1)->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()), true);
  }
  // The contaminants' share beside the quantiles they bend: the upper ones
  // above all.
  setChartTitle(quantiles_, quantilesTitle(model.contaminants));
  fitStyledRanges(quantiles_);
  for (QCustomPlot* chart : all()) chart->replot(QCustomPlot::rpQueuedReplot);
}
