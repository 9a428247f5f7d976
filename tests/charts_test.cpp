// The two charts as real widgets on Qt's offscreen platform, driven by real
// mouse events and checked through their scales and their rendered pixels.
#include "ui/charts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Compared as a whole text, so a change of the wording in Charts has to be made here as well.
constexpr char kRefusal[] = "Axis Minimum Value must be <= Maximum";

void expectRange(const Charts& charts, Axis axis, double minimum, double maximum) {
  const AxisRange range = charts.axisRange(axis);
  // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, which leaves room for
  // rounding when a range is computed back from pixels.
  EXPECT_DOUBLE_EQ(range.minimum, minimum);
  EXPECT_DOUBLE_EQ(range.maximum, maximum);
}

// Both charts in a window, placed as the main window places them.
class ChartsTest : public ::testing::Test {
 protected:
  // Plot areas and pixel positions are asked for from the first line of the tests, so the window
  // has to be exposed and its queued repaints done before that. A failed ASSERT in SetUp keeps the
  // test body from running.
  void SetUp() override {
    window_.resize(650, 440);
    charts_.reactionTimeChart()->setGeometry(32, 64, 585, 153);
    charts_.inhibitionChart()->setGeometry(32, 264, 585, 145);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    settle();
  }

  // Runs the queued repaints.
  static void settle() { QCoreApplication::processEvents(); }

  // Time and Inhibition are the two axes of the lower chart; the other two belong to the upper
  // one.
  QWidget* chartOf(Axis axis) const {
    return axis == Axis::Time || axis == Axis::Inhibition ? charts_.inhibitionChart()
                                                          : charts_.reactionTimeChart();
  }

  // A pixel of the plot area, as fractions of its width and height.
  QPoint inPlot(Axis axis, double across, double down) const {
    // Fractions run from 0 to 1, and down counts from the top as pixels do. On a vertical axis,
    // 0.1 down is therefore near the maximum, not the minimum.
    const QRect area = charts_.plotArea(axis);
    return QPoint(area.left() + int(across * area.width()), area.top() + int(down * area.height()));
  }

  // Press, a few moves, release: what a user's drag delivers.
  static void drag(QWidget* chart, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(chart, button, Qt::NoModifier, from);
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step)
      QTest::mouseMove(chart, from + (to - from) * step / kSteps);
    QTest::mouseRelease(chart, button, Qt::NoModifier, to);
    settle();
  }

  // Only performs the left drag. Whether it zooms, undoes or does nothing depends on its direction
  // and length.
  void zoom(Axis axis, QPoint from, QPoint to) { drag(chartOf(axis), Qt::LeftButton, from, to); }

  // Zooms the chart of `axis` into its middle.
  void zoomIntoMiddle(Axis axis) { zoom(axis, inPlot(axis, 0.25, 0.25), inPlot(axis, 0.75, 0.75)); }

  // The undo gesture: a left drag up and to the left.
  void undo(Axis axis) { zoom(axis, inPlot(axis, 0.75, 0.75), inPlot(axis, 0.25, 0.25)); }

  std::vector<AxisRange> allRanges() const {
    std::vector<AxisRange> ranges;
    // The "axis 0" to "axis 3" in the messages of expectRanges follow this order.
    for (Axis axis : {Axis::Time, Axis::Inhibition, Axis::ReactionNumber, Axis::ReactionTime})
      ranges.push_back(charts_.axisRange(axis));
    return ranges;
  }

  void expectRanges(const std::vector<AxisRange>& expected) const {
    const std::vector<AxisRange> actual = allRanges();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(actual[i].minimum, expected[i].minimum) << "axis " << i;
      EXPECT_DOUBLE_EQ(actual[i].maximum, expected[i].maximum) << "axis " << i;
    }
  }

  // Must be declared before charts_, which takes its address. Members are destroyed in reverse
  // order, so the charts go before the window that is their parent.
  QWidget window_;
  Charts charts_{&window_};
};

TEST_F(ChartsTest, StartsWithTheirNamesAndRanges) {
  EXPECT_EQ(charts_.reactionTimeChart()->objectName(), "Chart2");
  EXPECT_EQ(charts_.inhibitionChart()->objectName(), "Chart1");
  EXPECT_EQ(charts_.reactionTimeChart()->parentWidget(), &window_);
  EXPECT_EQ(charts_.inhibitionChart()->parentWidget(), &window_);

  struct Case {
    Axis axis;
    double maximum;
    bool fitted;
  };
  // Three axes start at a fixed 0..25. The inhibition axis starts empty at 0..0, because its
  // maximum is fitted to points and there are none yet.
  for (const Case& c : {Case{Axis::Time, 25, false}, Case{Axis::ReactionNumber, 25, false},
                        Case{Axis::ReactionTime, 25, false}, Case{Axis::Inhibition, 0, true}}) {
    SCOPED_TRACE(int(c.axis));
    expectRange(charts_, c.axis, 0, c.maximum);
    EXPECT_EQ(charts_.isMaximumFitted(c.axis), c.fitted);
  }
  // The empty 0..0 inhibition axis paints: the time axis line is where 0 is.
  EXPECT_FALSE(charts_.inhibitionChart()->grab().isNull());
  // The width of this axis is zero, so the place of a value cannot come from a plain division by
  // the width. Value 0 still has to land on the bottom row.
  EXPECT_EQ(charts_.pixelOf(Axis::Inhibition, 0), charts_.plotArea(Axis::Time).bottom());
}

