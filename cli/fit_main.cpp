// rtsim-fit: estimates the model from observed reaction times, or proves the
// estimator by parameter recovery. See fitUsage() for the options.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/fit_options.h"
#include "cli/output_target.h"
#include "cli/progress_bar.h"
#include "engine/batch_parameters.h"
#include "engine/csv_tables.h"
#include "engine/parameter_sets.h"
#include "fit/estimator.h"
#include "fit/fit_report.h"
#include "fit/likelihood.h"
#include "fit/likelihood_fit.h"
#include "fit/observed_data.h"
#include "model/checked.h"
#include "model/error_boundary.h"
#include "model/random.h"

namespace {

// Given when a run breaks off through an exception that main's handlers do not tie to the input or
// the output target.
constexpr int kRunFailed = 1;
// Given for options, parameters or data that cannot be used; repeating the same command would fail
// the same way.
constexpr int kBadInput = 2;

// Messages go to standard error, so results on standard output stay free of them.
void printError(const std::string& text) { std::fprintf(stderr, "rtsim-fit: %s\n", text.c_str()); }

// A failure that has been reported in full, with the exit status to give.
struct Reported {
  // main returns this without printing anything more, so whoever throws must have printed the
  // message first.
  int status;
};

// Slice `shard` (from 1) of `shards` of `total` items: [first, end).
std::pair<std::uint64_t, std::uint64_t> slice(std::uint64_t total, std::uint64_t shard, std::uint64_t shards) {
  // The product total * i can pass 64 bits, so it is formed in 128; the quotient fits again
  // because i is at most shards. Rounding down gives neighbouring slices a shared bound, so none
  // overlap and no item is lost: 10 items in 3 shards split at 0, 3, 6 and 10. With more shards
  // than items some slices are empty.
  __extension__ using Wide = unsigned __int128;
  const auto bound = [&](std::uint64_t i) { return static_cast<std::uint64_t>(Wide{total} * i / shards); };
  return {bound(shard - 1), bound(shard)};
}

// A seed taken from the clock is printed, since the run could not be repeated without it. Call
// this once per run: a second call without --seed could give another seed.
std::uint64_t runSeed(const FitProgramOptions& options) {
  if (options.seed) return *options.seed;
  const std::uint64_t seed = clockSeed();
  std::fprintf(stderr, "seed: %" PRIu64 "\n", seed);
  return seed;
}

// hardware_concurrency() may return 0 when the number of cores is unknown, hence the lower bound
// of 1.
std::uint32_t threadCount(const FitProgramOptions& options) {
  return options.threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
}

// The whole of a file ("-": standard input) as a stream for the readers.
template <class Read>
auto readInput(const std::string& name, Read read) {
  // The stream lives only as long as this call, so `read` must return a result that does not refer
  // to it. Both returns must also deduce the same type, which holds while the readers take a
  // std::istream&.
  if (name == "-") return read(std::cin);
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    printError("cannot read " + name + ": " + std::strerror(errno));
    // The return type belongs to `read`, so there is no room for a status here; the exception
    // carries it to main.
    throw Reported{kBadInput};
  }
  return read(file);
}

// One bar over the whole run: `item` of `count` done, and within it the
// fit's own progress, a bootstrap replicate weighing as much as the estimate.
class RunProgress {
 public:
  RunProgress(std::uint64_t count, std::uint32_t bootstrap, std::string noun)
      : bar_(stderr, isatty(STDERR_FILENO) == 1), count_(count), bootstrap_(bootstrap), noun_(std::move(noun)) {}

