#include "ui/charts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <qcustomplot.h>
#include <qdrawutil.h>

namespace {

constexpr char kMinimumAboveMaximum[] = "Axis Minimum Value must be <= Maximum";
// The highest fitted point is drawn this far below the top of the plot area.
constexpr int kFitGapPixels = 5;
// A zoom or undo drag must move further than this, both across and down.
constexpr int kDragThresholdPixels = 16;
// Ticks the axes aim at, as the chart library does by default; fewer where
// their labels would come closer than these gaps.
constexpr int kTickCount = 5;
constexpr int kTickLabelGapPixels[2] = {8, 2};  // across, up
// A point beyond the plot area is marked this far inside its edge.
constexpr int kEdgeMarkInsetPixels = 5;
constexpr double kEdgeMarkHalfSize = 4.0;

enum Dimension { Horizontal = 0, Vertical = 1 };

// QCPAxis keeps its previous range when asked for one wider than
// QCPRange::maxRange, with an end beyond it, or narrower than
// QCPRange::minRange. Such a range (extreme parameters give them) is drawn as
// the nearest one it accepts instead: the ends pulled within the limit, the
// width capped around the middle, a too narrow range widened upwards from its
// minimum, so an axis from 0 still starts at 0.
QCPRange nearestShowableRange(QCPRange range) {
  constexpr double kMargin = 0.999;  // keeps the strict limits strictly met
  const double limit = QCPRange::maxRange * kMargin;
  range.lower = std::clamp(range.lower, -limit, limit);
  range.upper = std::clamp(range.upper, -limit, limit);
  if (range.upper - range.lower >= limit) {
    const double middle = range.lower / 2 + range.upper / 2;
    range.lower = middle - limit / 2;
    range.upper = middle + limit / 2;
  }
  // A width below what the library draws; at larger magnitudes the width
  // must also exceed the spacing of doubles there.
  const double narrowest = std::max(QCPRange::minRange / kMargin, std::abs(range.lower) * 1e-13);
  if (range.upper - range.lower <= narrowest) range.upper = range.lower + narrowest;
  // Ends of one sign more than the double range apart in ratio.
  if (range.lower > 0 && std::isinf(range.upper / range.lower)) range.lower = 0;
  if (range.upper < 0 && std::isinf(range.lower / range.upper)) range.upper = 0;
  return range;
}

// One chart. Besides drawing it keeps, for both of its axes, the scale the
// program asked for, so that ranges QCustomPlot cannot show (an empty 0..0)
// still read back as set, and it implements the user's zoom, undo and scroll.
class ChartPlot final : public QCustomPlot {
 public:
  ChartPlot(QWidget* parent, const QString& name, const QString& title,
            const QString& bottomTitle, const QString& leftTitle)
      : QCustomPlot(parent) {
    setObjectName(name);
    setFocusPolicy(Qt::NoFocus);
    // QCustomPlot keeps mouse events from its parents; the wheel, which the
    // chart ignores, must reach the window's page.
    setAttribute(Qt::WA_NoMousePropagation, false);
    setInteractions(QCP::Interactions());
    setSelectionRectMode(QCP::srmNone);
    setBackground(QBrush(palette().color(QPalette::Button)));
    legend->setVisible(false);

    QFont titleFont = font();
    titleFont.setBold(true);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, new QCPTextElement(this, title, titleFont));

    xAxis->setLabel(bottomTitle);
    yAxis->setLabel(leftTitle);
    // The top and right axes only close the black frame around the plot area.
    for (QCPAxis* frameSide : {xAxis2, yAxis2}) {
      frameSide->setVisible(true);
      frameSide->setTicks(false);
      frameSide->setTickLabels(false);
      frameSide->setPadding(0);
    }
    plotLayout()->setRowSpacing(0);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
      axis->setBasePen(QPen(Qt::black, 1));
      axis->setSelectableParts(QCPAxis::spNone);
    }

