/*
 * Feeds small CSV texts to readParameterSets and checks the sets and messages that come back. A
 * header names some of the parameters, and those it leaves out come from six option texts.
 * Messages start with the file name passed in, then the line and, for a bad field, its column.
 */
#include "engine/parameter_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Indexed by Parameter. These are texts, so a default can be as invalid as a field, as the -1 for
// y0 below shows.
const std::array<std::string, 6> kDefaults = {"5", "1", "1", "0.5", "0.5", "5"};

TEST(SweepFiles, NameTheirColumnsInAnyOrderAndTakeTheRestFromTheOptions) {
  const ParameterSetsReading reading =
      readParameterSets("y0, c1 ,A\r\n0,2,3\r\n\r\n 7 ,0.25,1e-3\r\n", "sweep.csv", kDefaults);
  ASSERT_EQ(reading.messages, std::vector<std::string>{});
  ASSERT_EQ(reading.sets.size(), 2u);
  const ModelParameters& first = reading.sets[0];
  EXPECT_EQ(first.y0, 0);
  EXPECT_EQ(first.c1, 2);
  EXPECT_EQ(first.A, 3);
  EXPECT_EQ(first.a1, 1);
  EXPECT_EQ(first.a0, 1);
  EXPECT_EQ(first.c0, 0.5);
  EXPECT_EQ(reading.sets[1].y0, 7);
  EXPECT_EQ(reading.sets[1].A, 1e-3);
}

TEST(SweepFiles, ReportEveryBadRowWithItsLine) {
  const ParameterSetsReading reading =
      readParameterSets("A,c1\n5,0.5\n-1,x\n5\n2,3\n1e400,1\n", "sweep.csv", kDefaults);
  EXPECT_EQ(reading.messages, (std::vector<std::string>{
                                  "sweep.csv:3:1: A '-1': A less then or equal to 0 (A must be above 0)",
                                  "sweep.csv:3:4: c1 'x': Ongeldige waarde: x",
                                  "sweep.csv:4: 1 field where the header has 2",
                                  "sweep.csv:6:1: A '1e400': Floating point overflow.",
                              }));
}

// A value is placed by its column, or by the option it came from; control
// characters stay as they are here (the program escapes them when it prints).
TEST(SweepFiles, PlaceEachBadValueOnceAndAcceptAByteOrderMark) {
  const ParameterSetsReading marked = readParameterSets("\xEF\xBB\xBF" "A,c1\r\n5,0.5\r\n", "sweep.csv", kDefaults);
  EXPECT_EQ(marked.messages, std::vector<std::string>{});
  EXPECT_EQ(marked.sets.size(), 1u);

  std::array<std::string, 6> badY0 = kDefaults;
  badY0[static_cast<std::size_t>(Parameter::y0)] = "-1";
  const ParameterSetsReading reading = readParameterSets("A,  c1\n5,\n", "sweep.csv", badY0);
  // The empty c1 after '5,' stands at column 3, while the bad y0 has no column and is named by its
  // option.
  EXPECT_EQ(reading.messages, (std::vector<std::string>{
                                  "sweep.csv:2:3: c1 '': Ongeldige waarde: ",
                                  "sweep.csv:2: --y0 '-1': Y0 between 0 and M (y0 must be 0 or more)",
                              }));
}

}  // namespace
