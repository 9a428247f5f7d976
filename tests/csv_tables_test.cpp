#include "engine/csv_tables.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "seeded_reaction.h"

namespace {

TEST(RoundTripText, IsTheShortestTextThatReadsBackAsTheSameDouble) {
  const std::pair<double, const char*> cases[] = {
      {5, "5"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {13.321372440458202, "13.321372440458202"},
      {1.0 / 3, "0.3333333333333333"},
      {1e300, "1e+300"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(roundTripText(value), text);
  // Every bit counts: the neighbours of a value read back as themselves.
  for (double value : {0.1, 11.622248763717745, 1e-310}) {
    for (double near : {std::nextafter(value, 0.0), value, std::nextafter(value, 1e308)}) {
      EXPECT_EQ(std::strtod(roundTripText(near).c_str(), nullptr), near) << roundTripText(near);
    }
  }
}

TEST(ReactionTimesCsv, OneRowPerReactionWithItsPredictions) {
  const std::vector<SeriesPoint> times{{1, 13.25}, {2, 8.5}, {3, 0.1}};
  const std::vector<SeriesPoint> mean{{1, 11.6}, {2, 10.3}, {3, 10.05}};
  const std::vector<SeriesPoint> sd{{1, 13.12}, {2, 13.12}, {3, 13.12}};
  EXPECT_EQ(reactionTimesCsv(times, mean, sd),
            "reaction,rt,expected,mean_plus_sd\n"
            "1,13.25,11.6,13.12\n"
            "2,8.5,10.3,13.12\n"
            "3,0.1,10.05,13.12\n");
  EXPECT_EQ(reactionTimesCsv({}, {}, {}), "reaction,rt,expected,mean_plus_sd\n");
}

TEST(ReactionTimesCsv, AStartThatFailedBeforeItsPredictionsLeavesThemEmpty) {
  // Reaction 2 was recorded, then an error ended that Start before its
  // predictions; the next Start recorded reaction 2 again, in full. The last
  // reaction also failed before its predictions.
  const std::vector<SeriesPoint> times{{1, 9}, {2, 7}, {2, 8}, {3, 6}};
  const std::vector<SeriesPoint> mean{{1, 11}, {2, 10}};
  const std::vector<SeriesPoint> sd{{1, 13}, {2, 13}};
  EXPECT_EQ(reactionTimesCsv(times, mean, sd),
            "reaction,rt,expected,mean_plus_sd\n"
            "1,9,11,13\n"
            "2,7,,\n"
            "2,8,10,13\n"
            "3,6,,\n");
}

// The start line leaves the step columns empty, as rtsim-batch's steps do.
TEST(InhibitionPathCsv, OneExactRowPerLogLine) {
  const std::vector<LogLine> lines{
      {LogLine::Kind::Short, 1, 1, 0, 0, 0, 0, 0, 5, 0},
      {LogLine::Kind::Long, 1, 1, 5, 6.5, 1.5, 0, 1.5, 6.5, 1.5},
      {LogLine::Kind::Long, 1, 2, 6.5, 0.1, 0, 6.4, 7.9, 0.1, 1.0 / 3},
  };
  EXPECT_EQ(inhibitionPathCsv(lines),
            "N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom\n"
            "1,1,,,,,0,5,\n"
            "1,1,5,6.5,1.5,0,1.5,6.5,1.5\n"
            "1,2,6.5,0.1,0,6.4,7.9,0.1,0.3333333333333333\n");
  // Kept in blocks, the same rows in the same order under one header.
  const std::span<const LogLine> all(lines);
  const std::span<const LogLine> blocks[] = {all.first(1), all.subspan(1, 0), all.subspan(1)};
  EXPECT_EQ(inhibitionPathCsv(blocks), inhibitionPathCsv(lines));
}

// The rows as they were written before the text was made in place: one
// string per number, each by roundTripText.
std::string referencePathCsv(std::span<const LogLine> lines) {
  std::string csv = "N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom\n";
  for (const LogLine& line : lines) {
    csv += std::to_string(line.N) + ',' + std::to_string(line.K);
    const bool step = line.kind == LogLine::Kind::Long;
    for (double value : {line.YBegin, line.YEnd, line.WTerm, line.DTerm}) csv += ',' + (step ? roundTripText(value) : "");
    for (double value : {line.XValue, line.YValue}) csv += ',' + roundTripText(value);
    csv += ',' + (step ? roundTripText(line.asom) : "") + '\n';
  }
  return csv;
}

// A long seeded reaction (some 3 MB of text, so several pieces), and after it
// the values whose texts are easy to mix up when a text is reused: 0 and -0,
// neighbours that differ in the last bit, NaN, infinities, the widest
// numbers.
TEST(InhibitionPathCsv, IsTheTextOfOneStringPerNumberInPiecesOrWhole) {
  std::vector<LogLine> lines = seededReaction("20000").records;
  ASSERT_GT(lines.size(), 15000u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double near = std::nextafter(0.1, 1.0);
  lines.push_back({LogLine::Kind::Long, INT32_MIN, INT32_MAX, 0.0, -0.0, 0.0, -0.0, 0.1, near, 0.1});
  lines.push_back({LogLine::Kind::Long, 7, 1, near, 0.1, nan, -nan, inf, -inf, -DBL_MAX});
  lines.push_back({LogLine::Kind::Short, 7, 2, 5, 5, 5, 5, -DBL_MIN, 2.2250738585072009e-308, 5});
  lines.push_back({LogLine::Kind::Long, 7, 2, -1.2345678901234567e-300, 4.9e-324, 1e23, 9007199254740993.0, 5, 5, 5});
  const std::string expected = referencePathCsv(lines);
  EXPECT_EQ(inhibitionPathCsv(lines), expected);

  const std::span<const LogLine> all(lines);
  const std::span<const LogLine> blocks[] = {all.first(1000), all.subspan(1000, 0), all.subspan(1000)};
  std::vector<std::string> pieces;
  writeInhibitionPathCsv(blocks, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_GT(pieces.size(), 1u);
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  EXPECT_EQ(joined, expected);
}

}  // namespace

