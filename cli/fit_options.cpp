/*
 * Turns the arguments of rtsim-fit into a FitProgramOptions, or into one message saying why they
 * cannot be used. A table pairs every option that takes a value with a setter and with flags for
 * the commands that accept it; a setter checks the text, stores it and returns an empty string, or
 * returns the message and stores nothing. parseFitOptions reads the command word first, because
 * the flags are judged by it, and then stops at the first bad argument. Rules between options are
 * checked only after the last argument, since options may come in any order.
 */
#include "cli/fit_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include <stdexcept>

#include "cli/batch_options.h"
#include "engine/batch_parameters.h"
#include "model/error_boundary.h"

namespace {

// The ranges quoted here are written by hand and must follow the limits in the table of options(),
// such as 1 to 1000 for --replicates. The raw string ends at the first closing parenthesis
// directly followed by a double quote, so the text must not contain that pair.
constexpr std::string_view kUsage =
    R"(Usage: rtsim-fit [options] [FILE]
       rtsim-fit recover [--parameters FILE] [model parameters] [options]
       rtsim-fit loglik FILE --A X --a1 X --a0 X --c1 X --c0 X --y0 X [options]

Estimates the model's parameters from observed reaction times, each
participant on its own, with bootstrap standard errors and 95% intervals of
every free parameter and of MeanRT, SD, q, work_step (1/c1) and rest_step
((a1/a0)/c1), and the goodness of fit J with its df and p.

FILE ('-' or none: standard input) is CSV, comma or tab separated, whose
header names the column rt (the reaction times, in any unit; the estimates
are in that unit) and optionally participant (or set), series and reaction
(1, 2, ... within a series; without it the rows are in reaction order); other
columns are ignored. rtsim-batch --format csv output and the window's saved
reaction times read as they are. A missing trial is an rt cell that is
empty, NA or NaN, or a reaction number skipped (at most 1000 at a time; the
first may be above 1): the model runs through it, the fit compares the times
around it. Each participant needs 50 times besides its missing trials.

Fit:
  --by COL[,COL]  fit every combination of these columns' values within each
                  participant on its own (series and reaction numbers within
                  the combination), in the order of their first rows, named
                  "participant=3;instruction=speed" (the participant column
                  first, then these)
  --method M      moments (default): simulated moments, bootstrap intervals
                  and J; likelihood: maximum likelihood, A at the fastest
                  time (searched, with --free sigma,pc), profile likelihood
                  intervals and the log-likelihood with AIC and BIC instead
                  of J
  --intervals I   with --method likelihood: profile (default), or bootstrap:
                  se and the basic interval (in logarithms) of --bootstrap B
                  replicates simulated at the estimate, each refitted by
                  maximum likelihood (slower; the derived quantities get
                  intervals too; for a1 the profile covers better)
  --test NAME=X   with --method likelihood: fit again with NAME held at X and
                  print the likelihood-ratio test of that against the fit
                  (LR, df and p from the chi-square); repeat for a joint test;
                  NAME sigma or pc (with --free) tests the observation, e.g.
                  sigma=0 (on the edge of its range: p is conservative)
  --fix NAME=X    hold parameter NAME (A, a1, a0, c1, c0 or y0) at X instead
                  of estimating it; repeat for more ("--fix y0=0"). Scaling
                  a1, a0, c0 and y0 together changes no reaction time, so a0
                  is held at 1 unless --fix names it
  --bootstrap B   bootstrap replicates (default 200; 0: point estimates only)
  --replicates M  simulated data sets behind each evaluation of the model,
                  1 to 1000 (default: enough for about 5000 reaction times,
                  from 5 to 50); fewer are faster and less precise
  --starts K      searches from different starting points, 1 to 100, the
                  best kept (default 3)
  --seed N        seed from 0 to 18446744073709551615; without it one is
                  taken from the clock and printed on standard error
  --threads T     worker threads, at most 1024 (default: one per core); the
                  output is the same for every T

Real data:
  --t0 X          a known non-decision time, taken off every reaction time
                  before the fit; A includes any non-decision time not given
                  with --t0 (a constant added to every time looks like a
                  larger A, so t0 cannot be estimated)
  --free NAMES    estimate sigma, the SD of Gaussian noise on every time
                  (motor and measurement noise), pc, the share of
                  contaminants (anticipations and lapses, uniform over the
                  participant's range of times), or both: "--free sigma,pc".
                  Both are 0 without it. The fit then matches the 1, 5, 10
                  and 99 % quantiles instead of the minimum and the share at
                  it, and reports sigma and pc after y0. Series may skip
                  reaction numbers (missing trials): the model runs through
                  them, the statistics leave them out

Output:
  --format F      text (default): a table per participant
                  csv: the header "participant,quantity,estimate,se,lower,
                    upper,fixed,weak" and a row per participant and quantity,
                    J, df, p, evaluations and converged among them; numbers
                    read back as the same double
                  Both end with the misfit of every statistic: the observed
                  value, the model's at the estimate, the SD of their
                  difference (se) and z; in CSV the quantity
                  misfit:KEY (mean, mean1, sd, lag1, lag2, minimum,
                  at_minimum, q01 ... q99) with observed under estimate, se
                  under se, the model's value under lower, z under upper
  --output FILE   write there, only when the run succeeds, replacing the
                  file whole (default: standard output)
  --shard I/N     only the I-th of N contiguous slices of the participants
                  (of recover: of the parameter sets); the outputs of shards
                  1 to N, concatenated in order, are the output of the run
                  without --shard
  --header, --no-header
                  print the CSV header line or not (default: only when the
                  run starts with the first participant)
  -h, --help      print this text
  --version       print the version

recover simulates R data sets of S series of L reactions from every parameter
set, fits each, and prints per free parameter its true value, the bias and
the RMSE of the estimates, and the share of 95% intervals that hold the true
value (coverage; it needs --bootstrap above 0 or --method likelihood):
  --A X, --a1 X, --a0 X, --c1 X, --c0 X, --y0 X
                  the true parameters, read as the window reads its boxes
                  (defaults 5, 1, 1, 0.5, 0.5, 5)
  --parameters F  a sweep file as rtsim-batch reads it: a CSV header naming
                  any of A,a1,a0,c1,c0,y0 and a parameter set per row
  --series S      series per data set (default 10)
  --reactions L   reactions per series (default 30)
  --datasets R    data sets per parameter set (default 100)
  --sigma S, --pc P
                  see every data set through Gaussian noise of SD S (default
                  0) and a share P (0 to below 0.5, default 0) of
                  contaminants over the range of its times; the fit holds
                  them at these values unless --free names them, and with
                  --free gives their rows too
  --missing F     each trial is missing with probability F (0 to below 1,
                  default 0)
  --method M      as for a fit

loglik prints the log-likelihood of each participant's series at the given
parameters (all six needed), every digit ("participant NAME  loglik=X"; csv:
"participant,loglik"), as the likelihood fit computes it:
  --sigma S, --pc P, --t0 T
                  the measurement around the model: Gaussian noise of SD S,
                  a share P of contaminants, T subtracted from every time
                  (default 0)
  --steps N       time steps of the likelihood's kernel, 1 to 10000 (default:
                  as the fit polishes, its error about 0.1 in all)

Exit status: 0 when done, 1 when a fit failed, 2 for invalid options,
parameters or input (the input is checked whole before any fit).
)";

