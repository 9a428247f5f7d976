/*
 * Runs ReadParameters on texts from the command line by handing it a view whose boxes are those
 * texts. Its messages land in the returned reading, and an arithmetic error becomes the reading's
 * error text instead of an exception.
 */
#include "app/batch_parameters.h"

#include "app/reaction_view.h"
#include "model/checked.h"

namespace {

// Parameter boxes holding the command line's texts; the messages are kept and
// nothing else is drawn (ReadParameters draws nothing).
class TextBoxes final : public ReactionView {
 public:
  TextBoxes(const std::array<std::string, 6>& texts, std::vector<std::string>& messages)
      : texts_(texts), messages_(messages) {}

  // The enumerator's value is the index, so the texts must stand in Parameter's order.
  std::string parameterText(Parameter parameter) override { return texts_[static_cast<std::size_t>(parameter)]; }
  void focusParameter(Parameter) override {}
  std::string decimalSeparator() override { return "."; }
  void showMessage(const std::string& text) override { messages_.push_back(text); }
  void showError(const std::string&) override {}
  void clearLog() override {}
  void appendLogLine(const LogLine&) override {}
  void clearSeries(Series) override {}
  void addPoint(Series, double, double) override {}
  void setAxisRange(Axis, double, double) override {}
  void setAxisMinimum(Axis, double) override {}
  void repaintNow() override {}

 private:
  // Both are references into the caller's data, which must outlive this view.
  const std::array<std::string, 6>& texts_;
  std::vector<std::string>& messages_;
};

}  // namespace

ParameterReading readBatchParameters(const std::array<std::string, 6>& texts) {
  ParameterReading reading;
  TextBoxes boxes(texts, reading.messages);
  try {
    ReadParameters(reading.parameters, boxes);
  } catch (const checked::ArithmeticError& error) {
    // Messages shown before the throw stay in the reading beside the error.
    reading.error = error.what();
  }
  return reading;
}
