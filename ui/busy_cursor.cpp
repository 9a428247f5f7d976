#include "ui/busy_cursor.h"

#include <QApplication>
#include <QCursor>

void BusyCursor::begin() {
  clock_.start();
  running_ = true;
}

void BusyCursor::poll() {
  if (!running_ || shown_ || clock_.elapsed() < delay_.count()) return;
  // An override cursor takes effect at once, without the event loop, which
  // is busy with the work.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  shown_ = true;
}

void BusyCursor::pause() {
  hide();
  clock_.start();
}

void BusyCursor::end() {
  hide();
  running_ = false;
}

void BusyCursor::hide() {
  if (!shown_) return;
  QApplication::restoreOverrideCursor();
  shown_ = false;
}
