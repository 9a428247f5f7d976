// The sweep-file reader on any bytes: it never crashes, every message names
// the file, the sets it accepts pass the window's rules, and CR LF line ends
// read as LF ones do.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/parameter_sets.h"

namespace {

// All six are above 0, so a set that takes any of them unchanged cannot break the rules checked
// below through its defaults.
const std::array<std::string, 6> kDefaults = {"5", "1", "1", "0.5", "0.5", "5"};

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "sweep file: %s\n", what);
  std::abort();
}

bool sameSets(const ParameterSetsReading& a, const ParameterSetsReading& b) {
  if (a.sets.size() != b.sets.size()) return false;
  for (std::size_t i = 0; i < a.sets.size(); ++i) {
    for (const Parameter p : {Parameter::A, Parameter::a1, Parameter::a0, Parameter::c1, Parameter::c0, Parameter::y0}) {
      ModelParameters x = a.sets[i];
      ModelParameters y = b.sets[i];
      // Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself, which == on doubles would
      // not.
      if (std::bit_cast<std::uint64_t>(x[p]) != std::bit_cast<std::uint64_t>(y[p])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParameterSetsReading reading = readParameterSets(text, "sweep.csv", kDefaults);
  for (const std::string& message : reading.messages) require(message.starts_with("sweep.csv:"), "a message without the file");
  // Sets are held to the rules only when there is no message; an empty text must therefore yield a
  // message or a set.
  if (reading.messages.empty()) {
    require(!reading.sets.empty(), "no sets and no message");
    for (const ModelParameters& p : reading.sets) {
      // A NaN fails these comparisons too; only y0 may be 0.
      require(p.A > 0 && p.a1 > 0 && p.a0 > 0 && p.c1 > 0 && p.c0 > 0 && p.y0 >= 0, "a set that breaks a rule");
    }
  }
  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    // With no CR in the text, "5\n" becomes "5\r\n"; an existing "\r\n" would turn into "\r\r\n",
    // a different input.
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ParameterSetsReading again = readParameterSets(crlf, "sweep.csv", kDefaults);
    // Messages must match in wording and order, so refused inputs are compared as well.
    require(again.messages == reading.messages && sameSets(again, reading), "CR LF reads differently");
  }
  return 0;
}
