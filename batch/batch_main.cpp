// rtsim-batch: simulates many reaction-time series without the window, or
// sums up reaction times read back. See batchUsage() for the options.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/error_boundary.h"
#include "batch/batch_options.h"
#include "batch/batch_output.h"
#include "batch/batch_parameters.h"
#include "batch/batch_run.h"
#include "batch/parameter_sets.h"
#include "batch/progress_bar.h"
#include "batch/summarize.h"
#include "model/checked.h"

namespace {

constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;

// Output beyond this is streamed rather than held.
constexpr std::size_t kHoldLimit = std::size_t{32} << 20;

void printError(const std::string& text) { std::fprintf(stderr, "rtsim-batch: %s\n", text.c_str()); }

// A failure that has been reported in full, with the exit status to give.
struct Reported {
  int status;
};

// Standard output, held back until the run has succeeded, so that a failed run
// prints nothing there. An output larger than kHoldLimit (a big CSV) streams
// from that point on instead: a failure after it leaves the output cut short
// at the end of a line, which the exit status and the message tell.
class HeldOutput {
 public:
  void write(std::string_view text) {
    held_ += text;
    if (held_.size() >= kHoldLimit) release();
  }

  /// Writes what is held; throws when standard output refuses it.
  void finish() {
    release();
    if (std::fflush(stdout) != 0) fail();
  }

 private:
  void release() {
    if (!held_.empty() && std::fwrite(held_.data(), 1, held_.size(), stdout) != held_.size()) fail();
    held_.clear();
  }
  [[noreturn]] static void fail() {
    throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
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
  for (const std::string& message : reading.messages) printError(message);
  if (!reading.error.empty()) printError(errorBoxText(reading.error));
  if (!reading.messages.empty()) throw Reported{kBadInput};
  if (!reading.error.empty()) throw Reported{kRunFailed};
  sets.single = reading.parameters;
  return sets;
}

// Slice `shard` (from 1) of `shards` of `total` series: [first, end).
std::pair<std::uint64_t, std::uint64_t> slice(std::uint64_t total, std::uint64_t shard, std::uint64_t shards) {
  __extension__ using Wide = unsigned __int128;
  const auto bound = [&](std::uint64_t i) { return static_cast<std::uint64_t>(Wide{total} * i / shards); };
  return {bound(shard - 1), bound(shard)};
}

int run(const BatchOptions& options) {
  const Sets sets = readSets(options);
  if (sets.file.empty()) {
    // The window computes these before every reaction: their errors end any
    // run. A sweep file's rows were checked as they were read.
    sets.single.AxisSpan();
    sets.single.MeanRT();
    sets.single.MeanPlusSD();
    sets.single.q();
  }

  BatchSetup setup;
  setup.parameters = sets.single;
  setup.sets = sets.file;
  setup.series = options.series;
  setup.reactions = options.reactions;
  setup.maxSteps = options.maxSteps;
  setup.threads = options.threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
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
  if (options.header.value_or(setup.first == 0)) output.write(formatHeader(options.format, numbered));

  // The summary of a set is printed once its last piece is in.
  SummaryTable table;
  std::uint64_t tableSet = 0;
  bool tableUsed = false;
  auto printTable = [&] {
    if (!tableUsed) return;
    const ModelParameters& model = numbered ? setup.sets[tableSet - 1] : setup.parameters;
    writeSummary(table, &model, tableSet, [&](std::string_view text) { output.write(text); });
    table = SummaryTable();
    tableUsed = false;
  };
  ChunkAbsorb absorb;
  if (options.format == BatchFormat::Summary) {
    absorb = [&](ChunkOutput& piece) {
      if (tableUsed && piece.set != tableSet) printTable();
      tableSet = piece.set;
      tableUsed = true;
      table.absorb(piece);
    };
  } else {
    absorb = [&](ChunkOutput& piece) { output.write(piece.text); };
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
  runBatch(
      setup, [&] { return makeWriter(options.format, numbered); }, absorb, progress);
  bar.finish();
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
    writeSummary(moments, parameters, set, [&](std::string_view text) { output.write(text); });
  });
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
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const ParsedBatchOptions parsed = parseBatchOptions(arguments);
  if (!parsed.error.empty()) {
    printError(parsed.error);
    std::fputs("Try 'rtsim-batch --help' for more information.\n", stderr);
    return kBadInput;
  }
  if (parsed.options.help) {
    const std::string_view usage = batchUsage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  // The one place where every failure becomes a message and an exit status.
  try {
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
