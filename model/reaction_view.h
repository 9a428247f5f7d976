#ifndef RTSIM_MODEL_REACTION_VIEW_H
#define RTSIM_MODEL_REACTION_VIEW_H

#include <string>

#include "model/log_format.h"

/// The six model parameters, in the order they are read.
enum class Parameter { A, a1, a0, c1, c0, y0 };

/// The series the model and the controller draw into.
enum class Series {
  InhibitionPath,  // Series1 on the inhibition plot
  ReactionTimes,   // Series2 on the reaction-time plot
  Marker,          // Series3: the yellow triangle at the reaction time
  Mean,            // Series4: ExpectedRT, "mean" (red)
  MeanPlusSD,      // Series5: "mean + standard deviation" (green)
};

/// The four chart axes the model sets.
enum class Axis {
  Time,            // bottom axis of the inhibition plot
  Inhibition,      // left axis of the inhibition plot
  ReactionNumber,  // bottom axis of the reaction-time plot
  ReactionTime,    // left axis of the reaction-time plot
};

/// Everything the model and the series controller need from the window. A
/// view that discards lines and points is nearly free: log lines arrive as
/// numbers and are formatted only by a view that shows them.
class ReactionView {
 public:
  virtual ~ReactionView() = default;

  /// The current text of the parameter's edit box, UTF-8.
  virtual std::string parameterText(Parameter parameter) = 0;
  /// Moves the keyboard focus to the parameter's edit box.
  virtual void focusParameter(Parameter parameter) = 0;
  /// The user's decimal separator, UTF-8 (a point is accepted as well).
  virtual std::string decimalSeparator() = 0;
  /// A modal message with an OK button; returns once the user dismissed it.
  virtual void showMessage(const std::string& text) = 0;
  /// The error boundary's box (stop icon); the text already ends as shown.
  virtual void showError(const std::string& text) = 0;

  /// Empties the log box.
  virtual void clearLog() = 0;
  /// Adds a line at the end of the log box. May throw when the log is full.
  virtual void appendLogLine(const LogLine& line) = 0;

  /// Removes every point of the series.
  virtual void clearSeries(Series series) = 0;
  /// Inserts (x, y) in ascending x order, after points with an equal x.
  virtual void addPoint(Series series, double x, double y) = 0;
  /// Sets both ends of the axis as a fixed range.
  virtual void setAxisRange(Axis axis, double minimum, double maximum) = 0;
  /// Sets only the axis minimum; the maximum keeps following the data.
  virtual void setAxisMinimum(Axis axis, double minimum) = 0;
  /// Paints the pending areas of the window's own surface at once.
  virtual void repaintNow() = 0;
};

#endif
