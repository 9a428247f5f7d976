#ifndef RTSIM_CLI_BATCH_OPTIONS_H
#define RTSIM_CLI_BATCH_OPTIONS_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "engine/batch_output.h"
#include "engine/observation.h"
#include "model/reaction_view.h"

/// The most worker threads --threads accepts.
inline constexpr std::uint32_t kMaxThreads = 1024;

/// What rtsim-batch was asked to do. The parameter texts are kept as typed:
/// they are converted and checked by the window's own rules later.
struct BatchOptions {
  /// Indexed by Parameter; the window's default texts.
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  std::uint64_t series = 10000;
  std::int32_t reactions = 10;
  std::optional<std::uint64_t> seed;     ///< none: taken from the clock
  std::optional<std::uint32_t> threads;  ///< none: one per core
  BatchFormat format = BatchFormat::Summary;
  bool help = false;
  bool version = false;
  /// A model parameter was given as an option.
  bool parametersGiven = false;
  /// The sweep file ("-": standard input); none: one set from the options.
  std::optional<std::string> parametersFile;
  /// --shard I/N: the I-th (from 1) of N slices.
  std::uint64_t shard = 1;
  std::uint64_t shards = 1;
  /// --header / --no-header; none: only the first shard has the header.
  std::optional<bool> header;
  /// Steps (log lines) a reaction may take; 0: no bound.
  std::uint64_t maxSteps = kDefaultMaxSteps;
  /// --sigma, --pc, --t0 as typed, read by readObservation; none: 0.
  std::optional<std::string> sigma, pc, t0;
  /// "rtsim-batch summarize [FILE...]": read reaction times back instead.
  bool summarize = false;
  std::vector<std::string> files;

  const std::string& text(Parameter p) const { return texts[static_cast<std::size_t>(p)]; }
};

/// The options, or why they could not be read (`error` empty when they could).
struct ParsedBatchOptions {
  BatchOptions options;
  std::string error;
};

/// Reads the arguments after the program name. Each option takes its value as
/// the next argument or after '=' ("--A 5", "--A=5"); a later repeat wins. A
/// next argument starting with "--" is taken as a missing value, so "--y0 -1"
/// still reads. "--help" or "-h" stops the reading with `help` set, "--version"
/// or "-v" with `version` set. A first
/// argument "summarize" reads the options of that command and its files.
ParsedBatchOptions parseBatchOptions(std::span<const std::string_view> arguments);

/// The observation of --sigma, --pc and --t0 (0 for one not given), each
/// read as a parameter's text is (a point as the decimal separator) and
/// checked by checkObservation; or, in `problems`, a line per bad value
/// naming its option and text: "--pc '0.5': the share of contaminants must
/// be at least 0 and below 0.5", "--t0 'x': Ongeldige waarde: x".
Observation readObservation(const BatchOptions& options, std::vector<std::string>& problems);

/// The usage text that --help prints.
std::string_view batchUsage();

/// What --version prints: "rtsim-batch VERSION" and a newline.
std::string batchVersion();

#endif