TEST_F(ChartsTest, KeepsPointsInAscendingXWithEqualXInArrivalOrder) {
  struct Case {
    const char* name;
    std::vector<QPointF> added;  // y numbers the points
    std::vector<double> expectedOrder;
  };
  // Each y is the arrival number of its point, so the order of the y values shows where a point
  // was put. In the fourth case the late point with x = 2 goes behind the two others at 2 and
  // before the one at 3, which gives 0, 1, 2, 4, 3.
  const std::vector<Case> cases = {
      {"appends equal x", {{1, 0}, {2, 1}, {2, 2}}, {0, 1, 2}},
      {"prepends", {{2, 0}, {1, 1}}, {1, 0}},
      {"equal to the first", {{1, 0}, {2, 1}, {1, 2}}, {0, 2, 1}},
      {"among equal x in the middle", {{1, 0}, {2, 1}, {2, 2}, {3, 3}, {2, 4}}, {0, 1, 2, 4, 3}},
      {"several into one gap", {{0, 0}, {5, 1}, {3, 2}, {3, 3}, {3, 4}}, {0, 2, 3, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one series, which has to be empty before the next is added.
    charts_.clearSeries(Series::Mean);
    for (const QPointF& p : c.added) charts_.addPoint(Series::Mean, p.x(), p.y());
    std::vector<double> order;
    for (const QPointF& p : charts_.points(Series::Mean)) order.push_back(p.y());
    EXPECT_EQ(order, c.expectedOrder);
  }
}

TEST_F(ChartsTest, SeriesAreSeparateAndClearEmptiesOne) {
  charts_.addPoint(Series::ReactionTimes, 1, 10);
  charts_.addPoint(Series::Mean, 1, 11);
  charts_.addPoint(Series::InhibitionPath, 0.5, 3);
  charts_.clearSeries(Series::Mean);
  EXPECT_EQ(charts_.points(Series::ReactionTimes), std::vector<QPointF>{QPointF(1, 10)});
  EXPECT_TRUE(charts_.points(Series::Mean).empty());
  EXPECT_EQ(charts_.points(Series::InhibitionPath), std::vector<QPointF>{QPointF(0.5, 3)});
}

TEST_F(ChartsTest, SetAxisRangeRefusesOnlyAMinimumAboveTheMaximum) {
  struct Case {
    Axis axis;
    double minimum;
    double maximum;
    bool refused;
  };
  // A minimum of 1e-9 over a maximum of 0 is refused, so there is no tolerance. Equal ends such as
  // 4..4 are accepted.
  for (const Case& c : {Case{Axis::ReactionTime, 5, 4, true}, Case{Axis::Time, 1e-9, 0, true},
                        Case{Axis::Inhibition, 3, 2, true}, Case{Axis::ReactionNumber, 4, 4, false},
                        Case{Axis::ReactionTime, -3, 7, false}}) {
    SCOPED_TRACE(std::to_string(c.minimum) + ".." + std::to_string(c.maximum));
    const AxisRange before = charts_.axisRange(c.axis);
    if (c.refused) {
      try {
        charts_.setAxisRange(c.axis, c.minimum, c.maximum);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), kRefusal);
      }
      // A refused call must leave the old range in place and not store one of its two ends.
      expectRange(charts_, c.axis, before.minimum, before.maximum);
    } else {
      charts_.setAxisRange(c.axis, c.minimum, c.maximum);
      expectRange(charts_, c.axis, c.minimum, c.maximum);
    }
  }
  // A fixed range ends the fit of the inhibition maximum.
  charts_.setAxisRange(Axis::Inhibition, 0, 10);
  charts_.addPoint(Series::InhibitionPath, 1, 50);
  settle();
  // With the fit still on, the point at 50 would have raised the maximum above 50.
  expectRange(charts_, Axis::Inhibition, 0, 10);
}

TEST_F(ChartsTest, SetAxisMinimumKeepsTheMaximumOrItsWidth) {
  // The maximum 25 lies above the new minimum and is kept.
  charts_.setAxisMinimum(Axis::ReactionTime, 3);
  expectRange(charts_, Axis::ReactionTime, 3, 25);

  // Here the maximum -4 lies below the new minimum 0, and keeping it would turn the axis round.
  // The width of 6 is kept instead, so -10..-4 becomes 0..6.
  charts_.setAxisRange(Axis::Time, -10, -4);
  EXPECT_NO_THROW(charts_.setAxisMinimum(Axis::Time, 0));
  expectRange(charts_, Axis::Time, 0, 6);

  // The fitted maximum stays fitted.
  charts_.setAxisMinimum(Axis::Inhibition, 0);
  charts_.addPoint(Series::InhibitionPath, 1, 8);
  settle();
  EXPECT_TRUE(charts_.isMaximumFitted(Axis::Inhibition));
  EXPECT_GT(charts_.axisRange(Axis::Inhibition).maximum, 8);
}