  // `item`, `first` and `total` count over the whole run, while the bar fills over this shard's
  // items only. The callback holds `this`, so it must not outlive the RunProgress.
  FitProgressCallback at(std::uint64_t item, std::uint64_t first, std::uint64_t total) {
    return [=, this](const FitProgress& progress) {
      // A stage with nothing to do counts as complete, which also avoids dividing by zero.
      const long double part = progress.total == 0 ? 1 : static_cast<long double>(progress.done) / progress.total;
      // The estimate is one unit of work among 1 + bootstrap_. With 3 replicates it takes a
      // quarter of the item, and 2 of 3 replicates done give 0.25 + 2/3 * 0.75 = 0.75. With 0
      // replicates it takes the whole item.
      const long double estimate = 1.0L / (1.0L + bootstrap_);
      const long double within =
          progress.stage == FitProgress::Stage::Estimating ? part * estimate : estimate + part * (1 - estimate);
      constexpr std::uint64_t kSteps = 1000000;
      // For the second of 4 items, half done, this is (1 + 0.5) / 4 = 0.375, shown as 375000 of
      // 1000000 steps.
      const long double done = (static_cast<long double>(item - first) + within) / static_cast<long double>(count_);
      std::string label = noun_ + ' ' + std::to_string(item + 1) + '/' + std::to_string(total) + "  ";
      label += progress.stage == FitProgress::Stage::Estimating
                   ? "estimating"
                   : "bootstrap " + std::to_string(progress.done) + '/' + std::to_string(progress.total);
      bar_.update(static_cast<std::uint64_t>(done * kSteps), kSteps, label);
    };
  }
  void finish() { bar_.finish(); }

 private:
  ProgressBar bar_;
  // A divisor in at(), so it must not be 0; callers pass at least 1 even for an empty slice.
  std::uint64_t count_;
  std::uint32_t bootstrap_;
  std::string noun_;
};

// Reads all participants first, then fits those of this shard one by one. The results gather in
// `text` and are committed once at the end, so a participant that fails leaves nothing committed,
// not even the results before it.
int fit(const FitProgramOptions& options) {
  std::vector<Participant> participants;
  try {
    const ReadOptions reading{options.by};
    participants =
        readInput(options.file, [&](std::istream& in) { return readObservedData(in, options.file, reading); });
  } catch (const ObservedDataError& error) {
    printError(error.what());
    return kBadInput;
  }
  // A single participant without a name is reported without one. front() needs a non-empty list,
  // so this relies on the reader throwing when it finds no participant.
  const bool named = participants.size() > 1 || !participants.front().name.empty();
  OutputTarget output(options.output);
  const std::uint64_t seed = runSeed(options);
  const auto [first, end] = slice(participants.size(), options.shard, options.shards);

  std::string text;
  // By default only shard 1 writes the header, so that shards concatenated in order hold it once.
  if (options.format == FitFormat::Csv && options.header.value_or(options.shard == 1)) text += fitCsvHeader();
  const bool likelihood = options.fit.method == FitMethod::Likelihood;
  const bool test = std::any_of(options.test.begin(), options.test.end(), [](const auto& v) { return v.has_value(); }) ||
                    options.testObservation[0] || options.testObservation[1];
  // Profile intervals need no replicates, so the bar then gives the estimate an item's full share
  // whatever --bootstrap says.
  const bool profiles = likelihood && options.fit.intervals == IntervalMethod::Profile;
  RunProgress progress(std::max<std::uint64_t>(1, end - first), profiles ? 0 : options.fit.bootstrap, "participant");
  for (std::uint64_t i = first; i < end; ++i) {
    const Participant& participant = participants[i];
    FitOptions fitOptions = options.fit;
    // `i` is the index among all participants, not within the slice. A shard run with the same
    // --seed therefore fits a participant with the same seed as the undivided run.
    fitOptions.seed = itemSeed(seed, i);
    fitOptions.threads = threadCount(options);
    FitResult result;
    std::string testText;
    try {
      // The likelihood-ratio test comes after the fit because it takes the fit's result, and it
      // uses the same options and seed.
      result = fitModel(participant.series, fitOptions, progress.at(i, first, participants.size()));
      if (test)
        testText = likelihoodRatioText(options.format, participant.name,
                                       likelihoodRatioTest(participant.series, fitOptions, result, options.test,
                                                           options.testObservation));
    } catch (const std::invalid_argument& error) {
      // The bar and the message share standard error, so the bar is ended first.
      progress.finish();
      std::string where = options.file + ':' + std::to_string(participant.firstLine) + ": ";
      if (named) where += "participant '" + escapedText(participant.name) + "': ";
      printError(where + error.what());
      return kBadInput;
    }
    text += fitResultText(options.format, participant.name, named, i, result) + testText;
  }
  progress.finish();
  output.commit(text);
  return 0;
}

