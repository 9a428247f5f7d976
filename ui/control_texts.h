#ifndef RTSIM_UI_CONTROL_TEXTS_H
#define RTSIM_UI_CONTROL_TEXTS_H

#include <QString>

#include "model/reaction_view.h"

class QWidget;

/// What a parameter does and its rule, for its box's tool tip: "A: the
/// accumulated work time at which a reaction completes. Must be greater than 0."
QString parameterToolTip(Parameter parameter);

/// Gives the window's controls, found by their object names below `window`,
/// their tool tips (the parameter boxes and the buttons) and accessible names
/// (every control).
void describeControls(QWidget* window);

#endif
