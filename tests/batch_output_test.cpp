#include "batch/batch_output.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(CsvLines, NumberSeriesAndReactionsFromOneAndReadBackExactly) {
  const std::vector<double> times = {0.1 + 0.2,          1.0 / 3, std::nextafter(10.0, 11.0),
                                     13.066592505229732, DBL_MAX, 4.9e-324};
  // Series 5 and 6 of a batch, three reactions each.
  const SeriesChunk chunk{4, 2, 3, times};
  std::string text = "kept\n";
  appendCsvLines(chunk, text);

  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "kept");
  for (std::size_t i = 0; i < times.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string prefix = std::to_string(5 + i / 3) + ',' + std::to_string(1 + i % 3) + ',';
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    double read = 0;
    const auto [end, error] = std::from_chars(line.data() + prefix.size(), line.data() + line.size(), read);
    EXPECT_EQ(error, std::errc());
    EXPECT_EQ(end, line.data() + line.size());
    EXPECT_EQ(read, times[i]) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(text.substr(5, 28), "5,1,0.30000000000000004\n5,2,") << "shortest exact text";
}

struct Plain {
  double x;
  const char* text;
  friend std::ostream& operator<<(std::ostream& out, const Plain& c) { return out << c.text; }
};

class PlainNumbers : public ::testing::TestWithParam<Plain> {};

TEST_P(PlainNumbers, HaveNineSignificantDigitsOrAllWholeDigitsAndNoExponent) {
  EXPECT_EQ(plainNumber(GetParam().x), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, PlainNumbers,
                         ::testing::Values(Plain{10, "10"}, Plain{0.18887560283756183, "0.188875603"},
                                           Plain{11.622248812345, "11.6222488"}, Plain{-2.5, "-2.5"},
                                           Plain{1.5e-7, "0.00000015"}, Plain{1.5e20, "150000000000000000000"},
                                           Plain{123456789012.7, "123456789013"}, Plain{9.9999999996, "10"},
                                           Plain{0, "0"}, Plain{-1e-30, "-0.000000000000000000000000000001"},
                                           Plain{std::numeric_limits<double>::quiet_NaN(), "-"}));

TEST(PlainNumberRange, ReachesTheEndsOfTheDoubleRange) {
  EXPECT_EQ(plainNumber(DBL_MAX).size(), 309u);
  EXPECT_EQ(plainNumber(4.9e-324), "0." + std::string(323, '0') + "494065646");
}

class Summary : public ::testing::Test {
 protected:
  Summary() {
    model.expectedRT = {11.6222488123, 10.3064032};
    model.standardDeviation = 3.1198546123;
    model.meanRT = 10;
    model.axisSpan = 20;
    model.q = 0.18887560283756183;
  }

  static Moments of(const std::vector<double>& values) {
    Moments m;
    for (const double x : values) m.add(x);
    return m;
  }

  ModelValues model;
};

TEST_F(Summary, RowsPerReactionThenTheModelLine) {
  // Three series: the half-width is t(0.975, 2) = 4.3026527 times 1/sqrt(3).
  EXPECT_EQ(summaryText({of({1, 2, 3}), of({12, 9, 10.5})}, model),
            "N  mean   sd        ci95    expected    model_sd\n"
            "1     2    1  2.48413771  11.6222488  3.11985461\n"
            "2  10.5  1.5  3.72620657  10.3064032  3.11985461\n"
            "MeanRT=10  AxisSpan=20  q=0.188875603\n");
}

TEST_F(Summary, OneSeriesHasNoSpread) {
  model.expectedRT.resize(1);
  EXPECT_EQ(summaryText({of({7.25})}, model),
            "N  mean  sd  ci95    expected    model_sd\n"
            "1  7.25   -     -  11.6222488  3.11985461\n"
            "MeanRT=10  AxisSpan=20  q=0.188875603\n");
}

}  // namespace