TEST_F(ChartsTest, SetAxisMinimumAfterTheUserScrolledBelowItDoesNotFail) {
  charts_.setAxisRange(Axis::Inhibition, 0, 10);
  settle();
  QWidget* chart = charts_.inhibitionChart();
  // Content follows the mouse: dragging up twice moves the axis below 0.
  for (int i = 0; i < 2; ++i) drag(chart, Qt::RightButton, inPlot(Axis::Time, 0.5, 0.95), inPlot(Axis::Time, 0.5, 0.05));
  // Each drag covers 0.9 of the plot height, so an axis of 0..10 moves down by about 9 a time and
  // ends near -18..-8.
  const AxisRange scrolled = charts_.axisRange(Axis::Inhibition);
  // Makes sure that the axis really lies below 0 as a whole; otherwise the call below would meet
  // the ordinary case in which the maximum is kept.
  ASSERT_LT(scrolled.maximum, 0);

  EXPECT_NO_THROW(charts_.setAxisMinimum(Axis::Inhibition, 0));
  expectRange(charts_, Axis::Inhibition, 0, scrolled.maximum - scrolled.minimum);
}

TEST_F(ChartsTest, FitsTheInhibitionMaximumFivepixelsAboveTheHighestPoint) {
  struct Case {
    const char* name;
    std::vector<QPointF> path;
    std::vector<QPointF> marker;
    double highest;
  };
  // The highest point counts over the path and the marker together, and also outside the visible
  // time: the 9 at time 100 decides although the axis ends at 25. The last case follows one with a
  // highest value of 3, so the maximum must also come down again.
  const std::vector<Case> cases = {
      {"path", {{0, 0}, {2, 7.3}, {4, 1}}, {{4, 0}}, 7.3},
      {"point beyond the visible time", {{0, 0}, {5, 2}, {100, 9}}, {}, 9},
      {"marker higher than the path", {{0, 0}, {1, 2}}, {{1, 3}}, 3},
      {"lower than before the clear", {{0, 0.5}, {1, 0.25}}, {}, 0.5},
  };
  charts_.addPoint(Series::InhibitionPath, 0, 1000);  // cleared by every case
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    charts_.clearSeries(Series::InhibitionPath);
    charts_.clearSeries(Series::Marker);
    for (const QPointF& p : c.path) charts_.addPoint(Series::InhibitionPath, p.x(), p.y());
    for (const QPointF& p : c.marker) charts_.addPoint(Series::Marker, p.x(), p.y());
    // The scale is read after the queued repaints have run, when the points added above have been
    // taken into the fit.
    settle();
    const double top = charts_.pixelOf(Axis::Inhibition, charts_.axisRange(Axis::Inhibition).maximum);
    // Pixels count downwards, so top + 5 lies five pixels below the upper edge. The expected
    // distance is in pixels and not in units of the axis, whatever the size of the values.
    EXPECT_NEAR(charts_.pixelOf(Axis::Inhibition, c.highest), top + 5, 1e-6);
    EXPECT_EQ(charts_.axisRange(Axis::Inhibition).minimum, 0);
  }
  // No points: back to 0..0.
  charts_.clearSeries(Series::InhibitionPath);
  charts_.clearSeries(Series::Marker);
  settle();
  expectRange(charts_, Axis::Inhibition, 0, 0);
}

TEST_F(ChartsTest, TheFitPausesWhileZoomedAndResumesAtTheUndo) {
  charts_.addPoint(Series::InhibitionPath, 0, 0);
  charts_.addPoint(Series::InhibitionPath, 10, 4);
  settle();
  const AxisRange fitted = charts_.axisRange(Axis::Inhibition);

  zoomIntoMiddle(Axis::Time);
  EXPECT_FALSE(charts_.isMaximumFitted(Axis::Inhibition));
  // Kept to show that the point at 40 added next does not move a zoomed axis.
  const AxisRange zoomed = charts_.axisRange(Axis::Inhibition);
  charts_.addPoint(Series::InhibitionPath, 12, 40);
  settle();
  expectRange(charts_, Axis::Inhibition, zoomed.minimum, zoomed.maximum);

  // The undo brings back the fit, which takes in what came since.
  undo(Axis::Time);
  EXPECT_TRUE(charts_.isMaximumFitted(Axis::Inhibition));
  // The undo does not simply put back the old maximum, which was fitted to a highest point of 4.
  // It turns the fit on again, and the fit then sees the 40.
  EXPECT_GT(charts_.axisRange(Axis::Inhibition).maximum, 40);
  // As a new reaction does: a new path, the minimum set again.
  charts_.clearSeries(Series::InhibitionPath);
  charts_.setAxisMinimum(Axis::Inhibition, 0);
  charts_.addPoint(Series::InhibitionPath, 0, 0);
  charts_.addPoint(Series::InhibitionPath, 14, 80);
  settle();
  EXPECT_TRUE(charts_.isMaximumFitted(Axis::Inhibition));
  const double top = charts_.pixelOf(Axis::Inhibition, charts_.axisRange(Axis::Inhibition).maximum);
  EXPECT_NEAR(charts_.pixelOf(Axis::Inhibition, 80), top + 5, 1e-6);
  EXPECT_GT(fitted.maximum, 4);

  // A scroll pauses it too, and the undo after it resumes it.
  drag(charts_.inhibitionChart(), Qt::RightButton, inPlot(Axis::Time, 0.5, 0.5), inPlot(Axis::Time, 0.6, 0.4));
  EXPECT_FALSE(charts_.isMaximumFitted(Axis::Inhibition));
  undo(Axis::Time);
  EXPECT_TRUE(charts_.isMaximumFitted(Axis::Inhibition));
}

