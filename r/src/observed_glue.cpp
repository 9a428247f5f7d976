// The observed data of fit_rt and rt_loglik: the R layer's CSV text read as
// rtsim-fit reads its file, the messages placed by the data's rows.
#include "observed_glue.h"

#include <cstdint>
#include <sstream>
#include <string_view>

#include "r_call.h"

namespace {

// The name the reader gives the text in its messages; replaced by rows below.
constexpr std::string_view kDataName = "data";

// The reader counts lines of the text the R layer made from the data: line 1
// is the header and line L holds row L - 1 of the data frame. Header
// problems name no row.
std::string rowMessage(const std::string& what) {
  const std::string_view text = what;
  const std::size_t colon = text.find(": ", kDataName.size() + 1);
  if (!text.starts_with(std::string(kDataName) + ':') || colon == std::string_view::npos) return what;
  const std::uint64_t line = std::stoull(what.substr(kDataName.size() + 1, colon - kDataName.size() - 1));
  const std::string message = what.substr(colon + 2);
  return line <= 1 ? message : "row " + std::to_string(line - 1) + ": " + message;
}

}  // namespace

std::vector<Participant> readObservedText(const std::string& text) {
  try {
    std::istringstream in(text);
    return readObservedData(in, std::string(kDataName));
  } catch (const ObservedDataError& error) {
    throw RFailure("rtsim_data_error", rowMessage(error.what()));
  }
}

bool namedParticipants(const std::vector<Participant>& participants) {
  return participants.size() > 1 || !participants.front().name.empty();
}

std::string participantPlace(const Participant& participant, bool named) {
  std::string place = "row " + std::to_string(participant.firstLine - 1) + ": ";
  if (named) place += "participant '" + escapedText(participant.name) + "': ";
  return place;
}
