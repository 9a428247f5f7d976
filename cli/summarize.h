#ifndef RTSIM_CLI_SUMMARIZE_H
#define RTSIM_CLI_SUMMARIZE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/batch_output.h"
#include "engine/moments.h"

/// Input that is not reaction times as `--format csv` writes them; the text
/// names the input and the line.
class SummarizeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Sums up reaction times read back from `--format csv` output (with or
/// without the set column, possibly shards concatenated, header lines, blank
/// lines and comment lines (begun with '#') anywhere, a byte-order mark at the start of an input) exactly as the run itself sums them: the same statistics, bit for
/// bit, set by set. Memory is bounded: the statistics of many reaction
/// numbers go to the table's temporary file.
class CsvSummarizer {
 public:
  /// Receives each set's statistics (set 0 when there is no set column) once
  /// its last line has been read.
  using SetDone = std::function<void(std::uint64_t set, const SummaryTable& moments)>;

  explicit CsvSummarizer(SetDone done, std::uint64_t reactionsPerChunk = BatchSetup().reactionsPerChunk)
      : done_(std::move(done)), reactionsPerChunk_(reactionsPerChunk) {}

  /// Takes negative reaction times too, as a run with noise (--sigma) makes
  /// them; by default they are refused as no run without it makes them.
  void acceptNegativeTimes() { negativeTimes_ = true; }
  /// One line of input, without its line end. `name` names the input.
  void line(std::string_view text, const std::string& name, std::uint64_t lineNumber);
  /// The end of all input.
  void finish();

 private:
  [[noreturn]] void fail(const std::string& text) const;
  void checkNextSeries(std::uint64_t set, std::uint64_t series);
  void startSeries(std::uint64_t set, std::uint64_t series);
  void flushChunk();
  std::uint64_t cellOf(std::uint64_t series) const { return (series - 1) / perChunk_; }

  SetDone done_;
  std::uint64_t reactionsPerChunk_;
  bool negativeTimes_ = false;
  std::optional<bool> setColumn_;
  std::string where_;  // "name:line" of the line being read
  bool started_ = false;
  std::uint64_t set_ = 0;
  std::uint64_t series_ = 0;
  std::uint64_t setBegan_ = 0;      // the series the current set began with here
  std::uint64_t seriesPerSet_ = 0;  // known once a whole set has been read
  std::int64_t reaction_ = 0;
  std::int64_t reactions_ = 0;  // per series, known once the first series has ended
  std::uint64_t perChunk_ = 1;
  std::uint64_t cell_ = 0;
  static constexpr std::size_t kPieceReactions = 65536;
  std::vector<Moments> chunk_;  // the chunk being read, as a run's worker sums it
  std::size_t chunkFirst_ = 0;  // the reaction index of chunk_[0]
  SummaryTable table_;
};

#endif
