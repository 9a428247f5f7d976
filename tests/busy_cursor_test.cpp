/*
 * Checks that BusyCursor shows the wait cursor only when poll finds work that has outlasted the
 * delay, and takes it down when the work ends or pauses. The result is read from QApplication's
 * override cursors, a stack shared by the whole process, so both tests must leave it empty.
 */
#include "ui/busy_cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>

namespace {

// The cursor the application shows over its windows now.
Qt::CursorShape shownCursor() {
  return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
}

TEST(BusyCursor, ShowsOnlyOnceTheWorkHasRunLongerThanTheDelay) {
  BusyCursor busy;  // the usual delay
  busy.poll();  // no work running
  EXPECT_EQ(shownCursor(), Qt::ArrowCursor);
  {
    BusyCursor::Running running(busy);
    busy.poll();
    EXPECT_EQ(shownCursor(), Qt::ArrowCursor) << "short work shows nothing";
    QTest::qSleep(int(BusyCursor::kDefaultDelay.count()) + 50);
    busy.poll();
    EXPECT_EQ(shownCursor(), Qt::WaitCursor);
    busy.poll();  // shown once, taken down once
  }
  EXPECT_EQ(shownCursor(), Qt::ArrowCursor);
  // A second push by the repeated poll would leave one cursor behind here.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyCursor, PauseTakesItDownAndStartsTheDelayAgain) {
  BusyCursor busy(std::chrono::milliseconds(100));
  BusyCursor::Running running(busy);
  QTest::qSleep(150);
  busy.poll();
  ASSERT_EQ(shownCursor(), Qt::WaitCursor);
  busy.pause();
  EXPECT_EQ(shownCursor(), Qt::ArrowCursor) << "a message is answered with the ordinary cursor";
  // This poll comes before a new delay has passed.
  busy.poll();
  EXPECT_EQ(shownCursor(), Qt::ArrowCursor);
  QTest::qSleep(150);
  busy.poll();
  EXPECT_EQ(shownCursor(), Qt::WaitCursor);
  busy.end();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