// Ranges beyond what the chart library draws are drawn as the nearest it
// does, while the ranges read back as set.
TEST_F(ChartsTest, ExtremeRangesAreDrawnAsTheNearestTheLibraryShows) {
  struct Case {
    const char* name;
    Axis axis;
    double minimum;
    double maximum;
    double drawnMinimum;
    double drawnMaximum;
  };
  // These two bounds are what is drawn. What axisRange gives back is still the range that was set,
  // so each case checks the two separately.
  const double tiny = 1.001e-280;  // just above the narrowest drawable width
  const double huge = 0.999e250;   // just below the widest
  const std::vector<Case> cases = {
      {"narrow time axis", Axis::Time, 0, 4e-290, 0, tiny},
      {"wide time axis", Axis::Time, 0, 4e300, 0, huge},
      {"narrow reaction-time axis", Axis::ReactionTime, 0, 4e-290, 0, tiny},
      {"wide reaction-time axis", Axis::ReactionTime, 0, 4e300, 0, huge},
      {"both ends beyond", Axis::ReactionNumber, -1e300, 1e300, -huge / 2, huge / 2},
      {"ordinary after extreme", Axis::Time, 0, 20, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    charts_.setAxisRange(c.axis, c.minimum, c.maximum);
    settle();
    expectRange(charts_, c.axis, c.minimum, c.maximum);
    const QRect area = charts_.plotArea(c.axis);
    // On a horizontal axis the minimum is at the left edge, on a vertical one at the bottom edge.
    const bool horizontal = c.axis == Axis::Time || c.axis == Axis::ReactionNumber;
    const double low = charts_.valueAt(c.axis, horizontal ? area.left() : area.bottom());
    const double high = charts_.valueAt(c.axis, horizontal ? area.right() : area.top());
    const double width = c.drawnMaximum - c.drawnMinimum;
    // valueAt is asked at whole pixels of the edge, which need not fall exactly on the ends of the
    // range, hence the 3 percent.
    EXPECT_NEAR(low, c.drawnMinimum, width * 0.03);
    EXPECT_NEAR(high, c.drawnMaximum, width * 0.03);
  }

  // A fitted maximum far beyond the limit is drawn at the limit.
  charts_.addPoint(Series::InhibitionPath, 1, 1e300);
  settle();
  // The maximum fitted above a point at 1e300 has to come out larger than the point even though
  // the axis cannot be drawn that wide.
  EXPECT_GT(charts_.axisRange(Axis::Inhibition).maximum, 1e300);
  EXPECT_NEAR(charts_.valueAt(Axis::Inhibition, charts_.plotArea(Axis::Inhibition).top()), huge, huge * 0.03);
}

TEST_F(ChartsTest, ZoomSetsTheValuesUnderTheRectangle) {
  const QPoint from = inPlot(Axis::ReactionNumber, 0.2, 0.1);
  const QPoint to = inPlot(Axis::ReactionNumber, 0.6, 0.7);
  // The four values are read before the drag, because valueAt uses the current scale and would
  // give other values once the zoom has changed it.
  const double left = charts_.valueAt(Axis::ReactionNumber, from.x());
  const double right = charts_.valueAt(Axis::ReactionNumber, to.x());
  const double top = charts_.valueAt(Axis::ReactionTime, from.y());
  const double bottom = charts_.valueAt(Axis::ReactionTime, to.y());

  zoom(Axis::ReactionNumber, from, to);
  expectRange(charts_, Axis::ReactionNumber, left, right);
  // The lower end of the rectangle has the larger y in pixels and the smaller value, so bottom is
  // the minimum.
  expectRange(charts_, Axis::ReactionTime, bottom, top);
  // The other chart is not touched.
  expectRange(charts_, Axis::Time, 0, 25);
}

TEST_F(ChartsTest, ZoomAndUndoNeedMoreThanSixteenPixelsEachWay) {
  zoomIntoMiddle(Axis::Time);  // so that a drag up and left would undo
  const std::vector<AxisRange> zoomed = allRanges();
  const QPoint start = inPlot(Axis::Time, 0.5, 0.5);
  // Each pair stays at 16 pixels or less in at least one direction. (16, 16) is the largest square
  // that does nothing, (-16, -40) and (-40, -10) are too short for an undo, and (0, 0) is a plain
  // click.
  for (QPoint move : {QPoint(10, 40), QPoint(40, 10), QPoint(16, 16), QPoint(16, 40), QPoint(-16, -40),
                      QPoint(-40, -10), QPoint(0, 0)}) {
    SCOPED_TRACE(std::to_string(move.x()) + "," + std::to_string(move.y()));
    zoom(Axis::Time, start, start + move);
    expectRanges(zoomed);
  }
  // None of the moves changed the scale, so start still lies on the same value. 17 pixels each way
  // is the smallest drag that zooms, and the right end of the new axis is the value under pixel
  // start + 17.
  const double left = charts_.valueAt(Axis::Time, start.x());
  const double right = charts_.valueAt(Axis::Time, start.x() + 17);
  zoom(Axis::Time, start, start + QPoint(17, 17));
  expectRange(charts_, Axis::Time, left, right);
}

TEST_F(ChartsTest, UndoRestoresTheScalesFromBeforeTheFirstZoomOnce) {
  const std::vector<AxisRange> original = allRanges();
  zoomIntoMiddle(Axis::ReactionNumber);
  zoomIntoMiddle(Axis::ReactionNumber);
  // The range set by the program while zoomed is not what an undo returns to: the first round of
  // the loop must give 0..25 and not 0..50.
  charts_.setAxisRange(Axis::ReactionNumber, 0, 50);  // undone all the same

  // A drag that goes up, left or both ways undoes; only one to the right and down zooms. In the
  // first round three zooms are undone by a single gesture, in the later rounds one.
  for (QPoint end : {QPoint(-40, -40), QPoint(40, -40), QPoint(-40, 40)}) {
    SCOPED_TRACE(std::to_string(end.x()) + "," + std::to_string(end.y()));
    zoomIntoMiddle(Axis::ReactionNumber);
    const QPoint start = inPlot(Axis::ReactionNumber, 0.5, 0.5);
    zoom(Axis::ReactionNumber, start, start + end);
    expectRanges(original);
  }

  // With nothing zoomed since, an undo changes nothing, not even a range the
  // program set.
  charts_.setAxisRange(Axis::ReactionTime, 2, 3);
  // The saved scales were used up by the last undo. If they were still held, this gesture would
  // bring back 0..25.
  undo(Axis::ReactionNumber);
  expectRange(charts_, Axis::ReactionTime, 2, 3);
}

TEST_F(ChartsTest, UndoAfterScrollAndZoomGoesBackBeforeBoth) {
  charts_.setAxisRange(Axis::Inhibition, 0, 10);
  settle();
  // A fixed range is set first, so that the comparison does not depend on the fit of the
  // inhibition maximum.
  const std::vector<AxisRange> before = allRanges();
  drag(charts_.inhibitionChart(), Qt::RightButton, inPlot(Axis::Time, 0.5, 0.5), inPlot(Axis::Time, 0.7, 0.3));
  zoomIntoMiddle(Axis::Time);
  undo(Axis::Time);
  // The scales are remembered at the first gesture, here the scroll. Remembering them at the zoom
  // would bring back the scrolled position instead.
  expectRanges(before);
}

TEST_F(ChartsTest, ScrollMovesEveryAxisWithTheMouse) {
  charts_.setAxisRange(Axis::Inhibition, 0, 10);
  settle();
  // The second round starts from where the first scroll left the axes, so the ranges and shifts
  // are read anew in the loop.
  for (QPoint move : {QPoint(30, -20), QPoint(-25, 15)}) {
    SCOPED_TRACE(std::to_string(move.x()) + "," + std::to_string(move.y()));
    const QPoint from = inPlot(Axis::Time, 0.5, 0.5);
    const QPoint to = from + move;
    const AxisRange time = charts_.axisRange(Axis::Time);
    const AxisRange inhibition = charts_.axisRange(Axis::Inhibition);
    // The shift is the distance in values between the two pixels on the scale before the drag. A
    // drag to the right gives a positive shift, which is taken off both ends: an axis starting at
    // 0 then starts at minus the shift.
    const double timeShift = charts_.valueAt(Axis::Time, to.x()) - charts_.valueAt(Axis::Time, from.x());
    const double inhibitionShift =
        charts_.valueAt(Axis::Inhibition, to.y()) - charts_.valueAt(Axis::Inhibition, from.y());

    // The axes move against the mouse, so the content moves with it.
    drag(charts_.inhibitionChart(), Qt::RightButton, from, to);
    const AxisRange movedTime = charts_.axisRange(Axis::Time);
    const AxisRange movedInhibition = charts_.axisRange(Axis::Inhibition);
    EXPECT_NEAR(movedTime.minimum, time.minimum - timeShift, 1e-9);
    EXPECT_NEAR(movedTime.maximum, time.maximum - timeShift, 1e-9);
    EXPECT_NEAR(movedInhibition.minimum, inhibition.minimum - inhibitionShift, 1e-9);
    EXPECT_NEAR(movedInhibition.maximum, inhibition.maximum - inhibitionShift, 1e-9);
  }
  expectRange(charts_, Axis::ReactionNumber, 0, 25);
}

TEST_F(ChartsTest, ScrollEndsWhenTheMouseLeavesThePlotArea) {
  QWidget* chart = charts_.inhibitionChart();
  const QRect area = charts_.plotArea(Axis::Time);
  const QPoint from = inPlot(Axis::Time, 0.5, 0.5);
  const QPoint inside = from + QPoint(20, 0);
  // The 20 pixels moved before leaving are all that may count. The later 60 pixels inside the area
  // must add nothing, although the button is still held.
  const double shift = charts_.valueAt(Axis::Time, inside.x()) - charts_.valueAt(Axis::Time, from.x());

  QTest::mousePress(chart, Qt::RightButton, Qt::NoModifier, from);
  QTest::mouseMove(chart, inside);
  QTest::mouseMove(chart, QPoint(inside.x(), area.bottom() + 20));  // below the plot area
  QTest::mouseMove(chart, inside + QPoint(60, 0));                  // back in, button still held
  QTest::mouseRelease(chart, Qt::RightButton, Qt::NoModifier, inside + QPoint(60, 0));
  settle();
  // The time axis started at 0, so its minimum is now minus the shift of the first move.
  EXPECT_NEAR(charts_.axisRange(Axis::Time).minimum, -shift, 1e-9);
}

TEST_F(ChartsTest, OtherGesturesChangeNothing) {
  const std::vector<AxisRange> original = allRanges();
  QWidget* chart = charts_.reactionTimeChart();
  const QRect area = charts_.plotArea(Axis::ReactionNumber);
  const QPoint middle = inPlot(Axis::ReactionNumber, 0.5, 0.5);
  // These two points are inside the widget but outside the plot area. A drag that begins there
  // must do nothing, even when it is long enough for a zoom or goes on into the plot area.
  const QPoint onTitle(area.center().x(), area.top() - 12);
  const QPoint onTickLabels(area.center().x(), area.bottom() + 8);

  drag(chart, Qt::LeftButton, onTitle, onTitle + QPoint(60, 60));
  drag(chart, Qt::RightButton, onTickLabels, onTickLabels + QPoint(60, -60));
  drag(chart, Qt::MiddleButton, middle, middle + QPoint(40, 30));
  // An angle of 120 is one notch of an ordinary wheel. The event is sent straight to the chart, so
  // it does not depend on where the mouse is.
  QWheelEvent wheel(middle, chart->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart, &wheel);
  settle();
  expectRanges(original);
}

TEST_F(ChartsTest, NeitherChartTakesTheFocus) {
  // The window owns both edits as their parent and deletes them.
  auto* before = new QLineEdit(&window_);
  auto* after = new QLineEdit(&window_);
  before->setGeometry(32, 10, 100, 20);
  after->setGeometry(32, 420, 100, 20);
  before->show();
  after->show();
  QWidget::setTabOrder(before, charts_.reactionTimeChart());
  QWidget::setTabOrder(charts_.reactionTimeChart(), charts_.inhibitionChart());
  QWidget::setTabOrder(charts_.inhibitionChart(), after);
  window_.activateWindow();
  // The focus widget is reported for the active window, so without this wait the checks below
  // could fail for a reason that has nothing to do with the charts.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  before->setFocus();

  for (QWidget* chart : {charts_.reactionTimeChart(), charts_.inhibitionChart()}) {
    QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, chart->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), before) << chart->objectName().toStdString();
  }
  // The charts come between the two edits in the tab order.
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after);
}

