#ifndef RTSIM_UI_CHARTS_H
#define RTSIM_UI_CHARTS_H

#include <memory>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QRect>
#include <QString>

#include "model/reaction_view.h"

class QWidget;

/// The two ends of an axis, in data units.
struct AxisRange {
  double minimum = 0.0;
  double maximum = 0.0;
};

/// A tick label as drawn: its text and the widget pixel coordinate of its
/// tick along the axis.
struct TickLabel {
  double pixel = 0.0;
  QString text;
};

/// The window's two charts: the reaction-time plot ("Chart2": ReactionTimes,
/// Mean, MeanPlusSD over ReactionNumber x ReactionTime) and the inhibition
/// plot ("Chart1": InhibitionPath and Marker over Time x Inhibition).
///
/// Both widgets are created as children of the parent given to the
/// constructor; the window places and sizes them. Changes made through this
/// class only queue a repaint, so any number of them shows at once when the
/// event loop next runs. The user zooms (left drag to the lower right), undoes
/// (left drag in any other direction) and scrolls (right drag) inside a
/// chart's plot area; the wheel does nothing to a chart but passes on to its
/// parent, and neither chart takes focus. A range beyond what the chart
/// library can draw is drawn as the nearest one it can, while axisRange()
/// still answers the range as set. A point of a series with markers
/// (ReactionTimes, Marker) beyond the plot area is marked by a small arrow
/// just inside the nearest edge, pointing towards it.
/// Destroy it before its parent, or at least do not call it once the parent
/// (and so the widgets) is gone.
class Charts {
 public:
  /// Creates both chart widgets as children of `parent`, with every series
  /// empty, every axis fixed at 0 to 25 except Inhibition, whose minimum is 0
  /// and whose maximum is fitted to InhibitionPath and Marker.
  explicit Charts(QWidget* parent);
  /// Deletes the two widgets if their parent has not already done so.
  ~Charts();
  Charts(const Charts&) = delete;
  Charts& operator=(const Charts&) = delete;

  /// The reaction-time plot, object name "Chart2".
  QWidget* reactionTimeChart() const;
  /// The inhibition plot, object name "Chart1".
  QWidget* inhibitionChart() const;

  /// Removes every point of the series.
  void clearSeries(Series series);
  /// Inserts (x, y) in ascending x order, after any points with an equal x.
  /// Appending (x not below the last point's x) takes constant time.
  void addPoint(Series series, double x, double y);
  /// Sets both ends of the axis as a fixed range (this also ends the fitting
  /// of the Inhibition maximum). Throws std::runtime_error("Axis Minimum Value
  /// must be <= Maximum") and leaves the axis as it was if minimum > maximum.
  void setAxisRange(Axis axis, double minimum, double maximum);
  /// Sets only the minimum. A fitted maximum stays fitted; a fixed maximum
  /// below the new minimum moves up with it, keeping the axis's width. Never
  /// throws for a range reason.
  void setAxisMinimum(Axis axis, double minimum);

  /// The axis's ends. For a fitted maximum this is the value the chart shows
  /// for the current points and the plot-area height of the last layout.
  AxisRange axisRange(Axis axis) const;
  /// Whether the axis's maximum is fitted to the data. Only Inhibition can
  /// be, until the program fixes its range or the user zooms or scrolls; the
  /// undo of that zoom or scroll makes it fitted again.
  bool isMaximumFitted(Axis axis) const;
  /// The points of the series, in their stored (ascending x) order.
  std::vector<QPointF> points(Series series) const;

  /// The plot area, in widget pixels, of the chart that shows the axis, as
  /// laid out by its last repaint.
  QRect plotArea(Axis axis) const;
  /// The widget pixel coordinate (x for Time and ReactionNumber, y for the
  /// others) at which the axis shows `value`, as of the last repaint.
  double pixelOf(Axis axis, double value) const;
  /// The inverse of pixelOf: the axis value shown at a widget pixel coordinate.
  double valueAt(Axis axis, double pixel) const;
  /// The axis's tick labels as of the last repaint, in axis order. Their
  /// number adapts to the plot area and range, so that neighbouring labels
  /// stay apart.
  std::vector<TickLabel> tickLabels(Axis axis) const;
  /// The font the axis's tick labels are drawn in.
  QFont tickLabelFont(Axis axis) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif
