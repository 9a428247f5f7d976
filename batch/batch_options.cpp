/*
 * Turns command-line arguments into a BatchOptions, or into the text of the first error met. A
 * static table pairs each option name with a Setter, a closure that checks one value and stores
 * it. parseBatchOptions splits an argument into name and value, looks the name up and runs its
 * setter. Run settings are checked here, while model parameters are stored as raw text for later
 * conversion. Reading stops at the first error or help request, leaving the options set up to that
 * point in the result.
 */
#include "batch/batch_options.h"

#include <charconv>
#include <functional>
#include <limits>

namespace {

constexpr std::string_view kUsage =
    R"(Usage: rtsim-batch [options]

Simulates S series of L reactions each, every series as the rtsim window makes
it with "Begin new RT series" and then "Start Reaction Time" L times, and
prints a summary per reaction number or every reaction time.

Model parameters, read as the window reads its boxes:
  --A X           work at which a reaction completes (default 5)
  --a1 X          slope of inhibition during work (default 1)
  --a0 X          slope of inhibition during rest (default 1)
  --c1 X          rate of the work durations (default 0.5)
  --c0 X          with a0, the rest exponent a0/c0 (default 0.5)
  --y0 X          inhibition at the start of a series (default 5)

Run:
  --series S      number of series (default 10000)
  --reactions L   reactions per series, at most 2147483647 (default 10)
  --seed N        seed from 0 to 18446744073709551615; without it one is
                  taken from the clock and printed on standard error
  --threads T     worker threads (default: one per core); the output is the
                  same for every T
  --format F      summary (default): a row per reaction number N with the
                    simulated mean RT, its standard deviation, the half-width
                    of the mean's 95% confidence interval, the model's
                    expected RT of reaction N and the model's standard
                    deviation; then the model's MeanRT, AxisSpan and q
                  csv: the header "series,reaction,rt" and a line for every
                    reaction, in series order
  -h, --help      print this text

Exit status: 0 when done, 1 when an arithmetic error ended the run, 2 for
invalid options or parameters.
)";

// Decimal digits only: no sign, no spaces, nothing after them.
template <class Unsigned>
std::optional<Unsigned> wholeNumber(std::string_view text, Unsigned minimum, Unsigned maximum) {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // An overflow shows up in `error`, so 4294967296 read as 32 bits is refused rather than wrapped.
  // `stop != end` refuses "12x", whose leading 12 converts without error.
  if (text.empty() || error != std::errc() || stop != end || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// Applies one option's value; returns an error text, empty when it was taken.
using Setter = std::function<std::string(BatchOptions&, std::string_view name, std::string_view value)>;

Setter parameterText(Parameter parameter) {
  return [parameter](BatchOptions& options, std::string_view, std::string_view value) {
    // Stored unchecked, even when empty as in "--A=", so this setter never reports an error.
    options.texts[static_cast<std::size_t>(parameter)] = std::string(value);
    return std::string();
  };
}

template <class Unsigned>
Setter wholeNumberInto(Unsigned minimum, Unsigned maximum, void (*store)(BatchOptions&, Unsigned)) {
  // Captures by value, because the closure stays in the static table long after this call has
  // returned. `store` is a plain function pointer, so only lambdas without captures can be passed
  // for it.
  return [=](BatchOptions& options, std::string_view name, std::string_view value) {
    const auto number = wholeNumber<Unsigned>(value, minimum, maximum);
    if (!number) {
      return std::string(name) + " needs a whole number from " + std::to_string(minimum) + " to " +
             std::to_string(maximum) + ", not '" + std::string(value) + "'";
    }
    store(options, *number);
    return std::string();
  };
}

std::string setFormat(BatchOptions& options, std::string_view name, std::string_view value) {
  if (value == "summary") {
    options.format = BatchFormat::Summary;
  } else if (value == "csv") {
    options.format = BatchFormat::Csv;
  } else {
    // The match is exact and case-sensitive; on a mismatch the format keeps its earlier value.
    return std::string(name) + " needs 'summary' or 'csv', not '" + std::string(value) + "'";
  }
  return {};
}

struct Option {
  std::string_view name;
  Setter set;
};

const std::array<Option, 11>& options() {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // Reaction numbers are the model's 32-bit signed integers.
  constexpr auto kMaxReactions = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // Built once, on the first call. The size must match the number of entries: a spare element
  // would have an empty name, which an argument such as "=5" would match, and calling its empty
  // Setter would throw. The kMaxReactions limit keeps the cast in the "--reactions" entry
  // lossless.
  static const std::array<Option, 11> table = {{
      {"--A", parameterText(Parameter::A)},
      {"--a1", parameterText(Parameter::a1)},
      {"--a0", parameterText(Parameter::a0)},
      {"--c1", parameterText(Parameter::c1)},
      {"--c0", parameterText(Parameter::c0)},
      {"--y0", parameterText(Parameter::y0)},
      {"--series", wholeNumberInto<std::uint64_t>(1, kMax64, [](BatchOptions& o, std::uint64_t v) { o.series = v; })},
      {"--reactions",
       wholeNumberInto<std::uint32_t>(
           1, kMaxReactions, [](BatchOptions& o, std::uint32_t v) { o.reactions = static_cast<std::int32_t>(v); })},
      {"--seed", wholeNumberInto<std::uint64_t>(0, kMax64, [](BatchOptions& o, std::uint64_t v) { o.seed = v; })},
      {"--threads", wholeNumberInto<std::uint32_t>(1, kMax32, [](BatchOptions& o, std::uint32_t v) { o.threads = v; })},
      {"--format", setFormat},
  }};
  return table;
}

}  // namespace

ParsedBatchOptions parseBatchOptions(std::span<const std::string_view> arguments) {
  ParsedBatchOptions result;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Tested only where an option is expected: in "--A -h" the "-h" is consumed as the value of
    // --A.
    if (argument == "--help" || argument == "-h") {
      result.options.help = true;
      return result;
    }
    const std::size_t equals = argument.find('=');
    // Without '=' the count is npos, which takes the whole argument. Only the first '=' splits, so
    // "--A=1=2" has the value "1=2".
    const std::string_view name = argument.substr(0, equals);
    const Option* option = nullptr;
    for (const Option& candidate : options()) {
      // Names in the table are unique, so running on after a match cannot change the result.
      if (candidate.name == name) option = &candidate;
    }
    if (!option) {
      result.error = argument.starts_with('-') ? "unknown option '" + std::string(name) + "'"
                                               : "unexpected argument '" + std::string(argument) + "'";
      return result;
    }
    std::string_view value;
    // The '=' form accepts any value, including an empty one or one starting with "--", and leaves
    // the next argument alone.
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
      // Advancing `i` here keeps the loop from reading the value as an option of its own.
      value = arguments[++i];
    } else {
      result.error = "option " + std::string(name) + " needs a value";
      return result;
    }
    result.error = option->set(result.options, name, value);
    if (!result.error.empty()) return result;
  }
  return result;
}

std::string_view batchUsage() { return kUsage; }
