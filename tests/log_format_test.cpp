/*
 * Pins, character by character, the text that formatNumber gives for values at its rounding and
 * range limits, and the field order and padding of formatLogLine. The decimal separator is passed
 * in by each test.
 */
#include "model/log_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NumberCase {
  double value;
  const char* text;
  // Prints a case as its expected text, so a failure names it readably.
  friend std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.text; }
};

class LogNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LogNumber, IsWrittenWithThreeDecimalsAndTenSignificantDigits) {
  EXPECT_EQ(formatNumber(GetParam().value, "."), GetParam().text) << GetParam().value;
}

// Large values are rounded to ten significant digits and then padded to three decimals:
// 12345678.987 becomes 12345678.99 and is written 12345678.990. Ties go away from zero, so
// 12345678925 ends in 893, not 892. The exponent form drops trailing zeros and has at least three
// exponent digits without a plus sign.
INSTANTIATE_TEST_SUITE_P(
    Values, LogNumber,
    ::testing::Values(
        NumberCase{0, "0.000"}, NumberCase{5, "5.000"}, NumberCase{1.0 / 16, "0.063"},
        NumberCase{-1.0 / 16, "-0.063"}, NumberCase{3.0 / 16, "0.188"}, NumberCase{2.5, "2.500"},
        NumberCase{0.0005, "0.001"}, NumberCase{1.0005, "1.000"},  // 1.0005 is stored just below
        NumberCase{123.4567, "123.457"},
        // Values that round to zero lose their sign.
        NumberCase{-0.0004, "0.000"}, NumberCase{-0.0, "0.000"}, NumberCase{1e-300, "0.000"},
        NumberCase{-0.0005, "-0.001"},
        // Around 10^7 the ten significant digits run out before the decimals do.
        NumberCase{9999999.9994, "9999999.999"}, NumberCase{9999999.9996, "10000000.000"},
        NumberCase{12345678.987, "12345678.990"}, NumberCase{123456789.56, "123456789.600"},
        NumberCase{-12345678.987, "-12345678.990"},
        // Around 10^10 the exponent form begins, after rounding.
        NumberCase{9999999999.4, "9999999999.000"}, NumberCase{9999999999.5, "1E010"},
        NumberCase{1e10, "1E010"}, NumberCase{12345678901.0, "1.23456789E010"},
        NumberCase{-12345678901.0, "-1.23456789E010"}, NumberCase{12345678905.0, "1.234567891E010"},
        NumberCase{12345678925.0, "1.234567893E010"}, NumberCase{1.5e100, "1.5E100"},
        NumberCase{1e300, "1E300"}, NumberCase{2000000005000000.0, "2.000000005E015"},
        NumberCase{2000000000050000.0, "2E015"}));

TEST(LogNumberSeparator, UsesTheLocalesDecimalSeparator) {
  EXPECT_EQ(formatNumber(2.5, ","), "2,500");
  EXPECT_EQ(formatNumber(12345678901.0, ","), "1,23456789E010");
}

TEST(LogLineText, ShortAndLongLinesHaveTheirFieldsInOrder) {
  // A short line leaves out the four zeros after N and K and the final 1.5.
  LogLine shortLine{LogLine::Kind::Short, 1, 2, 0, 0, 0, 0, 1.5, 6.5, 1.5};
  EXPECT_EQ(formatLogLine(shortLine, "."), "N=     1 K=     2 XValue=1.500 YValue=6.500");
  LogLine longLine{LogLine::Kind::Long, 2, 1, 5, 6.386294361, 1.386294361, 0, 1.386294361, 6.386294361, 1.386294361};
  EXPECT_EQ(formatLogLine(longLine, "."),
            "N=     2 K=     1 Y-Begin=5.000 Y-End=6.386 WTerm=1.386 DTerm=0.000 XValue=1.386 YValue=6.386 "
            "asom=1.386");
  // N and K are padded to six characters, the sign included; a longer number widens the field
  // instead of being cut.
  LogLine wide{LogLine::Kind::Short, 1234567, -3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(formatLogLine(wide, "."), "N=1234567 K=    -3 XValue=0.000 YValue=0.000");
}

}  // namespace
