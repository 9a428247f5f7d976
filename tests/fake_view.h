/*
 * Gives tests a view without a screen, and draws without chance. The recording view answers
 * questions from public members that a test fills in beforehand, and stores each message, log
 * line, point and axis range for the test to read afterwards. A second view keeps errors alone,
 * which suits long runs, and the scripted source hands out a given list of draws in order.
 */
#ifndef RTSIM_TESTS_FAKE_VIEW_H
#define RTSIM_TESTS_FAKE_VIEW_H

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/log_format.h"
#include "model/random.h"
#include "model/reaction_view.h"
#include "model/silent_view.h"

/// A view that records everything the model and the controller do to it.
class FakeView : public ReactionView {
 public:
  struct Point {
    double x, y;
    bool operator==(const Point&) const = default;
  };
  struct Range {
    double minimum;
    // Empty when the last call for this axis set its minimum alone.
    std::optional<double> maximum;
    bool operator==(const Range&) const = default;
  };

  FakeView() { setDefaults(); }

  // Replaces the whole map, so texts set by a test are lost; the recorded calls stay.
  void setDefaults() {
    texts = {{Parameter::A, "5"},   {Parameter::a1, "1"},   {Parameter::a0, "1"},
             {Parameter::c1, "0.5"}, {Parameter::c0, "0.5"}, {Parameter::y0, "5"}};
  }

  std::string parameterText(Parameter p) override { return texts[p]; }
  void focusParameter(Parameter p) override { focus = p; }
  std::string decimalSeparator() override { return separator; }
  void showMessage(const std::string& text) override { messages.push_back(text); }
  void showError(const std::string& text) override { errors.push_back(text); }

  void clearLog() override { log.clear(); }
  void appendLogLine(const LogLine& line) override {
    // Checked before either list grows, so a refused line leaves `log` and `lines` equally long.
    // With a capacity of 2 the third line throws.
    if (logCapacity && log.size() >= *logCapacity) throw std::runtime_error("RichEdit line insertion error");
    log.push_back(formatLogLine(line, "."));
    lines.push_back(line);
  }

  void clearSeries(Series s) override { series[s].clear(); }
  void addPoint(Series s, double x, double y) override { series[s].push_back({x, y}); }
  void setAxisRange(Axis a, double minimum, double maximum) override {
    axes[a] = {minimum, maximum};
    axisCalls.push_back(a);
  }
  void setAxisMinimum(Axis a, double minimum) override {
    // The whole range is replaced, so an earlier maximum does not linger.
    axes[a] = {minimum, std::nullopt};
    axisCalls.push_back(a);
  }
  void repaintNow() override { ++repaints; }

  std::map<Parameter, std::string> texts;
  std::string separator = ".";
  std::optional<Parameter> focus;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::vector<std::string> log;
  std::vector<LogLine> lines;
  std::optional<std::size_t> logCapacity;
  std::map<Series, std::vector<Point>> series;
  std::map<Axis, Range> axes;
  std::vector<Axis> axisCalls;
  int repaints = 0;
};

/// A view that discards everything but the parameter texts: the cheapest
/// possible view, for many reactions.
class QuietView : public SilentView {
 public:
  std::map<Parameter, std::string> texts = {{Parameter::A, "5"},   {Parameter::a1, "1"},   {Parameter::a0, "1"},
                                            {Parameter::c1, "0.5"}, {Parameter::c0, "0.5"}, {Parameter::y0, "5"}};
  std::string parameterText(Parameter p) override { return texts[p]; }
  void showError(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

/// Draws from a fixed list, for reactions computed by hand.
class ScriptedUniform : public UniformSource {
 public:
  explicit ScriptedUniform(std::vector<double> draws) : draws_(std::move(draws)) {}
  void seed(std::uint64_t) override {}
  // at() throws std::out_of_range once the list is used up, so a reaction that draws more than was
  // worked out by hand fails loudly.
  double next() override { return draws_.at(used_++); }
  std::size_t used() const { return used_; }

 private:
  std::vector<double> draws_;
  std::size_t used_ = 0;
};

#endif
