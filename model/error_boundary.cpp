/*
 * Turns standard exceptions that escape an event handler into error-box text.
 */
#include "model/error_boundary.h"

#include <exception>

std::string errorBoxText(const std::string& message) {
  // Compared as unsigned so that bytes from 0x80 up also gain the period.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

void runGuarded(ReactionView& view, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    view.showError(errorBoxText(error.what()));
  }
}