    for (int d : {Horizontal, Vertical}) {
      scales_[d] = Scale{0.0, 25.0, false};
      linearTicker_[d] = axis(d)->ticker();
      linearTicker_[d]->setTickCount(kTickCount);
      singleTicker_[d] = QSharedPointer<QCPAxisTickerText>::create();
      showScale(d);
    }
  }

  QCPAxis* axis(int d) const { return d == Horizontal ? xAxis : yAxis; }

  // Adds a line series drawn over the ones added before; returns its index.
  int addSeries(const QColor& colour, const QCPScatterStyle& markers, bool fitsMaximum) {
    QCPGraph* graph = addGraph(xAxis, yAxis);
    graph->setPen(QPen(colour, 1, Qt::SolidLine));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(markers);
    graph->setAntialiased(false);
    graph->setAntialiasedScatters(false);
    graph->setSelectable(QCP::stNone);
    series_.push_back(SeriesState{graph, fitsMaximum, kNoPoint});
    return int(series_.size()) - 1;
  }

  void clearSeries(int index) {
    SeriesState& series = series_[index];
    series.graph->data()->clear();
    series.highest = kNoPoint;
    replot(rpQueuedReplot);
  }

  void addPoint(int index, double x, double y) {
    SeriesState& series = series_[index];
    QCPGraphDataContainer& data = *series.graph->data();
    const QCPGraphData point(x, y);
    const bool appends = data.isEmpty() || !(x < (data.constEnd() - 1)->key);
    data.add(point);
    if (!appends) {
      // add() puts a point that lands among the existing ones in front of
      // those with an equal key; move it behind them so equal keys keep the
      // order they arrived in. Appending, the only case that must be cheap,
      // already does.
      const auto first = std::lower_bound(data.begin(), data.end(), point,
                                          qcpLessThanSortKey<QCPGraphData>);
      const auto last = std::upper_bound(first, data.end(), point,
                                         qcpLessThanSortKey<QCPGraphData>);
      std::rotate(first, first + 1, last);
    }
    // Kept as points arrive so the fit never rescans a million points.
    if (y > series.highest) series.highest = y;
    replot(rpQueuedReplot);
  }

  std::vector<QPointF> points(int index) const {
    const QCPGraphDataContainer& data = *series_[index].graph->data();
    std::vector<QPointF> result;
    result.reserve(std::size_t(data.size()));
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
      result.emplace_back(it->key, it->value);
    return result;
  }

  void setRange(int d, double minimum, double maximum) {
    scales_[d] = Scale{minimum, maximum, false};
    showScale(d);
    replot(rpQueuedReplot);
  }

  void setMinimum(int d, double minimum) {
    Scale& scale = scales_[d];
    if (!isFitted(d) && minimum > scale.maximum) {
      // Only reachable after the user scrolled or zoomed the axis below the
      // new minimum: keep the width the user chose rather than refusing.
      scale.maximum = minimum + (scale.maximum - scale.minimum);
    }
    scale.minimum = minimum;
    showScale(d);
    replot(rpQueuedReplot);
  }

  // Makes the vertical maximum follow the data (see fittedMaximum).
  void fitVerticalMaximum() {
    scales_[Vertical].fitted = true;
    showScale(Vertical);
  }

  bool isFitted(int d) const { return scales_[d].fitted; }

  AxisRange range(int d) const { return AxisRange{scales_[d].minimum, shownMaximum(d)}; }

  QRect plotArea() const { return axisRect()->rect(); }

  std::vector<TickLabel> tickLabels(int d) const {
    const QCPAxis* shown = axis(d);
    std::vector<TickLabel> result;
    const QVector<double> ticks = shown->tickVector();
    const QVector<QString> labels = shown->tickVectorLabels();
    for (qsizetype i = 0; i < ticks.size() && i < labels.size(); ++i)
      result.push_back(TickLabel{shown->coordToPixel(ticks[i]), labels[i]});
    return result;
  }

 protected:
  void updateLayout() override {
    QCustomPlot::updateLayout();
    // The fitted maximum depends on the plot area's height, known only now.
    // Its tick labels may need another left margin, so lay out once more;
    // the height does not depend on the vertical axis and stays.
    bool changed = false;
    for (int d : {Horizontal, Vertical}) {
      if (isFitted(d)) changed = showScale(d) || changed;
    }
    changed = spaceTickLabels() || changed;
    if (changed) QCustomPlot::updateLayout();
  }

  void paintEvent(QPaintEvent* event) override {
    QCustomPlot::paintEvent(event);
    QPainter painter(this);
    markPointsBeyondTheEdges(painter);
    if (drag_ == Drag::Zoom) {
      painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRect(dragStart_.toPoint(), dragLast_.toPoint()).normalized());
    }
    qDrawShadePanel(&painter, rect(), palette(), /*sunken=*/false, /*lineWidth=*/1);
  }

  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) {
      setBackground(QBrush(palette().color(QPalette::Button)));
      replot(rpQueuedReplot);
    }
    QCustomPlot::changeEvent(event);
  }

  // QCustomPlot's own handlers (its range drag and zoom, selection, signals)
  // are bypassed on purpose: the charts implement their own drags.
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (drag_ != Drag::None) return;
    const QPointF pos = event->position();
    if (!plotArea().contains(pos.toPoint())) return;
    if (event->button() == Qt::LeftButton) {
      drag_ = Drag::Zoom;
    } else if (event->button() == Qt::RightButton) {
      drag_ = Drag::Scroll;
    } else {
      return;
    }
    dragButton_ = event->button();
    dragStart_ = dragLast_ = pos;
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    if (drag_ == Drag::None) return;
    const QPointF pos = event->position();
    if (!(event->buttons() & dragButton_)) {
      // The release went elsewhere (a popup took the mouse): drop the drag.
      endDrag();
      return;
    }
    if (drag_ == Drag::Zoom) {
      dragLast_ = pos;
      update();
      return;
    }
    if (!plotArea().contains(pos.toPoint())) {
      endDrag();
      return;
    }
    scrollBy(dragLast_, pos);
    dragLast_ = pos;
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (drag_ == Drag::None || event->button() != dragButton_) return;
    if (drag_ == Drag::Zoom) {
      const QPointF pos = event->position();
      const double across = pos.x() - dragStart_.x();
      const double down = pos.y() - dragStart_.y();
      if (std::abs(across) > kDragThresholdPixels && std::abs(down) > kDragThresholdPixels) {
        if (across > 0 && down > 0) {
          zoomTo(dragStart_, pos);
        } else {
          undo();
        }
      }
    }
    endDrag();
  }

  // The wheel does nothing to the chart; it goes on to the window, which
  // scrolls its page.
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  struct Scale {
    double minimum = 0.0;
    double maximum = 0.0;
    // Whether the maximum follows the data. A zoom or scroll fixes it; the
    // undo puts back the flag with the saved scales.
    bool fitted = false;
  };
  struct SeriesState {
    QCPGraph* graph;
    bool fitsMaximum;
    double highest;
  };
  enum class Drag { None, Zoom, Scroll };

  static constexpr double kNoPoint = -std::numeric_limits<double>::infinity();

  // The largest y of the series the maximum is fitted to, with no points 0.
  double highestFittedValue() const {
    double highest = kNoPoint;
    for (const SeriesState& series : series_) {
      if (series.fitsMaximum) highest = std::max(highest, series.highest);
    }
    return highest == kNoPoint ? 0.0 : highest;
  }

  // The maximum that draws the highest point kFitGapPixels below the top of
  // the plot area: the vertical axis spans the plot area's height h in
  // pixels, so the highest value lands h - gap pixels above the minimum. Only
  // a vertical axis is ever fitted.
  double fittedMaximum() const {
    const double minimum = scales_[Vertical].minimum;
    const double highest = highestFittedValue();
    if (!(highest > minimum)) return minimum;
    const double h = axisRect()->height();
    if (h <= kFitGapPixels) return highest;
    return minimum + (highest - minimum) * h / (h - kFitGapPixels);
  }

  double shownMaximum(int d) const { return isFitted(d) ? fittedMaximum() : scales_[d].maximum; }

  // Hands the scale to QCPAxis. QCPAxis silently keeps its old range when
  // asked for an empty one, so an axis from m to m is shown over m..m+1 (or
  // m..2m) with a single tick at m: a point at m lies on the axis line and
  // nothing pretends to a scale that is not there. Returns whether the axis
  // changed.
  bool showScale(int d) {
    QCPAxis* shown = axis(d);
    const double lower = scales_[d].minimum;
    const double upper = shownMaximum(d);
    QSharedPointer<QCPAxisTicker> ticker = linearTicker_[d];
    QCPRange range(lower, upper);
    if (lower == upper && std::isfinite(lower)) {
      range.upper = lower + (lower == 0.0 ? 1.0 : std::abs(lower));
      singleTicker_[d]->clear();
      singleTicker_[d]->addTick(lower, locale().toString(lower, 'g', 6));
      ticker = singleTicker_[d];
    }
    if (!(range.lower < range.upper)) return false;
    range = nearestShowableRange(range);
    if (!QCPRange::validRange(range)) return false;
    const bool changed = shown->range() != range || shown->ticker() != ticker;
    shown->setTicker(ticker);
    shown->setRange(range);
    return changed;
  }

  void rememberScalesOnce() {
    if (saved_) return;
    std::array<Scale, 2> copy = scales_;
    for (int d : {Horizontal, Vertical}) copy[d].maximum = shownMaximum(d);
    saved_ = copy;
  }

  void zoomTo(QPointF topLeft, QPointF bottomRight) {
    rememberScalesOnce();
    const double left = xAxis->pixelToCoord(topLeft.x());
    const double right = xAxis->pixelToCoord(bottomRight.x());
    const double bottom = yAxis->pixelToCoord(bottomRight.y());
    const double top = yAxis->pixelToCoord(topLeft.y());
    setRange(Horizontal, left, right);
    setRange(Vertical, bottom, top);
  }

  // Moves both axes by the values the mouse passed over, so the content
  // follows the mouse.
  void scrollBy(QPointF from, QPointF to) {
    if (from == to) return;
    rememberScalesOnce();
    const double shift[2] = {xAxis->pixelToCoord(to.x()) - xAxis->pixelToCoord(from.x()),
                             yAxis->pixelToCoord(to.y()) - yAxis->pixelToCoord(from.y())};
    std::array<AxisRange, 2> ranges{range(Horizontal), range(Vertical)};
    for (int d : {Horizontal, Vertical})
      setRange(d, ranges[d].minimum - shift[d], ranges[d].maximum - shift[d]);
  }

  // Puts back the scales from before the first zoom or scroll since the last
  // undo, with whether each maximum followed the data: a fit the zoom ended
  // resumes, so later paths are not cut off at the zoomed maximum.
  void undo() {
    if (!saved_) return;
    scales_ = *saved_;
    saved_.reset();
    for (int d : {Horizontal, Vertical}) showScale(d);
    replot(rpQueuedReplot);
  }

  // For each axis with ordinary ticks, the most ticks up to kTickCount whose
  // labels keep their gap from each other, at the plot area's size and the
  // axis's range of the coming repaint. Returns whether a count changed.
  bool spaceTickLabels() {
    bool changed = false;
    for (int d : {Horizontal, Vertical}) {
      QCPAxis* shown = axis(d);
      const QSharedPointer<QCPAxisTicker>& ticker = linearTicker_[d];
      if (shown->ticker() != ticker) continue;
      const int before = ticker->tickCount();
      int count = kTickCount;
      for (; count > 1; --count) {
        ticker->setTickCount(count);
        if (tickLabelsApart(shown, d)) break;
      }
      ticker->setTickCount(count);
      changed = changed || count != before;
    }
    return changed;
  }

  bool tickLabelsApart(QCPAxis* shown, int d) const {
    QVector<double> ticks;
    QVector<QString> labels;
    shown->ticker()->generate(shown->range(), locale(), shown->numberFormat().at(0), shown->numberPrecision(), ticks,
                              nullptr, &labels);
    const QFontMetrics metrics(shown->tickLabelFont());
    // Half the extent of a label along the axis.
    auto halfExtent = [&](const QString& label) {
      return (d == Horizontal ? metrics.horizontalAdvance(label) : metrics.height()) / 2.0;
    };
    for (qsizetype i = 1; i < ticks.size(); ++i) {
      const double apart = std::abs(shown->coordToPixel(ticks[i]) - shown->coordToPixel(ticks[i - 1]));
      if (apart < halfExtent(labels[i - 1]) + halfExtent(labels[i]) + kTickLabelGapPixels[d]) return false;
    }
    return true;
  }

  // A point of a series with markers that lies beyond the plot area would
  // not show at all: a small arrow just inside the nearest edge points
  // towards it, in the series' marker colours, so the user knows to scroll.
  void markPointsBeyondTheEdges(QPainter& painter) const {
    const QRect area = axisRect()->rect();
    const QRectF inset = QRectF(area).adjusted(kEdgeMarkInsetPixels, kEdgeMarkInsetPixels, -kEdgeMarkInsetPixels,
                                               -kEdgeMarkInsetPixels);
    if (inset.isEmpty()) return;
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const SeriesState& series : series_) {
      const QCPScatterStyle& markers = series.graph->scatterStyle();
      if (markers.isNone()) continue;
      painter.setPen(markers.pen());
      painter.setBrush(markers.brush());
      const QCPGraphDataContainer& data = *series.graph->data();
      for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const QPointF at(xAxis->coordToPixel(it->key), yAxis->coordToPixel(it->value));
        if (std::isnan(at.x()) || std::isnan(at.y())) continue;
        const QPointF towards((at.x() < area.left()) ? -1 : (at.x() > area.right() + 1) ? 1 : 0,
                              (at.y() < area.top()) ? -1 : (at.y() > area.bottom() + 1) ? 1 : 0);
        if (towards.isNull()) continue;
        const QPointF place(std::clamp(at.x(), inset.left(), inset.right()),
                            std::clamp(at.y(), inset.top(), inset.bottom()));
        drawArrow(painter, place, towards);
      }
    }
    painter.restore();
  }

  // A triangle around `place` with its apex in the direction `towards`.
  static void drawArrow(QPainter& painter, QPointF place, QPointF towards) {
    const double length = std::hypot(towards.x(), towards.y());
    const QPointF along = towards / length * kEdgeMarkHalfSize;
    const QPointF across(-along.y(), along.x());
    const QPointF points[] = {place + along, place - along + across, place - along - across};
    painter.drawPolygon(points, 3);
  }

  void endDrag() {
    if (drag_ == Drag::Zoom) update();
    drag_ = Drag::None;
  }

  std::array<Scale, 2> scales_;
  std::optional<std::array<Scale, 2>> saved_;
  std::vector<SeriesState> series_;
  std::array<QSharedPointer<QCPAxisTicker>, 2> linearTicker_;
  std::array<QSharedPointer<QCPAxisTickerText>, 2> singleTicker_;

  Drag drag_ = Drag::None;
  Qt::MouseButton dragButton_ = Qt::NoButton;
  QPointF dragStart_;
  QPointF dragLast_;
};