// loglik: each participant's log-likelihood at the typed parameters.
int loglik(const FitProgramOptions& options) {
  // Every problem with the parameters is printed before giving up, and this happens before the
  // data file is opened.
  const ParameterReading reading = readBatchParameters(options.texts);
  constexpr std::array<std::string_view, 6> kOptions = {"--A", "--a1", "--a0", "--c1", "--c0", "--y0"};
  const auto place = [&](std::optional<Parameter> parameter) -> std::string {
    // A problem that belongs to no single parameter has no option to name.
    if (!parameter) return "the parameters";
    const auto index = static_cast<std::size_t>(*parameter);
    return std::string(kOptions[index]) + " '" + options.texts[index] + "'";
  };
  for (const std::string& problem : placedProblems(reading, place)) printError(problem);
  if (!reading.ok()) return kBadInput;
  std::vector<Participant> participants;
  try {
    participants = readInput(options.file, [&](std::istream& in) { return readObservedData(in, options.file); });
  } catch (const ObservedDataError& error) {
    printError(error.what());
    return kBadInput;
  }
  const bool named = participants.size() > 1 || !participants.front().name.empty();
  OutputTarget output(options.output);
  const auto [first, end] = slice(participants.size(), options.shard, options.shards);
  std::string text;
  if (options.format == FitFormat::Csv && options.header.value_or(options.shard == 1)) text += "participant,loglik\n";
  for (std::uint64_t i = first; i < end; ++i) {
    const Participant& participant = participants[i];
    // The number of times is needed only to choose the default number of kernel steps; --steps
    // overrides that choice.
    std::size_t times = 0;
    for (const std::vector<double>& series : participant.series) times += series.size();
    LikelihoodOptions likelihood;
    likelihood.steps = options.steps.value_or(polishSteps(times));
    likelihood.threads = threadCount(options);
    double value = 0;
    try {
      value = observedLogLikelihood(participant.series, reading.parameters, options.fit.observation, likelihood);
    } catch (const std::invalid_argument& error) {
      std::string where = options.file + ':' + std::to_string(participant.firstLine) + ": ";
      if (named) where += "participant '" + escapedText(participant.name) + "': ";
      printError(where + error.what());
      return kBadInput;
    }
    if (options.format == FitFormat::Csv) {
      text += fitCsvCell(participant.name) + ',' + roundTripText(value) + '\n';
    } else {
      text += (named ? "participant " + escapedText(participant.name) + "  " : std::string()) +
              "loglik=" + roundTripText(value) + '\n';
    }
  }
  output.commit(text);
  return 0;
}

