// rtsim-batch: simulates many reaction-time series without the window, or
// sums up reaction times read back. See batchUsage() for the options.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/batch_options.h"
#include "cli/progress_bar.h"
#include "cli/summarize.h"
#include "engine/batch_output.h"
#include "engine/batch_parameters.h"
#include "engine/batch_run.h"
#include "engine/parameter_sets.h"
#include "engine/printable_text.h"
#include "model/checked.h"
#include "model/error_boundary.h"

namespace {

constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;
// Ended by a signal: 128 and the signal's number, as the shell reports it.
constexpr int kBySignal = 128;

// Output beyond this is streamed rather than held.
constexpr std::size_t kHoldLimit = std::size_t{32} << 20;

// Whatever a message quotes (a file's cells, an argument) reaches the
// terminal escaped.
void printError(const std::string& text) {
  const std::string line = "rtsim-batch: " + printableText(text) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Writes all of `text`, whole lines, to standard output, unbuffered. When the
// system takes only part of it (a disk that fills up), what was written of
// the last line is taken back where the output is a file, so that the output
// ends at the end of a line; then it throws with the system's reason.
void writeOutput(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int reason = n < 0 ? errno : ENOSPC;
    const std::size_t lineEnd = text.substr(0, done).rfind('\n');
    const std::size_t partial = done - (lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
    struct stat status {};
    if (partial > 0 && fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
      const off_t at = lseek(STDOUT_FILENO, 0, SEEK_CUR);
      if (at >= static_cast<off_t>(partial)) (void)!ftruncate(STDOUT_FILENO, at - static_cast<off_t>(partial));
    }
    throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(reason));
  }
}

// A descriptor from 0 to 2 that the caller closed would go to the next file
// the program opens (the summary's temporary file), and what is meant for the
// terminal would land in that file. Each is held by /dev/null, opened the
// other way round, so that using it still fails as using a closed one does.
void holdStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held < 0) std::_Exit(kRunFailed);
    if (held != descriptor) {
      dup2(held, descriptor);
      close(held);
    }
  }
}

// SIGINT or SIGTERM ends the run at the end of the piece of output being
// written; a second one ends the program at once.
std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void requestStop(int signal) {
  stopSignal = signal;
  stopRequested.store(true);
}

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  // Writes go on to their end, so that the output is cut only between lines.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// A failure that has been reported in full, with the exit status to give.
struct Reported {
  int status;
};

// Standard output, held back until the run has succeeded, so that a failed run
// prints nothing there. An output larger than kHoldLimit (a big CSV) streams
// from that point on instead: a failure after it leaves the output cut short
// at the end of a line, which the exit status and the message tell. Every
// text written here ends at the end of a line.
class HeldOutput {
 public:
  void write(std::string_view text) {
    held_ += text;
    if (held_.size() >= kHoldLimit) release();
  }

  /// Writes what is held; throws when standard output refuses it.
  void finish() { release(); }

 private:
  // What is held is gone whether or not it was written; its room stays for
  // what follows, so that a long output does not take fresh memory (page by
  // page from the system) for every part.
  void release() {
    try {
      writeOutput(held_);
    } catch (...) {
      held_.clear();
      throw;
    }
    held_.clear();
  }

  std::string held_;
};

// Calls `line` for every line of the file ("-": standard input), without its
// line end, holding one line at a time.
template <class Line>
void readLines(const std::string& name, Line line) {
  std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (!file) {
    printError("cannot read " + name + ": " + std::strerror(errno));
    throw Reported{kBadInput};
  }
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::uint64_t number = 0;
  ssize_t length = 0;
  try {
    while ((length = getline(&buffer, &capacity, file)) >= 0) {
      std::string_view text(buffer, static_cast<std::size_t>(length));
      if (text.ends_with('\n')) text.remove_suffix(1);
      line(std::string_view(text), ++number);
    }
  } catch (...) {
    std::free(buffer);
    if (file != stdin) std::fclose(file);
    throw;
  }
  const bool failed = std::ferror(file) != 0;
  std::free(buffer);
  if (file != stdin) std::fclose(file);
  if (failed) {
    printError("cannot read " + name);
    throw Reported{kBadInput};
  }
}

std::string readWhole(const std::string& name) {
  std::string text;
  readLines(name, [&](std::string_view line, std::uint64_t) {
    text += line;
    text += '\n';
  });
  return text;
}

// The parameter sets of the run: those of the sweep file, or the one of the
// options. Reports and throws when they cannot be used.
struct Sets {
  ModelParameters single;
  std::vector<ModelParameters> file;  // empty without a sweep file
};

