#include "batch/batch_parameters.h"

#include "app/silent_view.h"
#include "model/checked.h"

namespace {

// Parameter boxes holding the command line's texts; the messages are kept and
// nothing else is drawn (ReadParameters draws nothing).
class TextBoxes final : public SilentView {
 public:
  TextBoxes(const std::array<std::string, 6>& texts, std::vector<std::string>& messages)
      : texts_(texts), messages_(messages) {}

  std::string parameterText(Parameter parameter) override { return texts_[static_cast<std::size_t>(parameter)]; }
  void showMessage(const std::string& text) override { messages_.push_back(text); }

 private:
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
    reading.error = error.what();
  }
  return reading;
}
