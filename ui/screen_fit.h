#ifndef RTSIM_UI_SCREEN_FIT_H
#define RTSIM_UI_SCREEN_FIT_H

#include <QRect>
#include <QSize>

class QWidget;

/// The area a window may take on the screen it opens on (without panels and
/// docks), or the one given by setAvailableAreaForTests().
QRect availableArea(const QWidget* window);

/// Tests pretend a small screen with this; an empty rectangle ends that.
void setAvailableAreaForTests(const QRect& area);

/// Sizes and places a top-level window or dialog so that it lies wholly
/// within the available area, frame included: `wanted` (or the window's own
/// size hint when empty) shrunk to fit, and the window moved inside the area.
/// The window's layout decides what gives way; its minimum size is lowered
/// to fit too, so a layout must let charts and text shrink or scroll.
void fitToScreen(QWidget* window, QSize wanted = QSize());

#endif
