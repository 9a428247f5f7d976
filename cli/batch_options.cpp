/*
 * Turns the command line into a BatchOptions record, in two stages. parseBatchOptions walks the
 * arguments once, looks each option up in a fixed table and lets that entry's setter store the
 * value or return an error text; the first error ends the walk. Whole numbers, the format and the
 * shard are checked there, while model parameters and the observation values are kept as typed and
 * read later. readObservation is that later step for --sigma, --pc and --t0, and unlike the parser
 * it gathers every problem before returning. The help and version texts are constants handed out
 * for the caller to print.
 */
#include "cli/batch_options.h"

#include <charconv>
#include <functional>
#include <limits>
#include <stdexcept>

#include "model/number_text.h"

namespace {

// Plain text that nothing ties to the code: the limits, the format names and the list of options
// stand again in options(), setFormat and appliesToSummarize, so a change there has to be carried
// over here by hand.
constexpr std::string_view kUsage =
    R"(Usage: rtsim-batch [options]
       rtsim-batch summarize [--parameters FILE] [model parameters]
                             [--sigma X] [--pc P] [--t0 T] [FILE...]

Simulates S series of L reactions each, every series as the rtsim window makes
it with "Begin new RT series" and then "Start Reaction Time" L times, and
prints a summary per reaction number, every reaction time, or every step.

Model parameters, read as the window reads its boxes:
  --A X           work at which a reaction completes (default 5)
  --a1 X          slope of inhibition during work (default 1)
  --a0 X          slope of inhibition during rest (default 1)
  --c1 X          rate of the work durations (default 0.5)
  --c0 X          with a0, the rest exponent a0/c0 (default 0.5)
  --y0 X          inhibition at the start of a series (default 5)
  --parameters F  a CSV file ('-': standard input) whose header names any of
                  the columns A,a1,a0,c1,c0,y0 and whose every row is a
                  parameter set (a column left out takes the option's value);
                  the output gains a first column 'set', the row number from 1

Observed times, read as the model parameters are (all 0: the model's times):
  --sigma X       SD of Gaussian noise added to every time (default 0)
  --pc P          share, 0 to below 0.5, of contaminants: a time uniform over
                  [T, T + AxisSpan] in place of the reaction's (default 0)
  --t0 T          non-decision time added to every time (default 0)
                  Each time becomes T + time + X*z, or a contaminant with
                  probability P, drawn from the series' own stream: the same
                  seed gives the same model times underneath. The summary's
                  expected values, their SD and MeanRT are then those of the
                  observed times; the log ends each reaction with its
                  observed time; steps refuses them (its steps are the
                  model's); every set of a sweep file takes them

Run:
  --series S      number of series, of each set (default 10000)
  --reactions L   reactions per series, at most 2147483647 (default 10)
  --seed N        seed from 0 to 18446744073709551615; without it one is
                  taken from the clock and printed on standard error
  --threads T     worker threads, at most 1024 (default: one per core); the
                  output is the same for every T
  --shard I/N     only the I-th of N contiguous slices of all the series;
                  the CSV outputs of shards 1 to N, concatenated in order,
                  are the output of the run without --shard
  --header, --no-header
                  print the CSV header line or not (default: only when the
                  run starts with the first series; an empty shard does not)
  --max-steps M   end the run with an error when a reaction takes more than
                  M steps (default 1048576, the window's log capacity; 0: no
                  bound)
  --format F      summary (default): a row per reaction number N with the
                    simulated mean RT, its standard deviation, the half-width
                    of the mean's 95% confidence interval, the model's
                    expected RT of reaction N and the model's standard
                    deviation; then the model's MeanRT, AxisSpan and q;
                    led by '# ' lines naming the program, its version, the
                    parameters, the seed, S and L (left out with the header)
                  csv: the header "series,reaction,rt" and a line for every
                    reaction, in series order
                  steps: a CSV line for every step of every reaction with
                    the columns series,reaction,N,K,YBegin,YEnd,WTerm,DTerm,
                    XValue,YValue,asom (the start lines of a reaction leave
                    the step columns empty)
                  log: the window's log lines of every reaction, each
                    reaction led by a line "# series S reaction R"
  -h, --help      print this text
  -v, --version   print the version

summarize reads reaction times as --format csv writes them (standard input
when no FILE is given; shards may be concatenated; '#' lines are skipped) and
prints the summary the run prints, without its '#' lines; the model's columns
appear when model parameters or --parameters are given, with the observation
of --sigma, --pc and --t0 as the run applies it. Input that no run writes is
refused with its file and line.

Exit status: 0 when done, 1 when an arithmetic error or the step bound ended
the run or the output could not be written, 2 for invalid options, parameters
or input, 130 or 143 when SIGINT or SIGTERM ended the run (the output made so
far is written, up to the end of a line).
)";

// Decimal digits only: no sign, no spaces, nothing after them.
template <class Unsigned>
std::optional<Unsigned> wholeNumber(std::string_view text, Unsigned minimum, Unsigned maximum) {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A number too large for the type comes back as an error instead of wrapping round, and text
  // such as "12x" stops at the x, short of the end. Both give nullopt, as does a value outside the
  // bounds, which are themselves allowed.
  if (text.empty() || error != std::errc() || stop != end || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// Applies one option's value; returns an error text, empty when it was taken.
using Setter = std::function<std::string(BatchOptions&, std::string_view name, std::string_view value)>;

// The text is stored unread, at the index given by the enumerator's value, so a malformed number
// is not noticed during parsing. parametersGiven records that an option was present whatever its
// value, which is how summarize learns that it has a model to compare with.
Setter parameterText(Parameter parameter) {
  return [parameter](BatchOptions& options, std::string_view, std::string_view value) {
    options.texts[static_cast<std::size_t>(parameter)] = std::string(value);
    options.parametersGiven = true;
    return std::string();
  };
}

// Bounds and store are captured by value because the setter lives on in the static table after
// this call returns. store runs only once the range check has passed, which is why the --reactions
// entry can narrow its 32-bit value to a signed integer without loss. Unsigned has to be named at
// the call, since it cannot be deduced from a lambda.
template <class Unsigned>
Setter wholeNumberInto(Unsigned minimum, Unsigned maximum, void (*store)(BatchOptions&, Unsigned)) {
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

// The match is exact and case-sensitive. A refused name leaves the format as it was.
std::string setFormat(BatchOptions& options, std::string_view name, std::string_view value) {
  if (value == "summary") {
    options.format = BatchFormat::Summary;
  } else if (value == "csv") {
    options.format = BatchFormat::Csv;
  } else if (value == "steps") {
    options.format = BatchFormat::Steps;
  } else if (value == "log") {
    options.format = BatchFormat::Log;
  } else {
    return std::string(name) + " needs 'summary', 'csv', 'steps' or 'log', not '" + std::string(value) + "'";
  }
  return {};
}

// Keeps 1 <= I <= N, which the slice arithmetic of the run relies on: it divides by N and takes 1
// from I. "3/4" stores shard 3 of 4; "5/4", "0/4" and "3" are refused, and so is "1/2/3", because
// only the first slash splits and "2/3" is no whole number.
std::string setShard(BatchOptions& options, std::string_view name, std::string_view value) {
  const std::size_t slash = value.find('/');
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  const auto shards = slash == std::string_view::npos
                          ? std::nullopt
                          : wholeNumber<std::uint64_t>(value.substr(slash + 1), 1, kMax64);
  const auto shard = shards ? wholeNumber<std::uint64_t>(value.substr(0, slash), 1, *shards) : std::nullopt;
  if (!shard) return std::string(name) + " needs I/N with 1 <= I <= N, not '" + std::string(value) + "'";
  options.shard = *shard;
  options.shards = *shards;
  return {};
}

// Only the name is kept; the file is not opened here, so a missing one shows up when the sets are
// read. The empty check catches "--parameters=", and "-" passes like any other name.
std::string setParametersFile(BatchOptions& options, std::string_view name, std::string_view value) {
  if (value.empty()) return std::string(name) + " needs a file name";
  options.parametersFile = std::string(value);
  return {};
}

// A row of the option table: the name with its dashes, as typed, and the setter that takes its
// value.
struct Option {
  std::string_view name;
  Setter set;
};

// One setter body serves the three observation options through a pointer to the member to fill.
// Keeping an optional text lets readObservation tell an option left out from one that was given.
Setter observationText(std::optional<std::string> BatchOptions::*member) {
  return [member](BatchOptions& options, std::string_view, std::string_view value) {
    options.*member = std::string(value);
    return std::string();
  };
}

// Built on the first call and kept for the whole program, so pointers to its entries stay valid.
// The array size has to match the number of rows: a row too many does not compile, but a row too
// few leaves an entry with an empty name and an empty setter, which throws when called.
const std::array<Option, 17>& options() {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  // Reaction numbers are the model's 32-bit signed integers.
  constexpr auto kMaxReactions = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  static const std::array<Option, 17> table = {{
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
      {"--threads",
       wholeNumberInto<std::uint32_t>(1, kMaxThreads, [](BatchOptions& o, std::uint32_t v) { o.threads = v; })},
      {"--format", setFormat},
      {"--parameters", setParametersFile},
      {"--shard", setShard},
      {"--max-steps",
       wholeNumberInto<std::uint64_t>(0, kMax64, [](BatchOptions& o, std::uint64_t v) { o.maxSteps = v; })},
      {"--seed", wholeNumberInto<std::uint64_t>(0, kMax64, [](BatchOptions& o, std::uint64_t v) { o.seed = v; })},
      {"--sigma", observationText(&BatchOptions::sigma)},
      {"--pc", observationText(&BatchOptions::pc)},
      {"--t0", observationText(&BatchOptions::t0)},
  }};
  return table;
}

// What summarize reads besides its files: the model to compare with.
bool appliesToSummarize(std::string_view name) {
  // A second list of names beside the table: an option added to options() is refused by summarize
  // until it is named here as well.
  return name == "--A" || name == "--a1" || name == "--a0" || name == "--c1" || name == "--c0" || name == "--y0" ||
         name == "--parameters" || name == "--sigma" || name == "--pc" || name == "--t0";
}

}  // namespace

// Arguments are taken from left to right, so a repeated option replaces its earlier value and an
// error hides whatever follows it. An empty error means success; after an error the options hold
// what was set up to that point. Values are copied into strings or numbers, so the views need to
// last only for the call.
ParsedBatchOptions parseBatchOptions(std::span<const std::string_view> arguments) {
  ParsedBatchOptions result;
  BatchOptions& options = result.options;
  std::size_t i = 0;
  // The word selects the mode only in first place. Later on it is an unexpected argument to a run,
  // and a file name to summarize.
  if (!arguments.empty() && arguments[0] == "summarize") {
    options.summarize = true;
    ++i;
  }
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Returns at once, so nothing after it is checked: "--help --bogus" gives the help, while
    // "--bogus --help" gives the error.
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return result;
    }
    if (argument == "--version" || argument == "-v") {
      options.version = true;
      return result;
    }
    // Comes before the split at '=', so a file called "a=b.csv" keeps its whole name. A lone "-"
    // stands for standard input; a file whose name begins with a dash has to be written with a
    // path, as "./-x.csv".
    if (options.summarize && (argument == "-" || !argument.starts_with('-'))) {
      options.files.emplace_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without an '=' the name is the whole argument, as substr cuts npos down to the length. Only
    // the first '=' splits: "--parameters=a=b.csv" gives the value "a=b.csv".
    const std::string_view name = argument.substr(0, equals);
    // Handled apart from the table because these two take no value; the general path would swallow
    // the next argument. If neither is given, header stays unset and the run decides for itself.
    if (!options.summarize && (name == "--header" || name == "--no-header")) {
      if (equals != std::string_view::npos) {
        result.error = "option " + std::string(name) + " takes no value (--header prints the header line, " +
                       "--no-header leaves it out), not '" + std::string(argument.substr(equals + 1)) + "'";
        return result;
      }
      options.header = name == "--header";
      continue;
    }
    const Option* option = nullptr;
    // The leading :: is needed because the local reference named options hides the function. Names
    // must match in full; abbreviations are not accepted.
    for (const Option& candidate : ::options()) {
      if (candidate.name == name) option = &candidate;
    }
    if (!option) {
      result.error = argument.starts_with('-') ? "unknown option '" + std::string(name) + "'"
                                               : "unexpected argument '" + std::string(argument) + "'";
      return result;
    }
    // Checked after the lookup, so that a misspelt name is reported as unknown and only a real
    // option as not applying.
    if (options.summarize && !appliesToSummarize(name)) {
      result.error = "option " + std::string(name) + " does not apply to summarize";
      return result;
    }
    std::string_view value;
    // "--A=" passes an empty value on, and it is left to the setter to accept or refuse it.
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
      value = arguments[++i];
    } else {
      result.error = "option " + std::string(name) + " needs a value";
      return result;
    }
    result.error = option->set(options, name, value);
    if (!result.error.empty()) return result;
  }
  return result;
}

// Appends to problems without clearing it, and goes on past a refused field so that one call
// reports them all. A field that is absent or refused keeps its default in the result, so the
// caller has to look at problems before using it.
Observation readObservation(const BatchOptions& options, std::vector<std::string>& problems) {
  Observation observation;
  const struct {
    const char* option;
    const std::optional<std::string>& text;
    double Observation::*value;
  } fields[] = {{"--sigma", options.sigma, &Observation::sigma},
                {"--pc", options.pc, &Observation::pc},
                {"--t0", options.t0, &Observation::t0}};
  for (const auto& field : fields) {
    if (!field.text) continue;
    const std::string place = std::string(field.option) + " '" + *field.text + "': ";
    const std::optional<long double> number = parseDecimal(*field.text, ".");
    if (!number) {
      problems.push_back(place + ConversionError(*field.text).what());
      continue;
    }
    // Beyond the double's range the value is infinite, which the check refuses.
    Observation one;
    // The value is checked in an Observation that is otherwise at its defaults, so a complaint can
    // only concern this option and not one read before it.
    one.*field.value = static_cast<double>(*number);
    try {
      checkObservation(one);
    } catch (const std::invalid_argument& error) {
      // The check's message names the value ("pc = 0.5: ..."); here the
      // option and its text do.
      const std::string message = error.what();
      const std::size_t colon = message.find(": ");
      // Skips the colon and the space: in "pc = 0.5: ..." the colon is at 8, so the text from 10
      // on follows "--pc '0.5': ". A message without ": " is kept whole.
      problems.push_back(place + (colon == std::string::npos ? message : message.substr(colon + 2)));
      continue;
    }
    observation.*field.value = one.*field.value;
  }
  return observation;
}

// The view points at a string constant, so it stays valid for the life of the program.
std::string_view batchUsage() { return kUsage; }

// RTSIM_VERSION has to be a macro that expands to a string literal, since it is joined to its
// neighbours by literal concatenation. The line end is part of the text because the caller writes
// it out unchanged.
std::string batchVersion() { return "rtsim-batch " RTSIM_VERSION "\n"; }
