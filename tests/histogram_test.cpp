#include "engine/histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

std::uint64_t sum(const std::vector<std::uint64_t>& counts) {
  return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

TEST(Histogram, EveryValueIsCountedOnceInABinOrOutside) {
  // [0, 10) in ten bins of 1.
  struct Case {
    double x;
    int bin;  // -1 below, 10 above
  };
  const double justBelowTen = std::nextafter(10.0, 0.0);
  const Case cases[] = {{0.0, 0},  {0.999, 0},        {1.0, 1},  {9.5, 9},
                        {justBelowTen, 9}, {10.0, 10}, {1e300, 10}, {-1e-300, -1},
                        {-5, -1},  {std::numeric_limits<double>::quiet_NaN(), 10},
                        {std::numeric_limits<double>::infinity(), 10}, {-std::numeric_limits<double>::infinity(), -1}};
  for (const Case& c : cases) {
    Histogram h(0, 10, 10);
    h.add(c.x);
    EXPECT_EQ(h.total(), 1u) << c.x;
    EXPECT_EQ(h.below(), c.bin == -1 ? 1u : 0u) << c.x;
    EXPECT_EQ(h.above(), c.bin == 10 ? 1u : 0u) << c.x;
    if (c.bin >= 0 && c.bin < 10) {
      EXPECT_EQ(h.counts()[static_cast<std::size_t>(c.bin)], 1u) << c.x;
    }
    EXPECT_EQ(sum(h.counts()) + h.below() + h.above(), h.total()) << c.x;
  }
}

TEST(Histogram, MergingAddsTheCountsAndRefusesOtherBins) {
  Histogram a(0, 4, 4);
  Histogram b(0, 4, 4);
  for (const double x : {0.5, 1.5, 1.6, -1.0}) a.add(x);
  for (const double x : {1.5, 3.5, 7.0}) b.add(x);
  a.merge(b);
  EXPECT_EQ(a.counts(), (std::vector<std::uint64_t>{1, 3, 0, 1}));
  EXPECT_EQ(a.below(), 1u);
  EXPECT_EQ(a.above(), 1u);
  EXPECT_EQ(a.total(), 7u);
  EXPECT_THROW(a.merge(Histogram(0, 4, 5)), std::invalid_argument);
  EXPECT_THROW(a.merge(Histogram(0, 5, 4)), std::invalid_argument);
}

TEST(Histogram, QuantilesInterpolateWithinBins) {
  // 100 values, ten in each bin of [0, 10): the p-quantile is 10 p.
  Histogram h(0, 10, 10);
  for (int i = 0; i < 100; ++i) h.add(i / 10 + 0.5);
  EXPECT_DOUBLE_EQ(h.quantile(0.25), 2.5);
  EXPECT_DOUBLE_EQ(h.quantile(0.5), 5.0);
  EXPECT_DOUBLE_EQ(h.quantile(0.75), 7.5);
  EXPECT_DOUBLE_EQ(h.quantile(1), 10.0);
  // Outside values sit at the ends of the range.
  for (int i = 0; i < 100; ++i) h.add(-3);
  EXPECT_DOUBLE_EQ(h.quantile(0.25), 0.0);
  EXPECT_DOUBLE_EQ(h.quantile(0.75), 5.0);
  EXPECT_TRUE(std::isnan(Histogram(0, 1, 1).quantile(0.5)));
}

TEST(Histogram, FreedmanDiaconisBarsGroupFineBins) {
  // 1000 values spread evenly over [0, 100) in 100 fine bins: the
  // interquartile range is 50, the count's cube root 10, so bars are
  // 2 * 50 / 10 = 10 wide: ten fine bins, 100 values each.
  Histogram h(0, 100, 100);
  for (int i = 0; i < 1000; ++i) h.add(i / 10.0 + 0.05);
  const HistogramBars bars = freedmanDiaconisBars(h);
  EXPECT_DOUBLE_EQ(bars.start, 0);
  EXPECT_DOUBLE_EQ(bars.width, 10);
  EXPECT_EQ(bars.counts, std::vector<std::uint64_t>(10, 100));

  // At most maxBars bars, still every value in range.
  const HistogramBars few = freedmanDiaconisBars(h, 3);
  EXPECT_LE(few.counts.size(), 3u);
  EXPECT_EQ(sum(few.counts), 1000u);
}

TEST(Histogram, BarsCoverOnlyTheOccupiedBins) {
  // Two values, in fine bins 40 and 42 of [0, 100): quartiles 40.5 and 42.5,
  // so bars 2 * 2 / cbrt(2) = 3.17 wide, rounded to three fine bins, starting
  // at multiples of three: [39, 42) and [42, 45).
  Histogram h(0, 100, 100);
  h.add(40.5);
  h.add(42.5);
  const HistogramBars bars = freedmanDiaconisBars(h);
  EXPECT_DOUBLE_EQ(bars.start, 39);
  EXPECT_DOUBLE_EQ(bars.width, 3);
  EXPECT_EQ(bars.counts, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_TRUE(freedmanDiaconisBars(Histogram(0, 1, 4)).counts.empty());
}

TEST(Histogram, ValuesOutsideTheRangeAreInNoBar) {
  Histogram h(0, 100, 100);
  for (int i = 0; i < 1000; ++i) h.add(i % 7 == 0 ? -1.0 : i % 11 == 0 ? 200.0 : i / 10.0);
  const HistogramBars bars = freedmanDiaconisBars(h);
  EXPECT_GT(h.below(), 0u);
  EXPECT_GT(h.above(), 0u);
  EXPECT_EQ(sum(bars.counts), h.total() - h.below() - h.above());
}

TEST(Histogram, AroundAReactionTimeStaysAtOrAboveZero) {
  const Histogram wide = Histogram::around(10, 3);
  EXPECT_DOUBLE_EQ(wide.low(), 0);
  EXPECT_DOUBLE_EQ(wide.high(), 70);
  EXPECT_EQ(wide.counts().size(), Histogram::kFineBins);
  const Histogram narrow = Histogram::around(100, 1);
  EXPECT_DOUBLE_EQ(narrow.low(), 90);
  EXPECT_DOUBLE_EQ(narrow.high(), 120);
  // A spread the model cannot give is taken from the mean's size.
  for (const double spread : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
    const Histogram h = Histogram::around(8, spread);
    EXPECT_DOUBLE_EQ(h.low(), 0) << spread;
    EXPECT_DOUBLE_EQ(h.high(), 48) << spread;
  }
  // A spread far below the mean's last digit still makes a usable range.
  const Histogram tiny = Histogram::around(1e300, 1e-300);
  EXPECT_LT(tiny.low(), tiny.high());
}

}  // namespace