// Neighbouring tick labels keep apart at any zoom: across, a label's width
// and a small gap; up, a line and a small gap.
TEST_F(ChartsTest, TickLabelsStayApartAtAnyZoom) {
  struct Case {
    const char* name;
    Axis axis;  // the horizontal axis of the chart to zoom
    double left, top, right, bottom;  // the zoom rectangle, as fractions of the plot area
  };
  const std::vector<Case> cases = {
      {"unzoomed", Axis::Time, 0, 0, 0, 0},
      {"a small zoom", Axis::Time, 0.1, 0.1, 0.9, 0.9},
      {"a narrow strip", Axis::Time, 0.4, 0.05, 0.43, 0.95},
      {"a flat strip", Axis::ReactionNumber, 0.05, 0.45, 0.95, 0.55},
      {"a deep zoom", Axis::ReactionNumber, 0.5, 0.5, 0.52, 0.53},
  };
  // Replaces the empty 0..0 axis, which has no width to divide into ticks.
  charts_.setAxisRange(Axis::Inhibition, 0, 4);
  charts_.setAxisRange(Axis::ReactionTime, 0, 13.5);
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Axis vertical = c.axis == Axis::Time ? Axis::Inhibition : Axis::ReactionTime;
    // A rectangle of zeros marks the case that is checked without a zoom.
    if (c.right > 0) {
      zoom(c.axis, inPlot(c.axis, c.left, c.top), inPlot(c.axis, c.right, c.bottom));
      zoom(c.axis, inPlot(c.axis, 0.3, 0.3), inPlot(c.axis, 0.7, 0.7));  // zoomed twice
    }
    for (Axis axis : {c.axis, vertical}) {
      const std::vector<TickLabel> labels = charts_.tickLabels(axis);
      const QFontMetrics metrics(charts_.tickLabelFont(axis));
      const bool across = axis == c.axis;
      // Half the space a label takes along its axis, its width across and its height up. Labels
      // sit centred on their ticks, so two labels of 20 and 30 pixels on a horizontal axis need 10
      // + 15 + 4 = 29 pixels between their ticks.
      auto half = [&](const QString& text) { return (across ? metrics.horizontalAdvance(text) : metrics.height()) / 2.0; };
      // Without this check an axis with no labels, or just one, would pass the loop below
      // unexamined.
      EXPECT_GE(labels.size(), 2u) << "an axis keeps a scale";
      for (std::size_t i = 1; i < labels.size(); ++i) {
        const double apart = std::abs(labels[i].pixel - labels[i - 1].pixel);
        EXPECT_GE(apart, half(labels[i].text) + half(labels[i - 1].text) + (across ? 4 : 1))
            << labels[i - 1].text.toStdString() << " and " << labels[i].text.toStdString();
      }
    }
    // The cases share the charts, so each has to begin from the same scales.
    undo(c.axis);
  }
}

