#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QRect& testArea() {
  static QRect area;
  return area;
}

// A window manager's frame is not known before the window is shown; this
// leaves room for a title bar and borders.
constexpr QSize kFrame(16, 40);

}  // namespace

QRect availableArea(const QWidget* window) {
  if (!testArea().isEmpty()) return testArea();
  const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void setAvailableAreaForTests(const QRect& area) { testArea() = area; }

void fitToScreen(QWidget* window, QSize wanted) {
  if (wanted.isEmpty()) wanted = window->sizeHint().expandedTo(window->minimumSizeHint());
  const QRect area = availableArea(window);
  const QSize room = (area.size() - kFrame).expandedTo(QSize(1, 1));
  window->setMinimumSize(window->minimumSize().boundedTo(room));
  const QSize size = wanted.boundedTo(room);
  window->resize(size);
  // A window not yet shown is placed by the window manager, which keeps a
  // window that fits on the screen; a shown one is moved back inside.
  if (!window->isVisible()) return;
  QPoint at = window->pos();
  at.setX(std::clamp(at.x(), area.left(), area.left() + room.width() - size.width()));
  at.setY(std::clamp(at.y(), area.top(), area.top() + room.height() - size.height()));
  window->move(at);
}