QCPScatterStyle noMarkers() { return QCPScatterStyle(QCPScatterStyle::ssNone); }

// Circles of radius 3 px: QCustomPlot's size is the diameter.
QCPScatterStyle circleMarkers() {
  return QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1), QBrush(QColor(255, 255, 128)), 6);
}

// A downward triangle whose flat top runs 4 px above the point from 4 px left
// to 4 px right, apex 4 px below. ssTriangleInverted is equilateral (its top
// edge sits about 3 px above the point), so the shape is given as a custom
// path, which QCustomPlot scales by size / 6: size 6 keeps it in pixels.
QCPScatterStyle wedgeMarkers() {
  QPainterPath triangle;
  triangle.moveTo(-4, -4);
  triangle.lineTo(4, -4);
  triangle.lineTo(0, 4);
  triangle.closeSubpath();
  return QCPScatterStyle(triangle, QPen(Qt::black, 1), QBrush(QColor(255, 255, 0)), 6);
}

}  // namespace

struct Charts::Impl {
  QPointer<ChartPlot> reactionTime;
  QPointer<ChartPlot> inhibition;
  int reactionTimes = 0;
  int mean = 0;
  int meanPlusSd = 0;
  int inhibitionPath = 0;
  int marker = 0;

  struct SeriesSlot {
    ChartPlot* chart;
    int index;
  };
  struct AxisSlot {
    ChartPlot* chart;
    int dimension;
  };