// What the user sees, checked on the rendered pixels.
class ChartsPictureTest : public ChartsTest {
 protected:
  // The chart's pixels as 8-bit RGB, which is what palette colours are
  // compared in (a QColor may carry more precision than the screen shows).
  static QImage picture(QWidget* chart) { return chart->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // Looks for the exact colour in a square around the point, 3 by 3 pixels for a reach of 1, which
  // allows for rounding and for lines that are blended at their edges. The square must lie inside
  // the image.
  static bool hasColourNear(const QImage& image, QPoint at, QColor colour, int reach = 1) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if (image.pixel(at + QPoint(dx, dy)) == colour.rgb()) return true;
    return false;
  }
};

TEST_F(ChartsPictureTest, InhibitionPlotShowsTheFramedPathAndTheWedgeOnTheTimeAxis) {
  charts_.addPoint(Series::InhibitionPath, 0, 0);
  charts_.addPoint(Series::InhibitionPath, 5, 4);
  charts_.addPoint(Series::InhibitionPath, 10, 4);
  charts_.addPoint(Series::InhibitionPath, 12, 1);
  charts_.addPoint(Series::Marker, 14.3, 0);
  settle();
  const QImage image = picture(charts_.inhibitionChart());
  const QColor background = charts_.inhibitionChart()->palette().color(QPalette::Button);

  // Rounds to the nearest pixel. The places to look at come from the chart's own scales, so the
  // test holds for other fonts and margins too.
  auto pixel = [&](Axis axis, double value) { return int(std::lround(charts_.pixelOf(axis, value))); };
  const int left = pixel(Axis::Time, 0);
  const int right = pixel(Axis::Time, 25);
  const int bottom = pixel(Axis::Inhibition, 0);
  const int top = pixel(Axis::Inhibition, charts_.axisRange(Axis::Inhibition).maximum);
  const int midX = (left + right) / 2 + 3;  // clear of the ticks
  const int midY = (top + bottom) / 2 + 1;
  SCOPED_TRACE(std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
               std::to_string(bottom));
  // One point on each of the four sides of the frame, away from the corners.
  for (QPoint frame : {QPoint(midX, top), QPoint(midX, bottom), QPoint(left, midY), QPoint(right, midY)})
    EXPECT_EQ(image.pixel(frame), QColor(Qt::black).rgb()) << frame.x() << "," << frame.y();

  // The plot area shows the chart's own background, as does the chart.
  EXPECT_EQ(image.pixel(pixel(Axis::Time, 20) + 2, top + 3), background.rgb());
  EXPECT_EQ(image.pixel(image.width() / 2, 3), background.rgb());

  // The flat top of the path lies 5 px below the top of the plot area.
  const int flat = pixel(Axis::Time, 7.5);
  EXPECT_TRUE(hasColourNear(image, QPoint(flat, top + 5), QColor(0, 0, 255)));
  EXPECT_EQ(image.pixel(flat, top + 2), background.rgb());

  // The marker: a black top edge 4 px above the axis, yellow below it, and
  // nothing of it below the axis line.
  const int x = int(charts_.pixelOf(Axis::Time, 14.3));
  EXPECT_EQ(image.pixel(x, bottom - 4), QColor(Qt::black).rgb());
  EXPECT_EQ(image.pixel(x - 3, bottom - 4), QColor(Qt::black).rgb());
  EXPECT_EQ(image.pixel(x + 3, bottom - 4), QColor(Qt::black).rgb());
  EXPECT_EQ(image.pixel(x, bottom - 5), background.rgb());
  EXPECT_EQ(image.pixel(x, bottom - 2), QColor(255, 255, 0).rgb());
  // A reach of 0 compares that one pixel. A larger reach would look across the axis line and find
  // the yellow above it.
  for (int below = 1; below <= 4; ++below) EXPECT_FALSE(hasColourNear(image, QPoint(x, bottom + below), QColor(255, 255, 0), 0));

  // A raised border: light at the top left, dark at the bottom right.
  const QPalette palette = charts_.inhibitionChart()->palette();
  EXPECT_EQ(image.pixel(0, image.height() / 2), palette.color(QPalette::Light).rgb());
  EXPECT_EQ(image.pixel(image.width() / 2, 0), palette.color(QPalette::Light).rgb());
  EXPECT_EQ(image.pixel(image.width() - 1, image.height() / 2), palette.color(QPalette::Dark).rgb());
  EXPECT_EQ(image.pixel(image.width() / 2, image.height() - 1), palette.color(QPalette::Dark).rgb());
}