// The order must be that of Parameter: a position here is cast to a Parameter and also indexes
// `texts`, `textsGiven`, `fit.fixed` and `test`. Case counts, since "A" and "a1" are compared
// exactly.
constexpr std::array<std::string_view, 6> kNames = {"A", "a1", "a0", "c1", "c0", "y0"};

// Reads the whole text as one number within [minimum, maximum], or gives nothing. An empty
// optional rather than a special value marks failure, because 0 is valid for options such as
// --seed.
template <class Unsigned>
std::optional<Unsigned> wholeNumber(std::string_view text, Unsigned minimum, Unsigned maximum) {
  Unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so `stop != end` refuses "12x" and
  // "1e3". A sign or a leading space fails at once, and a number too large for the type comes back
  // as an error instead of wrapping.
  if (text.empty() || error != std::errc() || stop != end || value < minimum || value > maximum) return std::nullopt;
  return value;
}

using Setter = std::function<std::string(FitProgramOptions&, std::string_view name, std::string_view value)>;

// Builds a setter from a range and a function that stores the number. Callers must spell out the
// type argument: it cannot be deduced from a lambda, which converts to the function pointer only
// once the type is fixed.
template <class Unsigned>
Setter wholeNumberInto(Unsigned minimum, Unsigned maximum, void (*store)(FitProgramOptions&, Unsigned)) {
  return [=](FitProgramOptions& options, std::string_view name, std::string_view value) {
    const auto number = wholeNumber<Unsigned>(value, minimum, maximum);
    if (!number) {
      return std::string(name) + " needs a whole number from " + std::to_string(minimum) + " to " +
             std::to_string(maximum) + ", not '" + std::string(value) + "'";
    }
    // Called only for a number in range, so the stored functions need no checks of their own and a
    // refused value leaves the options as they were.
    store(options, *number);
    return std::string();
  };
}

