/*
 * Builds a chart as a three-row grid, title above plot above legend, then adds lines to it, fits
 * its axes and retitles it. The functions share no state but the chart itself, and retitling
 * relies on the grid cell filled at creation. None of them replots, so the caller does that once
 * its changes are made.
 */
#include "ui/chart_style.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

QCustomPlot* newStyledChart(QWidget* parent, const char* name, const QString& title, const QString& bottom,
                            const QString& left) {
  auto* chart = new QCustomPlot(parent);
  chart->setObjectName(name);
  chart->setFocusPolicy(Qt::NoFocus);
  chart->setBackground(QBrush(chart->palette().color(QPalette::Button)));
  chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  QFont titleFont = chart->font();
  titleFont.setBold(true);
  // The new row pushes the axis rect from row 0 to row 1, freeing the top cell for the title.
  chart->plotLayout()->insertRow(0);
  chart->plotLayout()->addElement(0, 0, new QCPTextElement(chart, title, titleFont));
  chart->plotLayout()->setRowSpacing(0);
  chart->xAxis->setLabel(bottom);
  chart->yAxis->setLabel(left);
  for (QCPAxis* side : {chart->xAxis2, chart->yAxis2}) {
    side->setVisible(true);
    side->setTicks(false);
    side->setTickLabels(false);
  }
  for (QCPAxis* axis : {chart->xAxis, chart->yAxis, chart->xAxis2, chart->yAxis2}) axis->setBasePen(QPen(Qt::black, 1));
  // Under the plot, never over the data.
  chart->legend->setVisible(true);
  chart->legend->setBrush(Qt::NoBrush);
  chart->legend->setBorderPen(Qt::NoPen);
  chart->legend->setFont(chart->font());
  chart->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  // Columns fill first, so a third entry starts a second row.
  chart->legend->setWrap(2);
  chart->axisRect()->insetLayout()->take(chart->legend);
  chart->plotLayout()->addElement(2, 0, chart->legend);
  // The tiny stretch factor leaves nearly all spare height to the plot.
  chart->plotLayout()->setRowStretchFactor(2, 0.001);
  chart->legend->setMargins(QMargins(4, 0, 4, 4));
  // Charts give way to a small screen rather than push the window off it.
  chart->setMinimumSize(160, 120);
  return chart;
}

QCPGraph* addStyledLine(QCustomPlot* chart, const QString& name, const QPen& pen) {
  QCPGraph* graph = chart->addGraph();
  graph->setName(name);
  graph->setPen(pen);
  // addGraph() has already given the graph a legend entry by default.
  if (name.isEmpty()) graph->removeFromLegend();
  return graph;
}

void fitStyledRanges(QCustomPlot* chart) {
  // Hidden graphs don't count towards the ranges.
  chart->rescaleAxes(true);
  for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
    const QCPRange range = axis->range();
    // A range of 0 to 20 gets a margin of 1 and becomes -1 to 21.
    const double margin = range.size() > 0 ? range.size() * 0.05 : std::max(std::fabs(range.center()) * 0.05, 0.5);
    axis->setRange(range.lower - margin, range.upper + margin);
  }
}

void setChartTitle(QCustomPlot* chart, const QString& title) {
  // The cast is unchecked, so the chart must come from newStyledChart(), which puts the title in
  // this cell.
  static_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0))->setText(title);
}
