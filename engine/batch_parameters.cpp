/*
 * Checks the six parameter texts of a batch run with the same ReadParameters() that works on a
 * view's boxes. TextBoxes plays that view: it hands out the texts and files the messages in a
 * ParameterReading along with the parameter last asked for. readBatchParameters() then tries the
 * model's predictions, and the remaining functions turn a reading into text for the user.
 */
#include "engine/batch_parameters.h"

#include <algorithm>

#include "model/checked.h"
#include "model/error_boundary.h"
#include "model/silent_view.h"

namespace {

// Parameter boxes holding the command line's texts; the messages are kept and
// nothing else is drawn (ReadParameters draws nothing).
class TextBoxes final : public SilentView {
 public:
  // Both arguments are kept as references and must outlive this object.
  TextBoxes(const std::array<std::string, 6>& texts, ParameterReading& reading) : texts_(texts), reading_(reading) {}

  std::string parameterText(Parameter parameter) override {
    asked_ = parameter;
    return texts_[static_cast<std::size_t>(parameter)];
  }
  void showMessage(const std::string& text) override {
    reading_.messages.push_back(text);
    // The two lists grow together, so messages[i] belongs to messageParameters[i].
    reading_.messageParameters.push_back(asked_);
  }
  // The parameter whose text was asked for last: the one being read.
  Parameter asked() const { return asked_; }

 private:
  const std::array<std::string, 6>& texts_;
  ParameterReading& reading_;
  Parameter asked_ = Parameter::A;
};

}  // namespace

ParameterReading readBatchParameters(const std::array<std::string, 6>& texts) {
  ParameterReading reading;
  TextBoxes boxes(texts, reading);
  try {
    ReadParameters(reading.parameters, boxes);
  } catch (const checked::ArithmeticError& error) {
    reading.error = error.what();
    reading.errorParameter = boxes.asked();
    return reading;
  }
  if (!reading.messages.empty()) return reading;
  // The predictions the window computes for every reaction, in its order.
  try {
    // The results are dropped; the calls are made for the ArithmeticError they may throw. Such an
    // error comes from the parameters together, so errorParameter is not set here.
    reading.parameters.AxisSpan();
    reading.parameters.MeanRT();
    reading.parameters.MeanPlusSD();
    reading.parameters.q();
  } catch (const checked::ArithmeticError& error) {
    reading.error = error.what();
  }
  return reading;
}

std::string explainedMessage(Parameter parameter, const std::string& message) {
  // The rule is added just to the message that reports it broken; other messages pass unchanged.
  if (message != ruleMessage(parameter)) return message;
  return message + " (" + ruleStatement(parameter) + ')';
}

SingleParameterReading readSingleParameter(Parameter parameter, const std::string& text) {
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  texts[static_cast<std::size_t>(parameter)] = text;
  const ParameterReading reading = readBatchParameters(texts);
  SingleParameterReading single;
  if (!reading.messages.empty()) {
    single.problem = explainedMessage(reading.messageParameters.front(), reading.messages.front());
  } else if (!reading.error.empty()) {
    single.problem = errorBoxText(reading.error);
    single.arithmetic = true;
  } else {
    single.value = reading.parameters[parameter];
  }
  return single;
}

std::vector<std::string> placedProblems(const ParameterReading& reading,
                                        const std::function<std::string(std::optional<Parameter>)>& place) {
  std::vector<std::string> lines;
  std::vector<Parameter> told;
  for (std::size_t i = 0; i < reading.messages.size(); ++i) {
    const Parameter parameter = reading.messageParameters[i];
    // One line per parameter, with its first message: two messages for A and one for c0 give two
    // lines. An arithmetic error comes last.
    if (std::find(told.begin(), told.end(), parameter) != told.end()) continue;
    told.push_back(parameter);
    lines.push_back(place(parameter) + ": " + explainedMessage(parameter, reading.messages[i]));
  }
  if (!reading.error.empty()) lines.push_back(place(reading.errorParameter) + ": " + errorBoxText(reading.error));
  return lines;
}
