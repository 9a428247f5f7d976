#ifndef RTSIM_UI_MESSAGE_BOX_H
#define RTSIM_UI_MESSAGE_BOX_H

#include <functional>

class QMessageBox;

/// Shows `box` modally as the program's message: the application's title and
/// one "OK" button that Enter and Escape press. `answerer`, when set, is
/// called with the box once it is shown, in place of a person.
void execMessageBox(QMessageBox& box, const std::function<void(QMessageBox& box)>& answerer);

#endif