// Keeps the text unchecked and cannot fail; readBatchParameters or readParameterSets judges it
// later. The given mark is needed because the stored text alone does not show whether the option
// was used, and loglik insists on all six.
Setter parameterText(Parameter parameter) {
  return [parameter](FitProgramOptions& options, std::string_view, std::string_view value) {
    options.texts[static_cast<std::size_t>(parameter)] = std::string(value);
    options.textsGiven[static_cast<std::size_t>(parameter)] = true;
    return std::string();
  };
}

// The value is read and checked as the window reads its box: the other boxes
// hold the defaults, which pass.
// NAME=X into values[NAME], X read as the window reads that parameter's
// box; `names` lists what NAME may be in the message.
std::string setNamedParameter(std::array<std::optional<double>, 6>& values, std::string_view name,
                              std::string_view value, std::string_view names) {
  // Splits at the first '='. For "y0=0" that is position 2, the name is found at index 5 and "0"
  // is the text to read. Without '=' the whole value is taken as the name, and the first test
  // below refuses it even if it is a parameter's name.
  const std::size_t equals = value.find('=');
  const auto found = std::find(kNames.begin(), kNames.end(), value.substr(0, equals));
  if (equals == std::string_view::npos || found == kNames.end())
    return std::string(name) + " needs NAME=X with NAME one of " + std::string(names) + ", not '" +
           std::string(value) + "'";
  const auto parameter = static_cast<std::size_t>(found - kNames.begin());
  const SingleParameterReading reading =
      readSingleParameter(static_cast<Parameter>(parameter), std::string(value.substr(equals + 1)));
  if (!reading.value) return std::string(name) + ' ' + std::string(value) + ": " + reading.problem;
  // Reached only with a good value, so an error leaves the earlier entry in place. A later option
  // for the same parameter replaces it.
  values[parameter] = reading.value;
  return {};
}

std::string setFixed(FitProgramOptions& options, std::string_view name, std::string_view value) {
  return setNamedParameter(options.fit.fixed, name, value, "A, a1, a0, c1, c0, y0");
}