  SeriesSlot slot(Series series) const {
    switch (series) {
      case Series::InhibitionPath: return {inhibition, inhibitionPath};
      case Series::ReactionTimes: return {reactionTime, reactionTimes};
      case Series::Marker: return {inhibition, marker};
      case Series::Mean: return {reactionTime, mean};
      case Series::MeanPlusSD: return {reactionTime, meanPlusSd};
    }
    throw std::invalid_argument("unknown chart series");
  }

  AxisSlot slot(Axis axis) const {
    switch (axis) {
      case Axis::Time: return {inhibition, Horizontal};
      case Axis::Inhibition: return {inhibition, Vertical};
      case Axis::ReactionNumber: return {reactionTime, Horizontal};
      case Axis::ReactionTime: return {reactionTime, Vertical};
    }
    throw std::invalid_argument("unknown chart axis");
  }
};

Charts::Charts(QWidget* parent) : impl_(std::make_unique<Impl>()) {
  auto* reactionTime = new ChartPlot(parent, QStringLiteral("Chart2"), QStringLiteral("Reaction Time Plot"),
                                     QStringLiteral("Reaction number"), QStringLiteral("Reaction time"));
  impl_->reactionTime = reactionTime;
  // Drawn in this order, each over the ones before.
  impl_->reactionTimes = reactionTime->addSeries(QColor(0, 0, 255), circleMarkers(), false);
  impl_->mean = reactionTime->addSeries(QColor(255, 0, 0), noMarkers(), false);
  impl_->meanPlusSd = reactionTime->addSeries(QColor(0, 128, 0), noMarkers(), false);

  auto* inhibition = new ChartPlot(parent, QStringLiteral("Chart1"), QStringLiteral("Inhibition Plot"),
                                   QStringLiteral("Time"), QStringLiteral("Inhibition"));
  impl_->inhibition = inhibition;
  impl_->inhibitionPath = inhibition->addSeries(QColor(0, 0, 255), noMarkers(), true);
  impl_->marker = inhibition->addSeries(QColor(255, 255, 0), wedgeMarkers(), true);
  inhibition->setRange(Vertical, 0.0, 0.0);
  inhibition->fitVerticalMaximum();
}

