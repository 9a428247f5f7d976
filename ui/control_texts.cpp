/*
 * Gives a window's controls their accessible names and tool tips from two constant tables,
 * matching each row to a control by object name. describeControls() passes the rows of both tables
 * to describe(), while parameterToolTip() reads the parameter table by position and needs no
 * window.
 */
#include "ui/control_texts.h"

#include <QWidget>

namespace {

struct ControlText {
  const char* objectName;
  const char* accessibleName;
  const char* toolTip;  // none where empty
};

// The rows must stand in the order of Parameter's values: parameterToolTip() uses the value as the
// index, so a row moved or put in between would give a parameter another one's text.
const ControlText kParameters[] = {
    {"EditAcrit", "Parameter A",
     "A: the accumulated work time at which a reaction completes. Must be greater than 0."},
    {"EditA1", "Parameter a1", "a1: the slope at which inhibition rises during a work step. Must be greater than 0."},
    {"EditA0", "Parameter a0", "a0: the slope at which inhibition falls during a rest step. Must be greater than 0."},
    {"EditC1", "Parameter c1",
     "c1: the rate of the exponentially distributed work-step durations (their mean is 1/c1). Must be greater than "
     "0."},
    {"EditC0", "Parameter c0",
     "c0: with a0, sets the exponent a0/c0 of the random fraction of inhibition that survives a rest. Must be "
     "greater than 0."},
    {"EditY0", "Parameter y0", "y0: the inhibition at the start of the first reaction of a series. Must be 0 or greater."},
};

const ControlText kOthers[] = {
    {"ButtonBegin", "Start Reaction Time",
     "Simulates one reaction with the six parameters and adds its reaction time to the series."},
    {"BitBtn1", "Begin new RT series",
     "Starts the numbering at 1 again and empties the reaction time plot; the next reaction starts from y0."},
    {"Chart2", "Reaction Time Plot", ""},
    {"Chart1", "Inhibition Plot", ""},
    {"MemoData", "Log of the last reaction's steps", ""},
};

void describe(QWidget* window, const ControlText& text) {
  auto* control = window->findChild<QWidget*>(text.objectName);
  // A name that matches no control is passed over without a message, so a renamed control simply
  // loses its texts.
  if (!control) return;
  control->setAccessibleName(text.accessibleName);
  // An empty text, as "Chart1" has, leaves the control's tool tip and description as they were.
  // The pointer itself must not be null, as its first character is read.
  if (*text.toolTip) {
    control->setToolTip(text.toolTip);
    control->setAccessibleDescription(text.toolTip);
  }
}

}  // namespace

QString parameterToolTip(Parameter parameter) {
  return QString::fromUtf8(kParameters[static_cast<std::size_t>(parameter)].toolTip);
}

void describeControls(QWidget* window) {
  for (const ControlText& text : kParameters) describe(window, text);
  for (const ControlText& text : kOthers) describe(window, text);
}
