/*
 * Reads CSV reaction times back line by line and folds them into statistics per set. Each data row
 * is checked against the state left by the row before, so gaps, repeats and short series are
 * refused where they show. A new series first closes the preceding one, which may flush the chunk
 * into the table and hand a finished set to the callback. Chunk borders matter because
 * floating-point sums depend on how they are grouped. finish() has to follow the last line, or the
 * last set is never delivered.
 */
#include "cli/summarize.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/csv_lines.h"
#include "engine/printable_text.h"

namespace {

// The whole text must be the number: an empty cell, "7x", " 7" and a value out of range all give
// none. For double, from_chars also accepts "inf" and "nan", so the caller checks for finite
// values itself.
template <class Number>
std::optional<Number> numberOf(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string counted(std::uint64_t n, const std::string& thing) {
  return std::to_string(n) + ' ' + thing + (n == 1 ? "" : "s");
}

// "series 7" or, with sets, "set 2, series 7".
std::string seriesName(std::uint64_t set, std::uint64_t series) {
  return (set > 0 ? "set " + std::to_string(set) + ", series " : "series ") + std::to_string(series);
}

}  // namespace

void CsvSummarizer::fail(const std::string& text) const { throw SummarizeError(where_ + ": " + text); }

void CsvSummarizer::line(std::string_view text, const std::string& name, std::uint64_t lineNumber) {
  // Set before any check, so that every failure names this line. finish() reads no line and so
  // reports the last one given here.
  where_ = name + ':' + std::to_string(lineNumber);
  if (lineNumber == 1) text = withoutByteOrderMark(text);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (isBlankLine(text) || text.starts_with('#')) return;
  if (text == "series,reaction,rt" || text == "set,series,reaction,rt") {
    const bool sets = text.starts_with("set,");
    if (setColumn_ && *setColumn_ != sets) fail("a header without the set column of the lines before, or with it");
    setColumn_ = sets;
    return;
  }
  std::vector<std::string_view> cells;
  // An empty field still counts: "1,2," gives three cells, the last one empty.
  for (std::string_view rest = text;;) {
    const std::size_t comma = rest.find(',');
    cells.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Without a header the first data row decides: four fields mean a set column, any other number
  // is held to three. Later rows and headers must then agree.
  if (!setColumn_) setColumn_ = cells.size() == 4;
  const std::size_t expected = *setColumn_ ? 4 : 3;
  if (cells.size() != expected) {
    fail(counted(cells.size(), "field") + " where " + std::to_string(expected) + " were expected");
  }
  std::size_t c = 0;
  // 0 stands for input without a set column, which is why a set typed as 0 is refused.
  std::uint64_t set = 0;
  if (*setColumn_) {
    const auto value = numberOf<std::uint64_t>(cells[c++]);
    if (!value || *value == 0) fail("the set '" + printableText(cells[0]) + "' is not a whole number from 1");
    set = *value;
  }
  const auto series = numberOf<std::uint64_t>(cells[c]);
  if (!series || *series == 0) fail("the series '" + printableText(cells[c]) + "' is not a whole number from 1");
  const auto reaction = numberOf<std::int32_t>(cells[c + 1]);
  if (!reaction || *reaction < 1) {
    fail("the reaction '" + printableText(cells[c + 1]) + "' is not a whole number from 1");
  }
  const auto time = numberOf<double>(cells[c + 2]);
  if (!time) fail("the reaction time '" + printableText(cells[c + 2]) + "' is not a number");
  // A run's reaction times are finite, and not negative unless noise was added.
  if (!std::isfinite(*time) || (*time < 0 && !negativeTimes_)) {
    fail("the reaction time '" + printableText(cells[c + 2]) + "' is not a finite number" +
         (negativeTimes_ ? "" : " from 0"));
  }

  // checkNextSeries must come before startSeries, which overwrites the set_ and series_ it
  // compares with. Within the first series reactions_ is still 0, so its length has no limit yet.
  if (!started_ || set != set_ || *series != series_) {
    if (started_) checkNextSeries(set, *series);
    if (*reaction != 1) fail("reaction number " + std::to_string(*reaction) + " out of order: a series begins with 1");
    startSeries(set, *series);
  } else if (*reaction != reaction_ + 1) {
    fail("reaction number " + std::to_string(*reaction) + " out of order after " + std::to_string(reaction_));
  } else if (reactions_ > 0 && *reaction > reactions_) {
    fail(seriesName(set_, series_) + " has more reactions than the first series, " + std::to_string(reactions_));
  }
  reaction_ = *reaction;
  // Slots count from the chunk's first reaction, and successive series of one chunk add to the
  // same slots. With chunkFirst_ at 65536, reaction 65537 goes to slot 0.
  const auto index = static_cast<std::size_t>(reaction_ - 1) - chunkFirst_;
  if (chunk_.size() <= index) chunk_.resize(index + 1);
  chunk_[index].add(*time);
  // A series this long is a chunk of its own: its statistics can go to the
  // table a piece at a time, as the run's do.
  if (static_cast<std::uint64_t>(reaction_) > reactionsPerChunk_ && chunk_.size() == kPieceReactions) {
    flushChunk();
    // After flushChunk(), which sets it to 0.
    chunkFirst_ = static_cast<std::size_t>(reaction_);
  }
}

// Shards of one run, concatenated in order, number their series without gaps
// or repeats, and every whole set has as many series as the others; shards of
// runs with different --series break that.
void CsvSummarizer::checkNextSeries(std::uint64_t set, std::uint64_t series) {
  const std::string after = seriesName(set, series) + " comes after " + seriesName(set_, series_);
  if (set < set_ || (set == set_ && series <= series_)) fail(after);
  if (set == set_) {
    if (series != series_ + 1) fail(after + ": the series between are missing");
    if (seriesPerSet_ > 0 && series > seriesPerSet_) {
      fail(after + ": the sets before have " + std::to_string(seriesPerSet_) + " series");
    }
    return;
  }
  // The set changes from here on: the new one must follow directly and start with series 1, so
  // only the first set read can begin in its middle.
  if (set != set_ + 1) fail(after + ": the sets between are missing");
  if (series != 1) fail(after + ": a set begins with series 1");
  if (seriesPerSet_ > 0 && series_ != seriesPerSet_) {
    fail(after + ": set " + std::to_string(set_) + " has " + std::to_string(series_) + " series where the sets before have " +
         std::to_string(seriesPerSet_));
  }
  // Only a set read from its series 1 sets the measure. Its series have no gaps, so the number of
  // the last one is their count.
  if (setBegan_ == 1) seriesPerSet_ = series_;
}

void CsvSummarizer::startSeries(std::uint64_t set, std::uint64_t series) {
  if (started_) {
    if (reactions_ == 0) {
      // The first series has ended: now the chunks of the run are known.
      reactions_ = reaction_;
      // With a limit of 1000 and 30 reactions this is 33: series 1 to 33 are cell 0 and series 34
      // begins cell 1. A series longer than the limit gets a cell to itself.
      perChunk_ = std::max<std::uint64_t>(1, reactionsPerChunk_ / static_cast<std::uint64_t>(reactions_));
      cell_ = cellOf(series_);
    } else if (reaction_ != reactions_) {
      fail(seriesName(set_, series_) + " has " + counted(static_cast<std::uint64_t>(reaction_), "reaction") +
           " where the first series has " + std::to_string(reactions_));
    }
    // The chunk still holds the last values of the old set, so it is flushed before the callback
    // sees the table. The table is replaced right afterwards: the callback's reference is good
    // only during the call.
    if (set != set_) {
      flushChunk();
      done_(set_, table_);
      table_ = SummaryTable();
    } else if (cellOf(series) != cell_) {
      flushChunk();
    }
  }
  if (!started_ || set != set_) setBegan_ = series;
  started_ = true;
  set_ = set;
  series_ = series;
  reaction_ = 0;
  if (reactions_ > 0) cell_ = cellOf(series);
}

// An empty chunk does no harm: it occurs when a series ends exactly where a piece was flushed.
void CsvSummarizer::flushChunk() {
  ChunkOutput piece;
  piece.moments = std::move(chunk_);
  piece.firstReaction = static_cast<std::int32_t>(chunkFirst_);
  table_.absorb(piece);
  // A moved-from vector has no specified content, so it is emptied explicitly.
  chunk_.clear();
  chunkFirst_ = 0;
}

// A last series cut short is refused, unless it is the only one, as there is nothing to compare it
// with. Clearing started_ makes a second call do nothing.
void CsvSummarizer::finish() {
  if (!started_) return;
  if (reactions_ > 0 && reaction_ != reactions_) {
    fail(seriesName(set_, series_) + " has " + counted(static_cast<std::uint64_t>(reaction_), "reaction") +
         " where the first series has " + std::to_string(reactions_));
  }
  flushChunk();
  done_(set_, table_);
  started_ = false;
}
