// The charts with a whole reaction of a million steps: adding its points,
// repainting the path, and the repaint after a user's zoom or scroll.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <qcustomplot.h>

#include "ui/charts.h"

namespace {

constexpr int kSteps = 1'000'000;

// An inhibition path of kSteps steps over the time axis 0..25: rising while
// working, falling while resting, as a reaction's does.
void addPath(Charts& charts) {
  double inhibition = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    inhibition += (i / 997) % 3 == 0 ? -0.8e-4 : 1e-4;
    if (inhibition < 0) inhibition = 0;
    charts.addPoint(Series::InhibitionPath, i * (25.0 / kSteps), inhibition);
  }
  charts.addPoint(Series::Marker, 25.0, 0.0);
}

// Both charts in a shown window, the inhibition plot holding the path.
struct ShownCharts {
  QWidget window;
  Charts charts{&window};

  ShownCharts() {
    window.resize(650, 440);
    charts.reactionTimeChart()->setGeometry(32, 64, 585, 153);
    charts.inhibitionChart()->setGeometry(32, 264, 585, 145);
    window.show();
    addPath(charts);
    QCoreApplication::processEvents();
  }

  QCustomPlot* plot() const { return static_cast<QCustomPlot*>(charts.inhibitionChart()); }

  QPointF inPlot(double across, double down) const {
    const QRect area = charts.plotArea(Axis::Time);
    return QPointF(area.left() + across * area.width(), area.top() + down * area.height());
  }

  void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPointF at) const {
    QMouseEvent event(type, at, plot()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(plot(), &event);
  }
};

void BM_AddMillionPoints(benchmark::State& state) {
  QWidget parent;
  Charts charts(&parent);
  for (auto _ : state) {
    charts.clearSeries(Series::InhibitionPath);
    addPath(charts);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_AddMillionPoints)->Unit(benchmark::kMillisecond);

// Everything a repaint of the path does, from the fit of the inhibition
// maximum through the layout to the widget's pixels.
void BM_ReplotMillionPointPath(benchmark::State& state) {
  ShownCharts shown;
  for (auto _ : state) shown.plot()->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_ReplotMillionPointPath)->Unit(benchmark::kMillisecond);

// A zoom drag into the middle of the path, then (next iteration) the undo
// drag back out; each followed by the repaint it queued.
void BM_ZoomReplot(benchmark::State& state) {
  ShownCharts shown;
  bool zoomIn = true;
  for (auto _ : state) {
    const QPointF from = zoomIn ? shown.inPlot(0.3, 0.2) : shown.inPlot(0.7, 0.8);
    const QPointF to = zoomIn ? shown.inPlot(0.7, 0.8) : shown.inPlot(0.3, 0.2);
    shown.mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    shown.mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    shown.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    QCoreApplication::processEvents();
    zoomIn = !zoomIn;
  }
}
BENCHMARK(BM_ZoomReplot)->Unit(benchmark::kMillisecond);

// One mouse move of a scroll drag, back and forth, and the repaint it queued.
void BM_ScrollReplot(benchmark::State& state) {
  ShownCharts shown;
  const QPointF middle = shown.inPlot(0.5, 0.5);
  shown.mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, middle);
  bool forth = true;
  for (auto _ : state) {
    shown.mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, middle + (forth ? QPointF(7, 3) : QPointF(0, 0)));
    QCoreApplication::processEvents();
    forth = !forth;
  }
  shown.mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, middle);
}
BENCHMARK(BM_ScrollReplot)->Unit(benchmark::kMillisecond);

}  // namespace