// Gives the sets of the --parameters file, or the single set made of the parameter options. Errors
// are thrown as Reported after printing, since the return value holds only sets.
std::vector<ModelParameters> readSets(const FitProgramOptions& options) {
  if (options.parametersFile) {
    const std::string whole = readInput(*options.parametersFile, [](std::istream& in) {
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const ParameterSetsReading reading = readParameterSets(whole, *options.parametersFile, options.texts);
    for (const std::string& message : reading.messages) printError(message);
    if (!reading.messages.empty()) throw Reported{kBadInput};
    return reading.sets;
  }
  const ParameterReading reading = readBatchParameters(options.texts);
  // A problem names the option that gave the value, as rtsim-batch's do.
  const auto place = [&](std::optional<Parameter> parameter) -> std::string {
    if (!parameter) return "the parameters";
    constexpr std::array<std::string_view, 6> kOptions = {"--A", "--a1", "--a0", "--c1", "--c0", "--y0"};
    const auto index = static_cast<std::size_t>(*parameter);
    return std::string(kOptions[index]) + " '" + options.texts[index] + "'";
  };
  for (const std::string& problem : placedProblems(reading, place)) printError(problem);
  if (!reading.ok()) throw Reported{kBadInput};
  return {reading.parameters};
}

int recover(const FitProgramOptions& options) {
  const std::vector<ModelParameters> sets = readSets(options);
  const auto reactions = static_cast<std::uint64_t>(options.reactions);
  // The first comparison keeps the product from wrapping: it is formed only when `series` is
  // small. A larger `series` is enough alone, as --reactions is at least 1.
  if (options.series < kMinimumReactionTimes && options.series * reactions < kMinimumReactionTimes) {
    printError("--series " + std::to_string(options.series) + " and --reactions " + std::to_string(reactions) +
               " make " + std::to_string(options.series * reactions) +
               " reaction times a data set; a fit needs at least " + std::to_string(kMinimumReactionTimes));
    return kBadInput;
  }
  OutputTarget output(options.output);
  const std::uint64_t seed = runSeed(options);
  const auto [first, end] = slice(sets.size(), options.shard, options.shards);

  std::string text;
  if (options.format == FitFormat::Csv && options.header.value_or(options.shard == 1)) text += recoveryCsvHeader();
  // With a replicate count of 0, progress reported in the estimating stage fills a set's whole
  // share of the bar.
  RunProgress progress(std::max<std::uint64_t>(1, end - first), 0, "set");
  for (std::uint64_t i = first; i < end; ++i) {
    FitOptions fitOptions = options.fit;
    fitOptions.seed = itemSeed(seed, i);
    fitOptions.threads = threadCount(options);
    std::vector<RecoveryRow> rows;
    try {
      rows = recoverParameters(sets[i], options.series, options.reactions, options.datasets, fitOptions,
                               progress.at(i, first, sets.size()), options.missing);
    } catch (const std::invalid_argument& error) {
      progress.finish();
      printError("set " + std::to_string(i + 1) + ": " + error.what());
      return kBadInput;
    }
    // Sets are numbered from 1 over the whole file, in the output as in the messages, so a shard
    // keeps the numbers of the undivided run.
    text += recoveryResultText(options.format, i + 1, sets[i], options.series, options.reactions, options.datasets,
                               rows);
  }
  progress.finish();
  output.commit(text);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The views point into argv, which lasts as long as the program, so the parser may keep them
  // while it reads.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const ParsedFitOptions parsed = parseFitOptions(arguments);
  if (!parsed.error.empty()) {
    printError(parsed.error);
    std::fputs("Try 'rtsim-fit --help' for more information.\n", stderr);
    return kBadInput;
  }
  if (parsed.options.help) {
    const std::string_view usage = fitUsage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs("rtsim-fit " RTSIM_VERSION "\n", stdout);
    return 0;
  }
  // The one place where every failure becomes a message and an exit status.
  try {
    // The parser sets at most one of `loglik` and `recover`; with neither, the command is a plain
    // fit.
    if (parsed.options.loglik) return loglik(parsed.options);
    return parsed.options.recover ? recover(parsed.options) : fit(parsed.options);
  } catch (const Reported& reported) {
    return reported.status;
  } catch (const OutputRefused& error) {
    printError(error.what());
    return kBadInput;
  } catch (const std::bad_alloc&) {
    // The first handler that matches is used, so the more specific types must stay above
    // std::exception, from which this one derives.
    printError("out of memory");
  } catch (const std::system_error& error) {
    printError(std::string("the system refused: ") + error.what());
  } catch (const std::exception& error) {
    printError(errorBoxText(error.what()));
  }
  // Reached from the handlers that print a message but do not return themselves.
  return kRunFailed;
}
