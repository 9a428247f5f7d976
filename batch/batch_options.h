#ifndef RTSIM_BATCH_BATCH_OPTIONS_H
#define RTSIM_BATCH_BATCH_OPTIONS_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/reaction_view.h"

enum class BatchFormat { Summary, Csv };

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
/// still reads. "--help" or "-h" stops the reading with `help` set.
ParsedBatchOptions parseBatchOptions(std::span<const std::string_view> arguments);

/// The usage text that --help prints.
std::string_view batchUsage();

#endif