// A number as the C locale writes it, whole or not.
std::optional<double> realNumber(std::string_view text) {
  // from_chars ignores the locale, so the decimal separator is a point, and "1e-3" reads too. It
  // also accepts "inf" and "nan", so callers must check the range in a way that catches them.
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// sigma, pc or t0, checked by the observation's own rule.
Setter observationValue(double Observation::*member) {
  return [member](FitProgramOptions& options, std::string_view name, std::string_view value) {
    const auto number = realNumber(value);
    if (!number) return std::string(name) + " needs a number, not '" + std::string(value) + "'";
    // The value is tested in a fresh Observation, so that a complaint can only concern this value
    // and not one stored by an earlier option.
    Observation alone;
    alone.*member = *number;
    try {
      checkObservation(alone);
    } catch (const std::invalid_argument& error) {
      // The rule's reason, after its "name = value: ".
      const std::string message = error.what();
      const std::size_t colon = message.find(": ");
      // The option and its text replace the rule's own prefix, so the message reads "--pc 0.7: "
      // and then the reason. A message without ": " is shown whole.
      return std::string(name) + ' ' + std::string(value) + ": " +
             (colon == std::string::npos ? message : message.substr(colon + 2));
    }
    options.fit.observation.*member = *number;
    return std::string();
  };
}

std::string setMissing(FitProgramOptions& options, std::string_view name, std::string_view value) {
  const auto number = realNumber(value);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // 1 is excluded, as no trial would be left.
  if (!number || !(*number >= 0 && *number < 1))
    return std::string(name) + " needs a share of trials from 0 to below 1, not '" + std::string(value) + "'";
  options.missing = *number;
  return {};
}

// Reads a list of names separated by commas. The results are collected in local flags first, so a
// bad name late in the list frees nothing.
std::string setFree(FitProgramOptions& options, std::string_view name, std::string_view value) {
  std::string_view rest = value;
  bool sigma = false, pc = false;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma, substr(0, npos) takes all that is left. "sigma,pc" gives "sigma", then
    // "pc", then the loop ends. An empty item, as in "sigma,", matches no name and is refused.
    const std::string_view item = rest.substr(0, comma);
    if (item == "sigma") {
      sigma = true;
    } else if (item == "pc") {
      pc = true;
    } else if (item == "t0") {
      // t0 gets its own message because it is a real part of the observation, but one that can
      // only be given, not estimated.
      return std::string(name) + " t0: t0 cannot be estimated beside A: A includes any non-decision time not given "
                                 "with --t0";
    } else {
      return std::string(name) + " needs sigma, pc or sigma,pc, not '" + std::string(value) + "'";
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // Repeats add up here instead of replacing each other: "--free sigma --free pc" frees both.
  options.fit.freeSigma = options.fit.freeSigma || sigma;
  options.fit.freePc = options.fit.freePc || pc;
  return {};
}

std::string setFormat(FitProgramOptions& options, std::string_view name, std::string_view value) {
  if (value == "text") {
    options.format = FitFormat::Text;
  } else if (value == "csv") {
    options.format = FitFormat::Csv;
  } else {
    return std::string(name) + " needs 'text' or 'csv', not '" + std::string(value) + "'";
  }
  return {};
}

// Reads the column names in the order typed. Whether the columns exist is not known here, as the
// file has not been opened.
std::string setBy(FitProgramOptions& options, std::string_view name, std::string_view value) {
  std::vector<std::string> columns;
  for (std::size_t begin = 0;;) {
    const std::size_t comma = value.find(',', begin);
    // The last column has no comma after it, and a count of npos then takes the rest of the text.
    // For "a,b" the first pass takes 1 character from 0 and the second takes all from 2.
    const std::string_view column = value.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    if (column.empty()) {
      return std::string(name) + " needs column names separated by commas, not '" + std::string(value) + "'";
    }
    // A column named twice would add nothing to the combinations, so it is refused as a likely
    // typing error.
    if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
      return std::string(name) + " names column '" + std::string(column) + "' twice";
    }
    columns.emplace_back(column);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  // Replaces the whole list, so a second --by does not extend the first, unlike --free.
  options.by = std::move(columns);
  return {};
}

std::string setShard(FitProgramOptions& options, std::string_view name, std::string_view value) {
  const std::size_t slash = value.find('/');
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  const auto shards = slash == std::string_view::npos
                          ? std::nullopt
                          : wholeNumber<std::uint64_t>(value.substr(slash + 1), 1, kMax64);
  const auto shard = shards ? wholeNumber<std::uint64_t>(value.substr(0, slash), 1, *shards) : std::nullopt;
  if (!shard) return std::string(name) + " needs I/N with 1 <= I <= N, not '" + std::string(value) + "'";
  // The pair is stored together and keeps 1 <= shard <= shards, which slice() in the main program
  // needs: it subtracts 1 from the one and divides by the other.
  options.shard = *shard;
  options.shards = *shards;
  return {};
}

// Only an empty name is refused, as "--output=" would give. The file is not opened here, so a
// wrong path shows up later.
Setter fileName(std::optional<std::string> FitProgramOptions::*member) {
  return [member](FitProgramOptions& options, std::string_view name, std::string_view value) {
    if (value.empty()) return std::string(name) + " needs a file name";
    options.*member = std::string(value);
    return std::string();
  };
}

std::string setIntervals(FitProgramOptions& options, std::string_view name, std::string_view value) {
  if (value == "profile") {
    options.fit.intervals = IntervalMethod::Profile;
  } else if (value == "bootstrap") {
    options.fit.intervals = IntervalMethod::Bootstrap;
  } else {
    return std::string(name) + " needs 'profile' or 'bootstrap', not '" + std::string(value) + "'";
  }
  // Remembers that the option was used, whatever its value, so that the parser can refuse it
  // beside the moment fit. That cannot be decided here, since --method may still follow.
  options.intervalsGiven = true;
  return {};
}

// Options that depend on the method are not checked here; the parser does so once the last
// --method has been seen.
std::string setMethod(FitProgramOptions& options, std::string_view name, std::string_view value) {
  if (value == "moments") {
    options.fit.method = FitMethod::Moments;
  } else if (value == "likelihood") {
    options.fit.method = FitMethod::Likelihood;
  } else {
    return std::string(name) + " needs 'moments' or 'likelihood', not '" + std::string(value) + "'";
  }
  return {};
}

// --test NAME=X, read as --fix reads its value.
std::string setTest(FitProgramOptions& options, std::string_view name, std::string_view value) {
  // sigma and pc belong to the observation and are not in kNames, so they are handled first; every
  // other name, and a value without '=', goes to setNamedParameter.
  const std::size_t equals = value.find('=');
  const std::string_view target = value.substr(0, equals);
  if (equals != std::string_view::npos && (target == "sigma" || target == "pc")) {
    // The observation's own rule, as --sigma and --pc read them.
    FitProgramOptions scratch;
    const bool sigma = target == "sigma";
    const std::string error =
        observationValue(sigma ? &Observation::sigma : &Observation::pc)(scratch, name, value.substr(equals + 1));
    // This recognises observationValue's message by its words, so the two texts must be changed
    // together. "--test sigma=x" then reports "--test sigma=x: sigma needs a number".
    if (error.find(" needs a number") != std::string::npos)
      return std::string(name) + ' ' + std::string(value) + ": " + std::string(target) + " needs a number";
    // "--test X: the rule's reason" as "--test sigma=X: ...".
    if (!error.empty()) return std::string(name) + ' ' + std::string(target) + '=' + error.substr(name.size() + 1);
    // Slot 0 is sigma and slot 1 is pc; the last loop of parseFitOptions reads them in the same
    // order.
    options.testObservation[sigma ? 0 : 1] = sigma ? scratch.fit.observation.sigma : scratch.fit.observation.pc;
    return {};
  }
  return setNamedParameter(options.test, name, value, "A, a1, a0, c1, c0, y0, sigma, pc");
}

// One row of the option table. With all flags false, an option is accepted for a fit and for
// recover, but not for loglik.
struct Option {
  std::string_view name;
  Setter set;
  // Refused for a plain fit. Despite the name, loglik accepts the option too when `loglik` is also
  // set, as for --A.
  bool recoverOnly = false;
  /// Read by loglik too (with recoverOnly: by recover and loglik).
  bool loglik = false;
  // A row that sets this must set `loglik` as well, since the parser tests that flag first and
  // would otherwise refuse the option for every command.
  bool loglikOnly = false;
  bool fileOnly = false;  ///< of fitting a file, not of recover
};

// The table is built on the first call and lives to the end of the program, so pointers to its
// rows stay valid. The flags are filled by position, in the order recoverOnly, loglik, loglikOnly,
// fileOnly; a new flag must go at the end of Option or every row shifts.
const std::vector<Option>& options() {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // --reactions is read as an unsigned number but stored as std::int32_t; this limit makes the
  // cast in its row lossless.
  constexpr auto kMaxReactions = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  static const std::vector<Option> table = {
      {"--fix", setFixed},
      {"--by", setBy, false, false, false, true},
      {"--free", setFree},
      {"--t0", observationValue(&Observation::t0), false, true},
      {"--bootstrap",
       wholeNumberInto<std::uint32_t>(0, kMax32, [](FitProgramOptions& o, std::uint32_t v) { o.fit.bootstrap = v; })},
      {"--replicates",
       wholeNumberInto<std::uint32_t>(1, 1000, [](FitProgramOptions& o, std::uint32_t v) { o.fit.replicates = v; })},
      {"--starts", wholeNumberInto<std::uint32_t>(1, 100, [](FitProgramOptions& o, std::uint32_t v) { o.fit.starts = v; })},
      {"--seed", wholeNumberInto<std::uint64_t>(0, kMax64, [](FitProgramOptions& o, std::uint64_t v) { o.seed = v; })},
      {"--threads",
       wholeNumberInto<std::uint32_t>(1, kMaxThreads, [](FitProgramOptions& o, std::uint32_t v) { o.threads = v; }),
       false, true},
      {"--format", setFormat, false, true},
      {"--output", fileName(&FitProgramOptions::output), false, true},
      {"--shard", setShard, false, true},
      {"--method", setMethod},
      {"--intervals", setIntervals},
      {"--test", setTest},
      {"--A", parameterText(Parameter::A), true, true},
      {"--a1", parameterText(Parameter::a1), true, true},
      {"--a0", parameterText(Parameter::a0), true, true},
      {"--c1", parameterText(Parameter::c1), true, true},
      {"--c0", parameterText(Parameter::c0), true, true},
      {"--y0", parameterText(Parameter::y0), true, true},
      {"--steps",
       wholeNumberInto<std::uint32_t>(1, 10000, [](FitProgramOptions& o, std::uint32_t v) { o.steps = v; }), false,
       true, true},
      {"--parameters", fileName(&FitProgramOptions::parametersFile), true},
      {"--series",
       wholeNumberInto<std::uint64_t>(1, kMax64, [](FitProgramOptions& o, std::uint64_t v) { o.series = v; }), true},
      {"--reactions",
       wholeNumberInto<std::uint32_t>(
           1, kMaxReactions, [](FitProgramOptions& o, std::uint32_t v) { o.reactions = static_cast<std::int32_t>(v); }),
       true},
      {"--datasets",
       wholeNumberInto<std::uint32_t>(1, kMax32, [](FitProgramOptions& o, std::uint32_t v) { o.datasets = v; }), true},
      {"--sigma", observationValue(&Observation::sigma), true, true},
      {"--pc", observationValue(&Observation::pc), true, true},
      {"--missing", setMissing, true},
  };
  return table;
}

}  // namespace

// On an error the options read so far stay in the result, so the caller must look at `error`
// before using them.
ParsedFitOptions parseFitOptions(std::span<const std::string_view> arguments) {
  ParsedFitOptions result;
  FitProgramOptions& options = result.options;
  std::size_t i = 0;
  // A command word counts only as the very first argument. Later on it is an ordinary word, and a
  // data file called "recover" can be given first as "./recover".
  if (!arguments.empty() && arguments[0] == "recover") {
    options.recover = true;
    ++i;
  } else if (!arguments.empty() && arguments[0] == "loglik") {
    options.loglik = true;
    ++i;
  }
  bool fileGiven = false;
  for (; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Returns at once, so later arguments are not read and the checks after the loop are skipped.
    // An error in an earlier argument has already ended the reading.
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return result;
    }
    if (argument == "--version") {
      options.version = true;
      return result;
    }
    // These two take no value and are therefore not in the table; "--header=1" is not matched here
    // and ends as an unknown option. The last one given wins.
    if (argument == "--header" || argument == "--no-header") {
      options.header = argument == "--header";
      continue;
    }
    // Takes one file at most, and none for recover. A second bare word falls through to the
    // lookup, matches no option and is reported as an unexpected argument.
    if (!options.recover && !fileGiven && (argument == "-" || !argument.starts_with('-'))) {
      options.file = std::string(argument);
      fileGiven = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without '=', `equals` is npos and the name is the whole argument.
    const std::string_view name = argument.substr(0, equals);
    const Option* option = nullptr;
    // The leading :: is needed because the local variable `options` hides the function of that
    // name.
    for (const Option& candidate : ::options()) {
      if (candidate.name == name) option = &candidate;
    }
    if (!option) {
      result.error = argument.starts_with('-') && argument != "-" ? "unknown option '" + std::string(name) + "'"
                                                                  : "unexpected argument '" + std::string(argument) + "'";
      return result;
    }
    // The tests on the command come before the value is read, so an option that does not apply is
    // reported as such even if its value is missing or bad.
    if (options.loglik && !option->loglik) {
      result.error = "option " + std::string(name) + " does not apply to loglik";
      return result;
    }
    if (!options.loglik && option->loglikOnly) {
      result.error = "option " + std::string(name) + " applies to loglik only";
      return result;
    }
    if (option->recoverOnly && !options.recover && !options.loglik) {
      // For --A in a plain fit this reads "applies to recover and loglik only"; for --series,
      // which loglik does not take, "applies to recover only".
      result.error = "option " + std::string(name) + " applies to recover" + (option->loglik ? " and loglik" : "") +
                     " only";
      return result;
    }
    if (option->fileOnly && options.recover) {
      result.error = "option " + std::string(name) + " applies to the fit of a file only, not to recover";
      return result;
    }
    std::string_view value;
    // Only the first '=' splits, so "--fix=y0=0" gives --fix the value "y0=0". This form can also
    // pass an empty value or one that starts with "--".
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
      // Advances the loop's own index, so the value is not read again as an argument.
      value = arguments[++i];
    } else {
      result.error = "option " + std::string(name) + " needs a value";
      return result;
    }
    result.error = option->set(options, name, value);
    if (!result.error.empty()) return result;
  }
  // From here on the rules concern several options together.
  if (std::all_of(options.fit.fixed.begin(), options.fit.fixed.end(), [](const auto& v) { return v.has_value(); })) {
    result.error = "--fix holds every parameter: none is left to estimate";
  }
  if (options.intervalsGiven && options.fit.method != FitMethod::Likelihood && result.error.empty())
    result.error = "--intervals needs --method likelihood: the moment fit's intervals are always the bootstrap's";
  if (options.loglik) {
    // Every missing parameter is listed at once, as in "--a1, --y0". The message may be assigned
    // without looking at `error`, as loglik accepts neither --fix nor --intervals, which the two
    // checks above are about.
    std::string missing;
    for (std::size_t p = 0; p < kNames.size(); ++p)
      if (!options.textsGiven[p]) missing += std::string(missing.empty() ? "" : ", ") + "--" + std::string(kNames[p]);
    if (!missing.empty()) result.error = "loglik needs every parameter; missing: " + missing;
  }
  // The loop condition ends at the first error, so an earlier message is never overwritten. The
  // tests go from general to particular: the command, then the method, then the single parameter.
  for (std::size_t p = 0; p < kNames.size() && result.error.empty(); ++p) {
    if (!options.test[p]) continue;
    if (options.recover)
      result.error = "option --test does not apply to recover";
    else if (options.fit.method != FitMethod::Likelihood)
      result.error = "--test " + std::string(kNames[p]) + " needs --method likelihood";
    else if (options.fit.fixed[p])
      result.error = "--test " + std::string(kNames[p]) + ": " + std::string(kNames[p]) +
                     " is held by --fix already (a0 unless --fix names another)";
  }
  // The same for sigma and pc, with the last condition turned round: these are held unless --free
  // names them, so the test needs them freed.
  for (std::size_t o = 0; o < 2 && result.error.empty(); ++o) {
    if (!options.testObservation[o]) continue;
    const std::string what = o == 0 ? "sigma" : "pc";
    if (options.recover)
      result.error = "option --test does not apply to recover";
    else if (options.fit.method != FitMethod::Likelihood)
      result.error = "--test " + what + " needs --method likelihood";
    else if (!(o == 0 ? options.fit.freeSigma : options.fit.freePc))
      result.error = "--test " + what + " needs --free " + what + ": the fit holds " + what + " otherwise";
  }
  return result;
}

std::string_view fitUsage() { return kUsage; }
