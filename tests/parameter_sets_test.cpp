#include "batch/parameter_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
                                  "sweep.csv:3: A less then or equal to 0",
                                  "sweep.csv:3: Ongeldige waarde: x",
                                  "sweep.csv:3: C1 less then or equal to 0",
                                  "sweep.csv:4: 1 fields where the header has 2",
                                  "sweep.csv:6: Floating point overflow.",
                              }));
}

}  // namespace