// The empty 0..0 inhibition axis labels its 0 and nothing above it.
TEST_F(ChartsPictureTest, EmptyInhibitionAxisLabelsOnlyItsZero) {
  const QImage image = picture(charts_.inhibitionChart());
  const QRect area = charts_.plotArea(Axis::Inhibition);
  // Counts dark pixels in a strip of 18 columns just left of the plot area, where the tick labels
  // stand. Darker than half grey counts as text, so the wording of the label does not matter.
  auto darkPixelsLeftOfPlot = [&](int fromY, int toY) {
    int count = 0;
    for (int y = fromY; y <= toY; ++y)
      for (int x = area.left() - 20; x < area.left() - 2; ++x) count += qGray(image.pixel(x, y)) < 128;
    return count;
  };
  // The first strip surrounds the bottom edge, where the 0 belongs. The second reaches from above
  // the top edge down to just before the first.
  EXPECT_GT(darkPixelsLeftOfPlot(area.bottom() - 6, area.bottom() + 6), 0);
  EXPECT_EQ(darkPixelsLeftOfPlot(area.top() - 6, area.bottom() - 8), 0);
}

TEST_F(ChartsPictureTest, ReactionTimePlotShowsMarkersAndTheTwoReferenceLines) {
  charts_.addPoint(Series::ReactionTimes, 3, 12);
  charts_.addPoint(Series::ReactionTimes, 6, 6);
  charts_.addPoint(Series::Mean, 1, 10);
  charts_.addPoint(Series::Mean, 20, 10);
  charts_.addPoint(Series::MeanPlusSD, 1, 16);
  charts_.addPoint(Series::MeanPlusSD, 20, 16);
  settle();
  const QImage image = picture(charts_.reactionTimeChart());
  // Turns a reaction number and a time into the nearest pixel of the chart.
  auto at = [&](double number, double time) {
    return QPoint(int(std::lround(charts_.pixelOf(Axis::ReactionNumber, number))),
                  int(std::lround(charts_.pixelOf(Axis::ReactionTime, time))));
  };
  // A filled circle of radius 3 with a black outline.
  const QColor background = charts_.reactionTimeChart()->palette().color(QPalette::Button);
  const QPoint marker = at(3, 12);
  EXPECT_EQ(image.pixel(marker), QColor(255, 255, 128).rgb());
  EXPECT_TRUE(hasColourNear(image, marker + QPoint(0, -3), QColor(Qt::black)));
  EXPECT_TRUE(hasColourNear(image, marker + QPoint(-3, 0), QColor(Qt::black)));
  // The outline is at 3 pixels from the centre, so 5 pixels away the background must show again.
  // Up and to the left of this marker no blue line runs, as it leaves downwards to the right.
  EXPECT_EQ(image.pixel(marker + QPoint(0, -5)), background.rgb());
  EXPECT_EQ(image.pixel(marker + QPoint(-5, 0)), background.rgb());
  // Halfway between (3, 12) and (6, 6), far enough from both markers to meet the line alone.
  EXPECT_TRUE(hasColourNear(image, at(4.5, 9), QColor(0, 0, 255)));  // the blue line between them
  // Numbers 15 and times 10 and 16 lie on the two level lines, which run from 1 to 20.
  EXPECT_TRUE(hasColourNear(image, at(15, 10), QColor(255, 0, 0)));
  EXPECT_TRUE(hasColourNear(image, at(15, 16), QColor(0, 128, 0)));
}

