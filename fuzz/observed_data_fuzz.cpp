// rtsim-fit's reader of observed reaction times on any bytes: it never
// crashes, a refusal names the file, and what it accepts is fit to fit: every
// participant has enough times, each a finite number above 0 or a missing
// trial (NaN) before the last time of its series, and CR LF line ends read
// as LF ones do.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fit/observed_data.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "observed data: %s\n", what);
  std::abort();
}

// The participants read from `text`, or an empty list with `refused` set.
std::vector<Participant> read(const std::string& text, bool& refused) {
  std::istringstream in(text);
  refused = false;
  try {
    return readObservedData(in, "times.csv");
  } catch (const ObservedDataError& error) {
    require(std::string(error.what()).rfind("times.csv", 0) == 0, "a refusal does not name the file");
    refused = true;
    return {};
  }
}

// A missing trial (NaN) equals only another.
bool sameTimes(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::isnan(a[i]) ? !std::isnan(b[i]) : a[i] != b[i]) return false;
  return true;
}

bool sameData(const std::vector<Participant>& a, const std::vector<Participant>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].series.size() != b[i].series.size()) return false;
    for (std::size_t s = 0; s < a[i].series.size(); ++s)
      if (!sameTimes(a[i].series[s], b[i].series[s])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool refused = false;
  const std::vector<Participant> participants = read(text, refused);
  for (const Participant& participant : participants) {
    std::size_t count = 0;
    for (const auto& series : participant.series) {
      require(!series.empty() && !std::isnan(series.back()), "a series that ends in a missing trial");
      for (const double time : series) {
        if (std::isnan(time)) continue;
        require(std::isfinite(time) && time > 0, "a time that is not above 0");
        ++count;
      }
    }
    require(count >= kMinimumReactionTimes, "a participant with too few times");
  }
  if (text.find('\r') == std::string::npos) {
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    bool crlfRefused = false;
    const std::vector<Participant> again = read(crlf, crlfRefused);
    require(crlfRefused == refused, "CR LF changes whether the input is refused");
    require(sameData(again, participants), "CR LF reads differently");
  }
  return 0;
}
