#include "fit/observed_data.h"

#include <gtest/gtest.h>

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