Sets readSets(const BatchOptions& options) {
  Sets sets;
  if (options.parametersFile) {
    const ParameterSetsReading reading =
        readParameterSets(readWhole(*options.parametersFile), *options.parametersFile, options.texts);
    for (const std::string& message : reading.messages) printError(message);
    if (!reading.messages.empty()) throw Reported{kBadInput};
    sets.file = reading.sets;
    return sets;
  }
  const ParameterReading reading = readBatchParameters(options.texts);
  // A problem names the option that gave the value.
  const auto place = [&](std::optional<Parameter> parameter) -> std::string {
    if (!parameter) return "the parameters";
    constexpr std::array<std::string_view, 6> kOptions = {"--A", "--a1", "--a0", "--c1", "--c0", "--y0"};
    return std::string(kOptions[static_cast<std::size_t>(*parameter)]) + " '" + options.text(*parameter) + "'";
  };
  for (const std::string& problem : placedProblems(reading, place)) printError(problem);
  if (!reading.ok()) throw Reported{kBadInput};
  sets.single = reading.parameters;
  return sets;
}

// Slice `shard` (from 1) of `shards` of `total` series: [first, end).
std::pair<std::uint64_t, std::uint64_t> slice(std::uint64_t total, std::uint64_t shard, std::uint64_t shards) {
  __extension__ using Wide = unsigned __int128;
  const auto bound = [&](std::uint64_t i) { return static_cast<std::uint64_t>(Wide{total} * i / shards); };
  return {bound(shard - 1), bound(shard)};
}

// The observation of the options, or every problem with it reported.
Observation observationOf(const BatchOptions& options) {
  std::vector<std::string> problems;
  const Observation observation = ::readObservation(options, problems);
  for (const std::string& problem : problems) printError(problem);
  if (!problems.empty()) throw Reported{kBadInput};
  return observation;
}

int run(const BatchOptions& options) {
  const Sets sets = readSets(options);
  const Observation observation = observationOf(options);
  // A step is the model's: no observation changes it, and a CSV line of
  // steps has no place for a time that is not the model's.
  if (options.format == BatchFormat::Steps && !observation.none()) {
    printError("--format steps shows the model's own steps, which --sigma, --pc and --t0 do not change: leave "
               "them out, or use --format log, which ends every reaction with its observed time");
    return kBadInput;
  }

  BatchSetup setup;
  setup.parameters = sets.single;
  setup.sets = sets.file;
  setup.series = options.series;
  setup.reactions = options.reactions;
  setup.maxSteps = options.maxSteps;
  setup.threads = options.threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
  setup.cancel = &stopRequested;
  setup.observation = observation;
  stopOnSignals();
  if (setup.setCount() > UINT64_MAX / setup.series) {
    printError("--series " + std::to_string(options.series) + " times " + std::to_string(setup.setCount()) +
               " parameter sets is more than 18446744073709551615 series");
    return kBadInput;
  }
  std::tie(setup.first, setup.end) = slice(setup.totalSeries(), options.shard, options.shards);
  if (options.seed) {
    setup.seed = *options.seed;
  } else {
    setup.seed = clockSeed();
    std::fprintf(stderr, "seed: %" PRIu64 "\n", setup.seed);
  }

  const bool numbered = !setup.sets.empty();
  HeldOutput output;
  // An empty slice does not start with the first series, even when it starts
  // at the first series' place.
  const bool startsRun = setup.first == 0 && setup.end > setup.first;
  if (options.header.value_or(startsRun)) {
    output.write(options.format == BatchFormat::Summary ? summaryComments(setup, options.parametersFile.value_or(""))
                                                         : formatHeader(options.format, numbered));
  }

  // The summary of a set is printed once its last piece is in.
  SummaryTable table;
  std::uint64_t tableSet = 0;
  bool tableUsed = false;
  auto printTable = [&] {
    if (!tableUsed) return;
    const ModelParameters& model = numbered ? setup.sets[tableSet - 1] : setup.parameters;
    writeSummary(
        table, &model, tableSet, [&](std::string_view text) { output.write(text); }, setup.observation);
    table = SummaryTable();
    tableUsed = false;
  };
  // Where the output absorbed so far ends: told when the run is interrupted.
  ReactionId reached;
  ChunkAbsorb absorb;
  if (options.format == BatchFormat::Summary) {
    absorb = [&](ChunkOutput& piece) {
      reached = {piece.set, piece.lastSeries, piece.lastReaction, piece.chunk};
      if (tableUsed && piece.set != tableSet) printTable();
      tableSet = piece.set;
      tableUsed = true;
      table.absorb(piece);
    };
  } else {
    absorb = [&](ChunkOutput& piece) {
      reached = {piece.set, piece.lastSeries, piece.lastReaction, piece.chunk};
      output.write(piece.text);
    };
  }

  ProgressBar bar(stderr, isatty(STDERR_FILENO) == 1);
  const std::uint64_t runSeries = setup.end - setup.first;
  const auto reactions = static_cast<std::uint64_t>(setup.reactions);
  const bool countReactions = runSeries <= UINT64_MAX / reactions;
  auto progress = [&](std::uint64_t seriesDone, std::uint64_t reactionsDone) {
    const std::uint64_t next = std::min(setup.first + seriesDone, setup.end - 1);
    std::string label;
    if (numbered) label = "set " + std::to_string(next / setup.series + 1) + '/' + std::to_string(setup.sets.size()) + "  ";
    label += "series " + std::to_string(next % setup.series + 1) + '/' + std::to_string(setup.series);
    if (countReactions) {
      bar.update(reactionsDone, runSeries * reactions, label);
    } else {
      bar.update(seriesDone, runSeries, label);
    }
  };
  const bool done = runBatch(
      setup, [&] { return makeWriter(options.format, numbered, !setup.observation.none()); }, absorb, progress);
  bar.finish();
  if (!done) {
    // What was made so far, up to the end of its last line.
    output.finish();
    std::string text = std::string("stopped by ") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM");
    if (reached.series == 0) {
      text += " before the first reaction";
    } else {
      text += " in ";
      if (reached.set > 0) text += "set " + std::to_string(reached.set) + ", ";
      text += "series " + std::to_string(reached.series) + ", reaction " + std::to_string(reached.reaction);
      if (options.format != BatchFormat::Summary) {
        text += ": the output ends there";
      } else {
        // The tables of the sets before were printed.
        text += reached.set > 0 ? ": no summary of set " + std::to_string(reached.set) : ": no summary";
      }
    }
    printError(text);
    return kBySignal + stopSignal;
  }
  printTable();
  output.finish();
  return 0;
}

