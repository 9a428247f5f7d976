#ifndef RTSIM_MODEL_SILENT_VIEW_H
#define RTSIM_MODEL_SILENT_VIEW_H

#include <string>

#include "model/reaction_view.h"

/// A view that shows nothing: messages, log lines, points and axes are
/// dropped, and numbers are written with a point. Subclasses give the
/// parameter texts and keep whatever else they need.
class SilentView : public ReactionView {
 public:
  void focusParameter(Parameter) override {}
  std::string decimalSeparator() override { return "."; }
  void showMessage(const std::string&) override {}
  void showError(const std::string&) override {}
  void clearLog() override {}
  void appendLogLine(const LogLine&) override {}
  void clearSeries(Series) override {}
  void addPoint(Series, double, double) override {}
  void setAxisRange(Axis, double, double) override {}
  void setAxisMinimum(Axis, double) override {}
  void repaintNow() override {}
};

#endif
