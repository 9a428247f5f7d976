#include "engine/csv_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

std::string roundTripText(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

namespace {

// The points of `series` whose x equals `x`, starting the search at `from`
// (both series are in ascending x order), as [first, last).
std::pair<std::size_t, std::size_t> samePlace(std::span<const SeriesPoint> series, std::size_t from, double x) {
  std::size_t first = from;
  while (first < series.size() && series[first].x < x) ++first;
  std::size_t last = first;
  while (last < series.size() && series[last].x == x) ++last;
  return {first, last};
}

}  // namespace

std::string reactionTimesCsv(std::span<const SeriesPoint> reactionTimes, std::span<const SeriesPoint> mean,
                             std::span<const SeriesPoint> meanPlusSD) {
  std::string csv = "reaction,rt,expected,mean_plus_sd\n";
  std::size_t meanFrom = 0;
  std::size_t sdFrom = 0;
  for (std::size_t i = 0; i < reactionTimes.size();) {
    // Reaction times sharing a reaction number come from Starts that did not
    // get as far as the predictions; only the last of them did.
    const double x = reactionTimes[i].x;
    std::size_t end = i;
    while (end < reactionTimes.size() && reactionTimes[end].x == x) ++end;
    const auto [meanFirst, meanLast] = samePlace(mean, meanFrom, x);
    const auto [sdFirst, sdLast] = samePlace(meanPlusSD, sdFrom, x);
    meanFrom = meanLast;
    sdFrom = sdLast;
    const std::size_t count = end - i;
    for (std::size_t k = 0; k < count; ++k, ++i) {
      csv += roundTripText(x);
      csv += ',';
      csv += roundTripText(reactionTimes[i].y);
      // The k-th of `count` times gets the prediction aligned from the end.
      const std::size_t fromEnd = count - k;
      csv += ',';
      if (fromEnd <= meanLast - meanFirst) csv += roundTripText(mean[meanLast - fromEnd].y);
      csv += ',';
      if (fromEnd <= sdLast - sdFirst) csv += roundTripText(meanPlusSD[sdLast - fromEnd].y);
      csv += '\n';
    }
  }
  return csv;
}

std::string inhibitionPathCsv(std::span<const LogLine> lines) {
  const std::span<const LogLine> blocks[] = {lines};
  return inhibitionPathCsv(blocks);
}

namespace {

// The rows written straight into the text, each number with std::to_chars:
// no string of its own per number (most are longer than a short string's
// room, so each would be an allocation). A value equal to one written just
// before (a step's YEnd is its YValue and the next step's YBegin) is copied
// from there, not converted again; the text is the same either way.
class PathRows {
 public:
  explicit PathRows(std::string& csv) : csv_(csv) {}

  void add(const LogLine& line) {
    // Room for the longest row: two 11-character integers and seven
    // 24-character doubles with their separators.
    constexpr std::size_t kLongestRow = 2 * 11 + 7 * 24 + 9;
    if (csv_.size() - used_ < kLongestRow) csv_.resize(std::max(2 * csv_.size(), used_ + kLongestRow));
    char* out = csv_.data() + used_;
    out = std::to_chars(out, out + 11, line.N).ptr;
    *out++ = ',';
    out = std::to_chars(out, out + 11, line.K).ptr;
    // A start line shows only the point; the step columns stay empty, as
    // rtsim-batch --format steps leaves them.
    const bool step = line.kind == LogLine::Kind::Long;
    for (double value : {line.YBegin, line.YEnd, line.WTerm, line.DTerm}) {
      *out++ = ',';
      if (step) out = number(out, value);
    }
    for (double value : {line.XValue, line.YValue}) {
      *out++ = ',';
      out = number(out, value);
    }
    *out++ = ',';
    if (step) out = number(out, line.asom);
    *out++ = '\n';
    used_ = static_cast<std::size_t>(out - csv_.data());
  }

  std::size_t size() const { return used_; }
  std::string_view text() const { return {csv_.data(), used_}; }
  // Forgets the rows and the numbers remembered with them.
  void clear() {
    used_ = 0;
    written_ = {};
  }

 private:
  // The last few values written, with where their text is: numbers are
  // compared bit for bit, so that 0 and -0 (and NaNs) keep their own texts.
  struct Written {
    std::uint64_t bits = 0;
    std::size_t at = 0;
    std::uint8_t length = 0;
  };
  static constexpr std::size_t kRemembered = 8;

  char* number(char* out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::size_t at = static_cast<std::size_t>(out - csv_.data());
    for (const Written& w : written_) {
      if (w.length == 0 || w.bits != bits) continue;
      std::memcpy(out, csv_.data() + w.at, w.length);
      remember(bits, at, w.length);
      return out + w.length;
    }
    char* end = std::to_chars(out, out + 24, value).ptr;
    remember(bits, at, static_cast<std::uint8_t>(end - out));
    return end;
  }

  void remember(std::uint64_t bits, std::size_t at, std::uint8_t length) {
    written_[next_] = {bits, at, length};
    next_ = (next_ + 1) % kRemembered;
  }

  std::string& csv_;
  std::size_t used_ = csv_.size();
  std::array<Written, kRemembered> written_{};
  std::size_t next_ = 0;
};

}  // namespace

std::string inhibitionPathCsv(std::span<const std::span<const LogLine>> blocks) {
  std::string csv;
  writeInhibitionPathCsv(blocks, [&csv](std::string_view piece) { csv += piece; });
  return csv;
}

void writeInhibitionPathCsv(std::span<const std::span<const LogLine>> blocks,
                            const std::function<void(std::string_view)>& write) {
  // Pieces of about a megabyte: a million steps make some 140 MB of text,
  // which held whole would cost more in fresh memory than in the numbers.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string piece = "N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom\n";
  PathRows path(piece);
  for (const std::span<const LogLine> block : blocks) {
    for (const LogLine& line : block) {
      path.add(line);
      if (path.size() < kPiece) continue;
      write(path.text());
      path.clear();
    }
  }
  if (path.size() > 0) write(path.text());
}
