#include "fit/observed_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<Participant> read(const std::string& text) {
  std::istringstream in(text);
  return readObservedData(in, "times.csv");
}

// "rt" and `count` times 1, 2, 3 ... as rows of one column.
std::string timesColumn(std::size_t count) {
  std::string text = "rt\n";
  for (std::size_t i = 1; i <= count; ++i) text += std::to_string(i) + ".5\n";
  return text;
}

// Rows "P,S,N,RT" for participants, series and reactions, RT = 100 P + 10 S + N.
std::string grid(int participants, int series, int reactions, const std::string& header = "participant,series,reaction,rt") {
  std::string text = header + '\n';
  for (int p = 1; p <= participants; ++p)
    for (int s = 1; s <= series; ++s)
      for (int n = 1; n <= reactions; ++n)
        text += std::to_string(p) + ',' + std::to_string(s) + ',' + std::to_string(n) + ',' +
                std::to_string(100 * p + 10 * s + n) + '\n';
  return text;
}

ObservedSeries gridSeries(int p, int series, int reactions) {
  ObservedSeries result(static_cast<std::size_t>(series));
  for (int s = 1; s <= series; ++s)
    for (int n = 1; n <= reactions; ++n) result[static_cast<std::size_t>(s - 1)].push_back(100 * p + 10 * s + n);
  return result;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

struct Dress {
  const char* name;
  std::string text;
  friend std::ostream& operator<<(std::ostream& out, const Dress& c) { return out << c.name; }
};

class SameDataInAnyDress : public ::testing::TestWithParam<Dress> {};

// Two participants of two series of 30 reactions each, however written.
TEST_P(SameDataInAnyDress, ReadsAsThePlainFile) {
  const std::vector<Participant> participants = read(GetParam().text);
  ASSERT_EQ(participants.size(), 2u);
  for (int p = 1; p <= 2; ++p) {
    const Participant& participant = participants[static_cast<std::size_t>(p - 1)];
    EXPECT_EQ(participant.name, std::to_string(p));
    EXPECT_EQ(participant.series, gridSeries(p, 2, 30)) << "participant " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameDataInAnyDress,
    ::testing::Values(
        Dress{"Plain", grid(2, 2, 30)},
        Dress{"CrLf", replaced(grid(2, 2, 30), "\n", "\r\n")},
        Dress{"ByteOrderMark", "\xEF\xBB\xBF" + grid(2, 2, 30)},
        Dress{"Tabs", replaced(grid(2, 2, 30), ",", "\t")},
        Dress{"TabsCrLfAndMark", "\xEF\xBB\xBF" + replaced(replaced(grid(2, 2, 30), ",", "\t"), "\n", "\r\n")},
        Dress{"ColumnsInAnyOrderWithOthers",
              [] {
                std::string text = "rt,extra,reaction,participant,series\n";
                for (int p = 1; p <= 2; ++p)
                  for (int s = 1; s <= 2; ++s)
                    for (int n = 1; n <= 30; ++n)
                      text += std::to_string(100 * p + 10 * s + n) + ",x," + std::to_string(n) + ',' +
                              std::to_string(p) + ',' + std::to_string(s) + '\n';
                return text;
              }()},
        // rtsim-batch's numbered parameter sets are the participants.
        Dress{"BatchCsvWithSets", grid(2, 2, 30, "set,series,reaction,rt")},
        Dress{"SpacesQuotesAndBlankLines", replaced(replaced(grid(2, 2, 30), "\n1,", "\n\n \"1\" ,"), ",2,", ", 2 ,")},
        // Shards joined with their headers, as --header prints them.
        Dress{"HeaderRepeated", grid(2, 2, 30) + "participant,series,reaction,rt\n"},
        // Rows of the participants and series interleaved keep file order
        // within each series.
        Dress{"Interleaved",
              [] {
                std::string text = "participant,series,rt\n";
                for (int n = 1; n <= 30; ++n)
                  for (int p = 1; p <= 2; ++p)
                    for (int s = 1; s <= 2; ++s)
                      text += std::to_string(p) + ',' + std::to_string(s) + ',' + std::to_string(100 * p + 10 * s + n) + '\n';
                return text;
              }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObservedData, WithoutParticipantOrSeriesAllTimesAreOneSeriesOfOneParticipant) {
  const std::vector<Participant> participants = read(timesColumn(kMinimumReactionTimes));
  ASSERT_EQ(participants.size(), 1u);
  EXPECT_EQ(participants[0].name, "");
  ASSERT_EQ(participants[0].series.size(), 1u);
  ASSERT_EQ(participants[0].series[0].size(), kMinimumReactionTimes);
  EXPECT_EQ(participants[0].series[0].back(), static_cast<double>(kMinimumReactionTimes) + 0.5);
}

TEST(ObservedData, TheWindowsSavedReactionTimesAreOneSeries) {
  std::string text = "reaction,rt,expected,mean_plus_sd\n";
  // The window leaves the predictions empty where a Start ended early.
  for (std::size_t n = 1; n <= kMinimumReactionTimes; ++n) {
    text += std::to_string(n) + ",1" + std::to_string(n) + ".25," + (n == 3 ? "," : "10.5,13.625") + '\n';
  }
  const std::vector<Participant> participants = read(text);
  ASSERT_EQ(participants.size(), 1u);
  ASSERT_EQ(participants[0].series.size(), 1u);
  EXPECT_EQ(participants[0].series[0][0], 11.25);
  EXPECT_EQ(participants[0].series[0][9], 110.25);
}

TEST(ObservedData, TimesReadBackAsTheSameDouble) {
  // The shortest texts that rtsim-batch writes, and the extremes of the range.
  const std::vector<std::string> texts = {"13.321372440458202", "8.724388957282812", "1e+300", "2.2250738585072014e-308",
                                          "1.7976931348623157e308", "0.1"};
  std::string text = "rt\n";
  for (std::size_t i = 0; i < kMinimumReactionTimes; ++i) text += texts[i % texts.size()] + '\n';
  const std::vector<Participant> participants = read(text);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(participants[0].series[0][i], std::stod(texts[i])) << texts[i];
}

TEST(ObservedData, QuotedNamesKeepSeparatorsAndQuotes) {
  std::string text = "participant,rt\n";
  for (std::size_t i = 0; i < kMinimumReactionTimes; ++i) text += "\"Smith, \"\"J\"\"\",5\n";
  const std::vector<Participant> participants = read(text);
  ASSERT_EQ(participants.size(), 1u);
  EXPECT_EQ(participants[0].name, "Smith, \"J\"");
}

TEST(ObservedData, ParticipantsKeepTheLineOfTheirFirstTime) {
  const std::vector<Participant> participants = read(std::string("\n") + grid(2, 1, 60, "set,series,reaction,rt"));
  ASSERT_EQ(participants.size(), 2u);
  EXPECT_EQ(participants[0].firstLine, 3u);
  EXPECT_EQ(participants[1].firstLine, 63u);
}

constexpr double kNA = std::numeric_limits<double>::quiet_NaN();

// Series equal time for time, a missing trial (NaN) matching only another.
bool sameSeries(const ObservedSeries& a, const ObservedSeries& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t s = 0; s < a.size(); ++s) {
    if (a[s].size() != b[s].size()) return false;
    for (std::size_t r = 0; r < a[s].size(); ++r) {
      if (std::isnan(a[s][r]) ? !std::isnan(b[s][r]) : a[s][r] != b[s][r]) return false;
    }
  }
  return true;
}

std::string shown(const ObservedSeries& data) {
  std::ostringstream text;
  for (const auto& times : data) {
    text << '[';
    for (const double t : times) text << ' ' << t;
    text << " ]";
  }
  return text.str();
}

// A series "pad" of 50 times 7, enough for a fit, after the rows of a case.
std::string padded(const std::string& header, const std::string& rows) {
  std::string text = header + '\n' + rows;
  const bool numbered = header.find("reaction") != std::string::npos;
  for (std::size_t n = 1; n <= kMinimumReactionTimes; ++n)
    text += "pad," + (numbered ? std::to_string(n) + "," : std::string()) + "7\n";
  return text;
}

struct Gaps {
  const char* name;
  std::string header;
  std::string rows;
  ObservedSeries expected;  // before the series "pad"
  friend std::ostream& operator<<(std::ostream& out, const Gaps& c) { return out << c.name; }
};

class MissingTrials : public ::testing::TestWithParam<Gaps> {};

TEST_P(MissingTrials, AreNaNAtTheirPlace) {
  const std::vector<Participant> participants = read(padded(GetParam().header, GetParam().rows));
  ASSERT_EQ(participants.size(), 1u);
  ObservedSeries expected = GetParam().expected;
  expected.emplace_back(kMinimumReactionTimes, 7.0);
  EXPECT_TRUE(sameSeries(participants[0].series, expected)) << shown(participants[0].series);
  for (const auto& times : participants[0].series)
    for (const double t : times) EXPECT_FALSE(std::isnan(t) && std::signbit(t)) << "a NaN of another kind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingTrials,
    ::testing::Values(
        Gaps{"SkippedNumbers", "series,reaction,rt", "a,1,1\na,3,3\na,7,7\n", {{1, kNA, 3, kNA, kNA, kNA, 7}}},
        Gaps{"FirstReactionAbove1", "series,reaction,rt", "a,3,3\na,4,4\n", {{kNA, kNA, 3, 4}}},
        Gaps{"EmptyRtWithNumbers", "series,reaction,rt", "a,1,1\na,2,\na,3,3\n", {{1, kNA, 3}}},
        Gaps{"EmptyRtWithoutNumbers", "series,rt", "a,1\na,\na, \na,\"\"\na,5\n", {{1, kNA, kNA, kNA, 5}}},
        // R writes NA, numpy and MATLAB NaN or nan.
        Gaps{"NaAndNaNInAnyCase", "series,rt", "a,1\na,NA\na,NaN\na,nan\na,\"na\"\na,NAN\na,7\n",
             {{1, kNA, kNA, kNA, kNA, kNA, 7}}},
        Gaps{"EmptyRowsAndSkippedNumbersTogether", "series,reaction,rt", "a,2,\na,4,4\n", {{kNA, kNA, kNA, 4}}},
        // After a series' last time there is nothing to compare.
        Gaps{"AfterTheLastTimeLeftOut", "series,reaction,rt", "a,1,1\na,2,NA\na,5,\n", {{1}}},
        Gaps{"ASeriesOfMissingTrialsOnlyIsNone", "series,reaction,rt", "a,1,NA\nb,1,1\na,2,\nb,3,3\n",
             {{1, kNA, 3}}},
        // Each series counts on its own, rows interleaved.
        Gaps{"EachSeriesItsOwnGaps", "series,reaction,rt", "a,1,1\nb,2,2\na,3,3\nb,3,3\n",
             {{1, kNA, 3}, {kNA, 2, 3}}},
        Gaps{"TheLongestGapAllowed", "series,reaction,rt", "a,1,1\na,1002,2\n",
             {[] {
               std::vector<double> times(1002, kNA);
               times.front() = 1;
               times.back() = 2;
               return times;
             }()}}),
    [](const auto& info) { return std::string(info.param.name); });

// With the rt column alone an empty cell is a blank line, which is skipped:
// NA marks the missing trial.
TEST(ObservedData, AFileOfTheRtColumnAloneMarksAMissingTrialNA) {
  const std::vector<Participant> participants = read("rt\n1\n\nNA\n\"\"\n" + timesColumn(kMinimumReactionTimes).substr(3));
  ASSERT_EQ(participants.size(), 1u);
  ASSERT_EQ(participants[0].series.size(), 1u);
  const std::vector<double>& times = participants[0].series[0];
  ASSERT_EQ(times.size(), kMinimumReactionTimes + 3);
  EXPECT_EQ(times[0], 1);
  EXPECT_TRUE(std::isnan(times[1]) && std::isnan(times[2]));
  EXPECT_EQ(times[3], 1.5);
}

TEST(ObservedData, RefusesNumbersThatDoNotIncreaseTooLongAGapAndTooFewTimes) {
  const std::string few = [] {
    std::string text = "participant,reaction,rt\n";
    for (std::size_t n = 1; n < kMinimumReactionTimes; ++n) text += "P1," + std::to_string(2 * n) + ",5\n";
    return text;
  }();
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"series,reaction,rt\na,1,5\nb,1,5\na,1,6\n", "times.csv:4: reaction 1 repeats in its series"},
      // A missing trial is a reaction all the same.
      {"reaction,rt\n1,\n1,5\n", "times.csv:3: reaction 1 repeats in its series"},
      {"reaction,rt\n1,5\n3,5\n2,5\n",
       "times.csv:4: reaction 2 comes after reaction 3 in its series: the reactions of a series must increase"},
      {"reaction,rt\n1,5\n1003,5\n",
       "times.csv:3: reaction 1003 skips reactions 2 to 1002; at most 1000 can be missing at a time (does reaction "
       "count within each series?)"},
      {"reaction,rt\n18446744073709551615,5\n",
       "times.csv:2: reaction 18446744073709551615 skips reactions 1 to 18446744073709551614; at most 1000 can be "
       "missing at a time (does reaction count within each series?)"},
      // Only the marks of R, numpy and pandas stand for a missing trial.
      {"rt\nN/A\n", "times.csv:2: rt 'N/A' is not a finite number above 0"},
      {"rt\n-nan\n", "times.csv:2: rt '-nan' is not a finite number above 0"},
      {"rt\n5\nNA\n", "times.csv:2: 1 reaction times (and 1 missing trials); a fit needs at least 50"},
      {few, "times.csv:2: participant 'P1' has 49 reaction times (and 49 missing trials); a fit needs at least 50"},
  };
  for (const auto& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << c.message << ": read";
    } catch (const ObservedDataError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// Rows of `participants` participants, each with blocks 1 to 8 of 30
// reactions under one instruction at a time (participant 1 starting with
// speed, participant 2 with accuracy), in `session` 1 for blocks 1 to 4, 2
// for blocks 5 to 8. The reaction column counts within the block.
std::string conditions(const std::string& participantColumn = "participant", int participants = 2) {
  std::string text = participantColumn + ",session,block,instruction,reaction,rt\n";
  for (int p = 1; p <= participants; ++p)
    for (int block = 1; block <= 8; ++block)
      for (int n = 1; n <= 30; ++n)
        text += std::to_string(p) + ',' + std::to_string((block + 3) / 4) + ',' + std::to_string(block) + ',' +
                ((block + p) % 2 == 0 ? "speed" : "accuracy") + ',' + std::to_string(n) + ',' +
                std::to_string(1000 * p + 100 * block + n) + '\n';
  return text;
}

std::vector<double> block(int p, int b) {
  std::vector<double> times;
  for (int n = 1; n <= 30; ++n) times.push_back(1000 * p + 100 * b + n);
  return times;
}

std::vector<Participant> readBy(const std::string& text, std::vector<std::string> by) {
  std::istringstream in(text);
  return readObservedData(in, "times.csv", ReadOptions{std::move(by)});
}

TEST(ObservedDataBy, OneColumnFitsEachCombinationWithinAParticipantInOrderOfFirstRow) {
  // The series column "block" within the combination: blocks 1, 3, 5 and 7
  // of participant 1 are its series of speed.
  std::string text = replaced(conditions(), ",block,", ",series,");
  const std::vector<Participant> participants = readBy(text, {"instruction"});
  ASSERT_EQ(participants.size(), 4u);
  const struct {
    const char* name;
    ObservedSeries series;
    std::uint64_t line;
  } expected[] = {
      {"participant=1;instruction=speed", {block(1, 1), block(1, 3), block(1, 5), block(1, 7)}, 2},
      {"participant=1;instruction=accuracy", {block(1, 2), block(1, 4), block(1, 6), block(1, 8)}, 32},
      {"participant=2;instruction=accuracy", {block(2, 1), block(2, 3), block(2, 5), block(2, 7)}, 242},
      {"participant=2;instruction=speed", {block(2, 2), block(2, 4), block(2, 6), block(2, 8)}, 272},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(participants[i].name, expected[i].name);
    EXPECT_EQ(participants[i].series, expected[i].series) << expected[i].name;
    EXPECT_EQ(participants[i].firstLine, expected[i].line) << expected[i].name;
  }
  // Naming the participant column too changes nothing; alone, it names it.
  const std::vector<Participant> twice = readBy(text, {"instruction", "participant"});
  ASSERT_EQ(twice.size(), 4u);
  EXPECT_EQ(twice[2].name, "participant=2;instruction=accuracy");
  const std::vector<Participant> alone = readBy(text, {"participant"});
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[1].name, "participant=2");
  ASSERT_EQ(alone[1].series.size(), 8u);
  EXPECT_EQ(alone[1].series[7], block(2, 8));
}

// Trials of two instructions interleaved in one series, each numbered within
// its instruction: the same series value is a series of each combination.
TEST(ObservedDataBy, SeriesAndReactionsCountWithinTheCombination) {
  std::string text = "participant,series,instruction,reaction,rt\n";
  for (int n = 1; n <= 30; ++n)
    for (int s = 1; s <= 2; ++s)
      for (const char* instruction : {"speed", "accuracy"})
        text += std::string("P,") + std::to_string(s) + ',' + instruction + ',' + std::to_string(n) + ',' +
                std::to_string(n) + '\n';
  const std::vector<Participant> participants = readBy(text, {"instruction"});
  ASSERT_EQ(participants.size(), 2u);
  std::vector<double> counting;
  for (int n = 1; n <= 30; ++n) counting.push_back(n);
  for (const Participant& participant : participants) {
    EXPECT_EQ(participant.series, (ObservedSeries{counting, counting})) << participant.name;
  }
  EXPECT_EQ(participants[1].name, "participant=P;instruction=accuracy");
}

TEST(ObservedDataBy, TwoColumnsInTheirOrderAfterTheParticipantOrSet) {
  const std::vector<Participant> participants = readBy(replaced(conditions("set"), ",block,", ",series,"), {"session", "instruction"});
  ASSERT_EQ(participants.size(), 8u);
  EXPECT_EQ(participants[0].name, "set=1;session=1;instruction=speed");
  EXPECT_EQ(participants[1].name, "set=1;session=1;instruction=accuracy");
  EXPECT_EQ(participants[2].name, "set=1;session=2;instruction=speed");
  EXPECT_EQ(participants[7].name, "set=2;session=2;instruction=speed");
  EXPECT_EQ(participants[7].series, (ObservedSeries{block(2, 6), block(2, 8)}));
  // Without a participant column the combinations of the columns alone;
  // too few times name the combination.
  const std::string unnamed = replaced(conditions("subject", 1), ",block,", ",series,");
  const std::vector<Participant> instructions = readBy(unnamed, {"instruction"});
  ASSERT_EQ(instructions.size(), 2u);
  EXPECT_EQ(instructions[0].name, "instruction=speed");
  EXPECT_EQ(instructions[0].series, (ObservedSeries{block(1, 1), block(1, 3), block(1, 5), block(1, 7)}));
  try {
    readBy(unnamed, {"instruction", "series"});
    FAIL() << "30 times were enough";
  } catch (const ObservedDataError& error) {
    EXPECT_STREQ(error.what(),
                 "times.csv:2: participant 'instruction=speed;series=1' has 30 reaction times; a fit needs at least 50");
  }
}

TEST(ObservedDataBy, AColumnTheHeaderLacksOrHoldsTwiceIsRefused) {
  const struct {
    std::string text;
    std::vector<std::string> by;
    std::string message;
  } cases[] = {
      {grid(2, 1, 60), {"instruction"},
       "times.csv:1: the header 'participant,series,reaction,rt' has no column 'instruction' to group by"},
      // The participant column is named as the header names it.
      {grid(2, 1, 60, "set,series,reaction,rt"), {"participant"},
       "times.csv:1: the header 'set,series,reaction,rt' has no column 'participant' to group by"},
      {"\n" + grid(1, 1, 60, "participant,x,reaction,x,rt"), {"x"}, "times.csv:2: column 'x' appears twice"},
  };
  for (const auto& c : cases) {
    try {
      readBy(c.text, c.by);
      ADD_FAILURE() << c.message << ": read";
    } catch (const ObservedDataError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// The messages of bad input through the real program are in fit_main_test.cpp;
// here the line each names.
TEST(ObservedData, ErrorsNameTheLine) {
  try {
    read("series,reaction,rt\n1,1,5\n\n1,2,5\n1,2,6\n");
    FAIL() << "a repeated reaction was read";
  } catch (const ObservedDataError& error) {
    EXPECT_STREQ(error.what(), "times.csv:5: reaction 2 repeats in its series");
  }
}

// A file that is no table (a 200 KB header line, /dev/zero) is refused with
// a message a box can show: at most 100 bytes of a value, cut at the start
// of a character; a line of more than kLongestLine bytes stops the reading.
TEST(ObservedData, LongValuesAreQuotedShortAndOverlongLinesRefused) {
  const std::string wide(200000, 'x');
  const std::string accents = std::string(99, 'a') + "\xC3\xA9\xC3\xA9";  // é across byte 100
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {wide + "\n5\n",
       "times.csv:1: the header '" + std::string(100, 'x') + "... (200000 bytes)' has no column 'rt'"},
      {"rt\n" + accents + "\n",
       "times.csv:2: rt '" + std::string(99, 'a') + "... (103 bytes)' is not a finite number above 0"},
      {"rt\n" + std::string(kLongestLine + 1, '\0'),
       "times.csv:2: a line longer than 1048576 bytes: not a file of reaction times"},
  };
  for (const auto& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << c.message << ": read";
    } catch (const ObservedDataError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // A line of kLongestLine bytes is still read.
  EXPECT_EQ(read("rt" + std::string(kLongestLine - 2, ' ') + "\n" + timesColumn(60).substr(3)).size(), 1u);
}

TEST(EscapedText, ShowsEveryControlCharacterAndNothingElse) {
  EXPECT_EQ(escapedText("a\tb\rc\nd\x01\x1f\x7f" "e\xC3\xA9 \\"),
            "a\\tb\\rc\\nd\\x01\\x1f\\x7fe\xC3\xA9 \\");
  EXPECT_EQ(escapedText(std::string("\0", 1)), "\\x00");
}

}  // namespace