// A reaction time above the axis, and a marker right of it, show as arrows
// at the edge of the plot area; the ranges stay as set.
TEST_F(ChartsPictureTest, PointsBeyondThePlotAreaAreMarkedAtItsEdge) {
  charts_.setAxisRange(Axis::ReactionNumber, 0, 50);
  charts_.setAxisRange(Axis::ReactionTime, 0, 50);
  charts_.addPoint(Series::ReactionTimes, 1, 20);
  // Above the axis maximum of 50, so it can only be shown at the edge, in the column of reaction
  // number 2.
  charts_.addPoint(Series::ReactionTimes, 2, 61.1);
  charts_.addPoint(Series::Mean, 2, 70);  // a line, without markers: no arrow
  charts_.addPoint(Series::Mean, 40, 70);
  charts_.addPoint(Series::Marker, 30, 0);
  settle();
  const QImage reactionTimes = picture(charts_.reactionTimeChart());
  const QRect area = charts_.plotArea(Axis::ReactionTime);
  const QColor fill(255, 255, 128);
  // A reach of 2 searches 5 by 5 pixels, since the test fixes the arrow's place only roughly.
  auto fillNear = [&](const QImage& image, QPoint at, QColor colour) { return hasColourNear(image, at, colour, 2); };
  const int x = int(std::lround(charts_.pixelOf(Axis::ReactionNumber, 2)));
  EXPECT_TRUE(fillNear(reactionTimes, QPoint(x, area.top() + 5), fill)) << "an arrow under the top edge";
  // The mean line passes number 20 at a height of 70, above the axis too, and must not produce an
  // arrow.
  EXPECT_FALSE(fillNear(reactionTimes, QPoint(int(std::lround(charts_.pixelOf(Axis::ReactionNumber, 20))), area.top() + 5), fill));
  expectRange(charts_, Axis::ReactionTime, 0, 50);

  const QImage inhibition = picture(charts_.inhibitionChart());
  const QRect inhibitionArea = charts_.plotArea(Axis::Time);
  // The marker at time 30 lies right of the axis end at 25, and its height of 0 puts the arrow in
  // the lower right corner.
  EXPECT_TRUE(fillNear(inhibition, QPoint(inhibitionArea.right() - 5, inhibitionArea.bottom() - 5), QColor(255, 255, 0)))
      << "an arrow inside the right edge";
  expectRange(charts_, Axis::Time, 0, 25);
}

TEST_F(ChartsPictureTest, AZoomDragShowsItsRectangleUntilRelease) {
  QWidget* chart = charts_.reactionTimeChart();
  const QPoint from = inPlot(Axis::ReactionNumber, 0.3, 0.2);
  const QPoint to = inPlot(Axis::ReactionNumber, 0.7, 0.8);
  auto blackOnTopEdge = [&](const QImage& image) {
    int count = 0;
    // Leaves out 2 pixels at each corner, so that the upright sides of the rectangle are not
    // counted.
    for (int x = from.x() + 2; x < to.x() - 2; ++x) count += image.pixel(x, from.y()) == QColor(Qt::black).rgb();
    return count;
  };
  // Shows that the row holds no black before the drag, so what is counted later comes from the
  // rectangle.
  EXPECT_EQ(blackOnTopEdge(picture(chart)), 0);
  QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(chart, to);
  // The button is still held here. A quarter of the row is enough, so a broken line passes as well
  // as a solid one.
  EXPECT_GT(blackOnTopEdge(picture(chart)), (to.x() - from.x()) / 4);
  QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, to);
  settle();
  EXPECT_EQ(blackOnTopEdge(picture(chart)), 0);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Must be set before QApplication is created, which chooses its platform then. It also replaces
  // a value from the environment, so the tests need no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Created after gtest has taken its own flags out of argv, and before the tests run, since no
  // widget can exist without it.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