int summarize(const BatchOptions& options) {
  if (options.parametersFile == "-" && (options.files.empty() || std::count(options.files.begin(), options.files.end(), "-") > 0)) {
    printError("standard input cannot hold both the parameter sets and the reaction times");
    return kBadInput;
  }
  Sets sets;
  const bool model = options.parametersFile || options.parametersGiven;
  if (model) sets = readSets(options);
  const Observation observation = observationOf(options);

  HeldOutput output;
  CsvSummarizer summarizer([&](std::uint64_t set, const SummaryTable& moments) {
    const ModelParameters* parameters = nullptr;
    if (!sets.file.empty()) {
      if (set == 0 || set > sets.file.size()) {
        printError(set == 0 ? "the reaction times have no set column to match with " + *options.parametersFile
                            : "set " + std::to_string(set) + " has no row in " + *options.parametersFile);
        throw Reported{kBadInput};
      }
      parameters = &sets.file[set - 1];
    } else if (model) {
      parameters = &sets.single;
    }
    writeSummary(
        moments, parameters, set, [&](std::string_view text) { output.write(text); }, observation);
  });
  if (observation.sigma > 0) summarizer.acceptNegativeTimes();
  std::vector<std::string> files = options.files;
  if (files.empty()) files.emplace_back("-");
  try {
    for (const std::string& file : files) {
      readLines(file, [&](std::string_view line, std::uint64_t number) { summarizer.line(line, file, number); });
    }
    summarizer.finish();
  } catch (const SummarizeError& error) {
    printError(error.what());
    return kBadInput;
  }
  output.finish();
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  holdStandardDescriptors();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const ParsedBatchOptions parsed = parseBatchOptions(arguments);
  if (!parsed.error.empty()) {
    printError(parsed.error);
    std::fputs("Try 'rtsim-batch --help' for more information.\n", stderr);
    return kBadInput;
  }
  // The one place where every failure becomes a message and an exit status.
  try {
    if (parsed.options.help) {
      writeOutput(batchUsage());
      return 0;
    }
    if (parsed.options.version) {
      writeOutput(batchVersion());
      return 0;
    }
    return parsed.options.summarize ? summarize(parsed.options) : run(parsed.options);
  } catch (const Reported& reported) {
    return reported.status;
  } catch (const std::bad_alloc&) {
    printError("out of memory");
  } catch (const std::system_error& error) {
    printError(std::string("the system refused: ") + error.what());
  } catch (const std::exception& error) {
    printError(errorBoxText(error.what()));
  }
  return kRunFailed;
}