Charts::~Charts() {
  delete impl_->inhibition.data();
  delete impl_->reactionTime.data();
}

QWidget* Charts::reactionTimeChart() const { return impl_->reactionTime; }

QWidget* Charts::inhibitionChart() const { return impl_->inhibition; }

void Charts::clearSeries(Series series) {
  const auto [chart, index] = impl_->slot(series);
  chart->clearSeries(index);
}

void Charts::addPoint(Series series, double x, double y) {
  const auto [chart, index] = impl_->slot(series);
  chart->addPoint(index, x, y);
}

void Charts::setAxisRange(Axis axis, double minimum, double maximum) {
  if (minimum > maximum) throw std::runtime_error(kMinimumAboveMaximum);
  const auto [chart, dimension] = impl_->slot(axis);
  chart->setRange(dimension, minimum, maximum);
}

void Charts::setAxisMinimum(Axis axis, double minimum) {
  const auto [chart, dimension] = impl_->slot(axis);
  chart->setMinimum(dimension, minimum);
}

AxisRange Charts::axisRange(Axis axis) const {
  const auto [chart, dimension] = impl_->slot(axis);
  return chart->range(dimension);
}

bool Charts::isMaximumFitted(Axis axis) const {
  const auto [chart, dimension] = impl_->slot(axis);
  return chart->isFitted(dimension);
}

std::vector<QPointF> Charts::points(Series series) const {
  const auto [chart, index] = impl_->slot(series);
  return chart->points(index);
}

QRect Charts::plotArea(Axis axis) const { return impl_->slot(axis).chart->plotArea(); }

double Charts::pixelOf(Axis axis, double value) const {
  const auto [chart, dimension] = impl_->slot(axis);
  return chart->axis(dimension)->coordToPixel(value);
}

double Charts::valueAt(Axis axis, double pixel) const {
  const auto [chart, dimension] = impl_->slot(axis);
  return chart->axis(dimension)->pixelToCoord(pixel);
}

std::vector<TickLabel> Charts::tickLabels(Axis axis) const {
  const auto [chart, dimension] = impl_->slot(axis);
  return chart->tickLabels(dimension);
}

QFont Charts::tickLabelFont(Axis axis) const {
  const auto [chart, dimension] = impl_->slot(axis);
  return chart->axis(dimension)->tickLabelFont();
}
