#include "engine/csv_tables.h"

#include <algorithm>
#include <charconv>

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

std::string inhibitionPathCsv(std::span<const std::span<const LogLine>> blocks) {
  std::string csv = "N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom\n";
  std::size_t rows = 0;
  for (const std::span<const LogLine> block : blocks) rows += block.size();
  csv.reserve(csv.size() + rows * 160);
  for (const std::span<const LogLine> block : blocks) {
    for (const LogLine& line : block) {
      csv += std::to_string(line.N);
      csv += ',';
      csv += std::to_string(line.K);
      // A start line shows only the point; the step columns stay empty, as
      // rtsim-batch --format steps leaves them.
      const bool step = line.kind == LogLine::Kind::Long;
      for (double value : {line.YBegin, line.YEnd, line.WTerm, line.DTerm}) {
        csv += ',';
        if (step) csv += roundTripText(value);
      }
      for (double value : {line.XValue, line.YValue}) {
        csv += ',';
        csv += roundTripText(value);
      }
      csv += ',';
      if (step) csv += roundTripText(line.asom);
      csv += '\n';
    }
  }
  return csv;
}
