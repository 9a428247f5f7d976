#ifndef RTSIM_UI_CHART_STYLE_H
#define RTSIM_UI_CHART_STYLE_H

#include <QColor>
#include <QPen>
#include <QString>

class QCPGraph;
class QCPScatterStyle;
class QCustomPlot;
class QWidget;

/// The main window's chart colours.
namespace chart_colors {
inline const QColor kBlue(0, 0, 255);
inline const QColor kRed(255, 0, 0);
inline const QColor kGreen(0, 128, 0);
inline const QColor kLightYellow(255, 255, 128);
inline const QColor kBand(0, 0, 255, 40);
}  // namespace chart_colors

/// A chart of a window beside the main one, in the main window's style:
/// button-face background, black frame, bold one-line title, no focus, a
/// legend in a row of its own under the plot. Users may drag and wheel-zoom.
QCustomPlot* newStyledChart(QWidget* parent, const char* name, const QString& title, const QString& bottom,
                            const QString& left);

/// A graph named `name` (no legend entry when empty) drawn with `pen`.
QCPGraph* addStyledLine(QCustomPlot* chart, const QString& name, const QPen& pen);

/// The chart's axes around its graphs and bars, with a margin of 5 %.
void fitStyledRanges(QCustomPlot* chart);

/// Sets the chart's title.
void setChartTitle(QCustomPlot* chart, const QString& title);

#endif
