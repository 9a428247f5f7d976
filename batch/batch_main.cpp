// rtsim-batch: simulates many reaction-time series without the window. See
// batchUsage() for the options.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_output.h"
#include "batch/batch_parameters.h"
#include "batch/batch_run.h"
#include "app/error_boundary.h"
#include "batch/progress_bar.h"

namespace {

constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;

// Output beyond this is streamed rather than held.
constexpr std::size_t kHoldLimit = std::size_t{32} << 20;

void printError(const std::string& text) { std::fprintf(stderr, "rtsim-batch: %s\n", text.c_str()); }

// Standard output, held back until the run has succeeded, so that a failed run
// prints nothing there. An output larger than kHoldLimit (a big CSV) streams
// from that point on instead: a failure after it leaves the output cut short,
// which the exit status and the message tell.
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

int run(const BatchOptions& options) {
  const ParameterReading reading = readBatchParameters(options.texts);
  for (const std::string& message : reading.messages) printError(message);
  if (!reading.error.empty()) printError(errorBoxText(reading.error));
  if (!reading.messages.empty()) return kBadInput;
  if (!reading.error.empty()) return kRunFailed;

  try {
    const ModelValues model = modelValues(reading.parameters, options.reactions);

    BatchSetup setup;
    setup.parameters = reading.parameters;
    setup.series = options.series;
    setup.reactions = options.reactions;
    setup.threads = options.threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
    if (options.seed) {
      setup.seed = *options.seed;
    } else {
      setup.seed = clockSeed();
      std::fprintf(stderr, "seed: %" PRIu64 "\n", setup.seed);
    }

    HeldOutput output;
    ProgressBar bar(stderr, isatty(STDERR_FILENO) == 1);
    const auto reactions = static_cast<std::size_t>(options.reactions);
    std::vector<Moments> simulated;
    ChunkDigest digest;
    ChunkAbsorb absorb;
    if (options.format == BatchFormat::Csv) {
      output.write(csvHeader());
      digest = [](const SeriesChunk& chunk, ChunkOutput& out) { appendCsvLines(chunk, out.text); };
      absorb = [&](ChunkOutput& out) { output.write(out.text); };
    } else {
      simulated.resize(reactions);
      digest = [reactions](const SeriesChunk& chunk, ChunkOutput& out) {
        out.moments.resize(reactions);
        addToMoments(chunk, out.moments);
      };
      absorb = [&](ChunkOutput& out) {
        for (std::size_t n = 0; n < reactions; ++n) simulated[n].merge(out.moments[n]);
      };
    }
    runBatch(setup, digest, absorb, [&](std::uint64_t done) { bar.update(done, setup.series); });
    bar.finish();

    if (options.format == BatchFormat::Summary) output.write(summaryText(simulated, model));
    output.finish();
    return 0;
  } catch (const std::exception& error) {
    printError(errorBoxText(error.what()));
    return kRunFailed;
  }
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
  return run(parsed.options);
}
