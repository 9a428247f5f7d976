#ifndef RTSIM_MODEL_ERROR_BOUNDARY_H
#define RTSIM_MODEL_ERROR_BOUNDARY_H

#include <functional>
#include <string>

#include "model/reaction_view.h"

/// The error text as the error box shows it: a period is appended when the
/// last character sorts after the period.
std::string errorBoxText(const std::string& message);

/// Runs one event handler; an error escaping it is shown in the view's error
/// box and the rest of the handler is skipped. What it did before stays done.
void runGuarded(ReactionView& view, const std::function<void()>& handler);

#endif
