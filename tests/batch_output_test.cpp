/*
 * Checks the text a batch run produces: CSV and log lines, headers, rounded numbers, summary
 * tables and the comments that state a run's settings. Writers are driven by hand and append to
 * the text of a ChunkOutput. A SummaryTable absorbs moments piece by piece and must give the same
 * statistics whether they stay in memory or go to a file. Layouts are compared byte for byte, so
 * column widths and spaces belong to the expected result, and plainNumber is held against a
 * reference built on printf.
 */
#include "engine/batch_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes the reactions given through a format's writer, as a worker would.
std::string written(BatchFormat format, const std::vector<ReactionId>& ids, const std::vector<double>& times,
                    bool observed = false) {
  const std::unique_ptr<ChunkWriter> writer = makeWriter(format, false, observed);
  ChunkOutput out;
  // Text already in the output must survive, since a writer has to append and never start afresh;
  // the tests therefore expect "kept" as the first line.
  out.text = "kept\n";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    writer->beginReaction(ids[i], out);
    writer->endReaction(ids[i], times[i], out);
  }
  return out.text;
}

// The times include values that need up to 17 digits, such as 0.1 + 0.2, and both ends of the
// positive double range, where a format with fewer digits would not read back exactly.
TEST(CsvLines, NumberSetsSeriesAndReactionsFromOneAndReadBackExactly) {
  const std::vector<double> times = {0.1 + 0.2,          1.0 / 3, std::nextafter(10.0, 11.0),
                                     13.066592505229732, DBL_MAX, 4.9e-324};
  std::vector<ReactionId> ids;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The fields begin with set, series and reaction. For i = 4 they are set 12, series 5 + 4/3 =
    // 6 and reaction 1 + 4%3 = 2, so the line starts with "12,6,2,". Set 0 means a run without
    // sets, whose lines have no set column.
    ids.push_back({i < 3 ? 0u : 12u, 5 + i / 3, static_cast<std::int32_t>(1 + i % 3), 0});
  }
  std::istringstream lines(written(BatchFormat::Csv, ids, times));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "kept");
  for (std::size_t i = 0; i < times.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string prefix = (i < 3 ? "" : "12,") + std::to_string(5 + i / 3) + ',' + std::to_string(1 + i % 3) + ',';
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    double read = 0;
    // Reading starts right after the prefix and must stop at the line's end, so stray characters
    // after the number fail the test. from_chars ignores the locale and rounds correctly, which
    // allows the exact comparison below.
    const auto [end, error] = std::from_chars(line.data() + prefix.size(), line.data() + line.size(), read);
    EXPECT_EQ(error, std::errc());
    EXPECT_EQ(end, line.data() + line.size());
    EXPECT_EQ(read, times[i]) << line;
  }
  // No line may follow the last reaction.
  EXPECT_FALSE(std::getline(lines, line));
  // The shorter "0.3" would read back as a different double.
  EXPECT_EQ(written(BatchFormat::Csv, {ids[0]}, {times[0]}), "kept\n5,1,0.30000000000000004\n") << "shortest exact text";
}

// The flag puts the set column in front. Log and Summary have no header here, so the result for
// them is an empty string and not a blank line.
TEST(Headers, LeadWithTheSetColumnWhenThereAreSets) {
  EXPECT_EQ(formatHeader(BatchFormat::Csv, false), "series,reaction,rt\n");
  EXPECT_EQ(formatHeader(BatchFormat::Csv, true), "set,series,reaction,rt\n");
  EXPECT_EQ(formatHeader(BatchFormat::Steps, true),
            "set,series,reaction,N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom\n");
  EXPECT_EQ(formatHeader(BatchFormat::Log, true), "");
  EXPECT_EQ(formatHeader(BatchFormat::Summary, false), "");
}

// A number and the text expected for it; the text also serves as the row's printed form in
// reports.
struct Plain {
  double x;
  const char* text;
  friend std::ostream& operator<<(std::ostream& out, const Plain& c) { return out << c.text; }
};

class PlainNumbers : public ::testing::TestWithParam<Plain> {};

TEST_P(PlainNumbers, HaveNineSignificantDigitsAndAnExponentOnlyBeyondTheUsualRange) {
  EXPECT_EQ(plainNumber(GetParam().x), GetParam().text);
}

// 999999999999999.9 lies below 1e15 and so is written without an exponent, although it rounds up
// to 1e15. 123456789012.7 shows that the integer part is written in full even when it has more
// than nine digits. 9.9999999996 rounds up to 10 and then loses its zeros.
INSTANTIATE_TEST_SUITE_P(Table, PlainNumbers,
                         ::testing::Values(Plain{10, "10"}, Plain{0.18887560283756183, "0.188875603"},
                                           Plain{11.622248812345, "11.6222488"}, Plain{-2.5, "-2.5"},
                                           Plain{0.00015, "0.00015"}, Plain{1.5e-7, "1.5e-07"},
                                           Plain{1.5e20, "1.5e+20"}, Plain{123456789012.7, "123456789013"},
                                           Plain{999999999999999.9, "1000000000000000"}, Plain{9.9999999996, "10"},
                                           Plain{0, "0"}, Plain{-1e-30, "-1e-30"},
                                           Plain{std::numeric_limits<double>::quiet_NaN(), "-"}));

// The literal 4.9e-324 is the smallest positive double, whose value to nine digits is
// 4.94065646e-324; hence more digits come out than were typed.
TEST(PlainNumberRange, KeepsTheEndsOfTheDoubleRangeShort) {
  EXPECT_EQ(plainNumber(DBL_MAX), "1.79769313e+308");
  EXPECT_EQ(plainNumber(4.9e-324), "4.94065646e-324");
  EXPECT_EQ(plainNumber(-DBL_MIN), "-2.22507386e-308");
}

// What printf writes for plainNumber's notations: the bytes the summary has
// always had.
std::string printfPlain(double x, int significant) {
  // NaN has to go first: its comparisons are all false, so it would otherwise reach the logarithm
  // and the cast to int.
  if (std::isnan(x)) return "-";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0) return "0";
  char buffer[512];
  // The lower border 1e-4 belongs to the fixed notation, the upper border 1e15 to the %g branch.
  if (std::fabs(x) < 1e-4 || std::fabs(x) >= 1e15) {
    // %g counts significant digits and drops trailing zeros itself, so nothing is trimmed here. It
    // chooses its own notation: with 17 digits 1e15 still comes out without an exponent, with 9
    // digits it gets one.
    std::snprintf(buffer, sizeof buffer, "%.*g", significant, x);
    return buffer;
  }
  // The decimals are what the significant digits leave after the integer part: 123.4 has magnitude
  // 2, so 9 - 1 - 2 = 6 decimals. For 0.00015 the magnitude is -4, which gives 12. A long integer
  // part would make the count negative, hence the max with 0.
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(x))));
  std::snprintf(buffer, sizeof buffer, "%.*f", std::max(0, significant - 1 - magnitude), x);
  std::string text = buffer;
  // Zeros are trimmed only behind a decimal point, since otherwise 1000 would lose its own.
  // "10.0000000" first becomes "10." and then "10".
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

// Any bits, every magnitude of both notations and their borders, values that
// round up into the next power of ten, and exact ties (which go to even).
TEST(PlainNumberRange, WritesWhatPrintfWrites) {
  // 123456789.5 and 123456788.5 are exact ties at nine digits: rounding to even gives 123456790
  // and 123456788.
  std::vector<double> values = {DBL_MAX, DBL_MIN, 4.9e-324, DBL_TRUE_MIN * 3, 1e-4, 1e15, 123456789.5,
                                123456788.5, 1000000000500000, 1000000001500000, 0.5, 2.5, 9.99999999e-5};
  // A fixed start makes the values the same in repeated runs of one build, so a failure can be
  // reproduced. The generator relies on unsigned arithmetic wrapping modulo 2^64.
  std::uint64_t state = 20261214;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns reach the whole range of exponents; those that happen to be infinite or
    // NaN are skipped.
    const double bits = std::bit_cast<double>(next());
    if (std::isfinite(bits)) values.push_back(bits);
    // The top 53 bits scaled by 2^-53 give a number in [0, 1); the power of ten runs from 1e-8 to
    // 1e17 and so spans both borders between the notations.
    const double scaled = std::ldexp(static_cast<double>(next() >> 11), -53) * std::pow(10.0, i % 26 - 8);
    values.push_back(scaled);
    // Ties and near-ties at the last digit of either notation.
    const double decimal = std::pow(10.0, i % 24 - 6);
    // Builds a number half a unit past the ninth digit. With decimal = 1 and scaled = 2.3 it is
    // 230000000.5 / 1e8 = 2.300000005, halfway between 2.30000000 and 2.30000001, apart from the
    // rounding of the double itself.
    const double tie = (std::round(scaled / decimal * 1e8) + 0.5) * decimal / 1e8;
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 0.0));
    // A whole number plus one half, scaled by a power of two from -20 to 59, is held exactly by a
    // double, so real ties can occur here and not just near ones.
    values.push_back(std::ldexp(static_cast<double>(next() % 100000) + 0.5, static_cast<int>(next() % 80) - 20));
  }
  for (int power = -30; power <= 30; ++power) {
    const double p = std::pow(10.0, power);
    // The neighbours on both sides of a power of ten catch a magnitude that is off by one. The
    // factor 9.9999999995 rounds up to the next power at nine digits, while 9.999999995 sits at
    // the tie.
    for (const double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p), p * 9.9999999995, p * 9.999999995}) {
      values.push_back(v);
    }
  }
  for (const double v : values) {
    for (const double x : {v, -v}) {
      // hexfloat shows the exact bits of a failing value, which decimal output could hide.
      ASSERT_EQ(plainNumber(x), printfPlain(x, 9)) << std::hexfloat << x;
      ASSERT_EQ(plainNumber(x, 17), printfPlain(x, 17)) << std::hexfloat << x;
    }
  }
}

// A table that holds only 3 reaction numbers in memory keeps the rest in its
// file, with the same statistics, pieces overlapping both.
TEST(SummaryTables, KeepWhatMemoryDoesNotHoldInAFile) {
  SummaryTable small(3);
  SummaryTable large;
  for (int series = 0; series < 4; ++series) {
    // Pieces of four start at 0, 2 and 6, so they cover 0-3, 2-5 and 6-9: ten reaction numbers,
    // with 2 and 3 hit twice. The first piece already crosses the border between memory and file
    // at 3.
    for (std::int32_t first : {0, 2, 6}) {
      ChunkOutput piece;
      piece.firstReaction = first;
      for (int i = 0; i < 4; ++i) {
        Moments m;
        m.add(series * 10.0 + first + i * 0.5);
        piece.moments.push_back(m);
      }
      small.absorb(piece);
      large.absorb(piece);
    }
  }
  ASSERT_EQ(small.size(), 10u);
  ASSERT_EQ(large.size(), 10u);
  std::vector<Moments> fromSmall(10);
  // Reads the ten entries in one call across that border; the large table is asked entry by entry.
  small.read(0, fromSmall);
  for (std::size_t i = 0; i < 10; ++i) {
    const Moments m = large.at(i);
    EXPECT_EQ(fromSmall[i].count, m.count) << i;
    EXPECT_EQ(fromSmall[i].mean(), m.mean()) << i;
    EXPECT_EQ(fromSmall[i].squaredDeviations, m.squaredDeviations) << i;
  }
  // Indices count from 0. Index 3 gets one value from each of two pieces in four series, 8 in all;
  // index 6 gets 4.
  EXPECT_EQ(small.at(3).count, 8u) << "reaction 4, in the file, from the pieces at 0 and 2";
  EXPECT_EQ(small.at(6).count, 4u) << "reaction 7 only from the piece at 6";
}

// One long series hands its reaction numbers over in consecutive pieces, each
// past what the file holds so far: the table written from the file is the
// one written from memory.
TEST(SummaryTables, WriteOneLongSeriesFromTheFileAsFromMemory) {
  SummaryTable small(3);
  SummaryTable large;
  for (std::int32_t first = 0; first < 12; first += 4) {
    ChunkOutput piece;
    piece.firstReaction = first;
    for (int i = 0; i < 4; ++i) {
      piece.moments.emplace_back();
      // Each reaction number receives a single value, 1 plus a quarter of its index: reaction 12
      // has 1 + 11 * 0.25 = 3.75, the mean looked for below, with dashes for the spread.
      piece.moments.back().add(1 + (first + i) * 0.25);
    }
    small.absorb(piece);
    large.absorb(piece);
  }
  const ModelParameters model{5, 1, 1, 0.5, 0.5, 5};
  // writeSummary hands its text over in pieces, which are joined here before the comparison.
  auto text = [&](const SummaryTable& table) {
    std::string written;
    writeSummary(table, &model, 0, [&](std::string_view piece) { written += piece; });
    return written;
  };
  EXPECT_EQ(text(small), text(large));
  EXPECT_NE(text(small).find("\n12  3.75   -     -  "), std::string::npos) << text(small);
}

class Summary : public ::testing::Test {
 protected:
  static Moments of(const std::vector<double>& values) {
    Moments m;
    for (const double x : values) m.add(x);
    return m;
  }

  ModelParameters model{5, 1, 1, 0.5, 0.5, 5};  // the defaults
};

// Columns are right-aligned to their widest entry with two spaces between them. The second row's
// values 12, 9 and 10.5 have mean 10.5 and SD 1.5, so its half-width is 1.5 times that of the
// first row.
TEST_F(Summary, RowsPerReactionThenTheModelLine) {
  // Three series: the half-width is t(0.975, 2) = 4.3026527 times 1/sqrt(3).
  EXPECT_EQ(summaryText({of({1, 2, 3}), of({12, 9, 10.5})}, &model),
            "N  mean   sd        ci95    expected    model_sd\n"
            "1     2    1  2.48413771  11.6222488  3.11985461\n"
            "2  10.5  1.5  3.72620657  10.3064032  3.11985461\n"
            "MeanRT=10  AxisSpan=20  q=0.188875603\n");
}

// An SD divides by n - 1, which is 0 for one series, so sd and ci95 show a dash. The last two
// columns come from the model and do not depend on the number of series.
TEST_F(Summary, OneSeriesHasNoSpread) {
  EXPECT_EQ(summaryText({of({7.25})}, &model),
            "N  mean  sd  ci95    expected    model_sd\n"
            "1  7.25   -     -  11.6222488  3.11985461\n"
            "MeanRT=10  AxisSpan=20  q=0.188875603\n");
}

TEST_F(Summary, NamesItsSetAndLeavesTheModelOutWhenNotGiven) {
  // Two series: the half-width is t(0.975, 1) = 12.7062047 times sd / sqrt(2).
  EXPECT_EQ(summaryText({of({7.25, 8.25})}, &model, 12),
            "set  N  mean           sd        ci95    expected    model_sd\n"
            " 12  1  7.75  0.707106781  6.35310237  11.6222488  3.11985461\n"
            "set=12  MeanRT=10  AxisSpan=20  q=0.188875603\n");
  // Without a model both its columns and the closing line disappear; the statistics of the series
  // stay the same.
  EXPECT_EQ(summaryText({of({7.25, 8.25})}, nullptr), "N  mean           sd        ci95\n1  7.75  0.707106781  6.35310237\n");
}

// The observed times' mean and SD against values worked out by hand; the
// model's own when there is no observation.
TEST(ObservedMoments, AreThoseOfTheMixtureOfNoisyTimesAndContaminants) {
  struct Case {
    double mean, sd, span;
    Observation observation;
    double observedMean, observedSd;
  };
  // With contaminants uniform over the span from t0, the two parts have means mean + t0 and t0 +
  // span/2. The variance is (1 - pc)(sd² + sigma²) + pc · span²/12 + pc(1 - pc) times the squared
  // distance of the means.
  const Case cases[] = {
      // Both parts have the mean 10.3: var = 0.9 (9 + 0.25) + 0.1 · 400/12.
      {10, 3, 20, {0.5, 0.1, 0.3}, 10.3, 3.4144301623160103},
      // Means 5 and 11: var = 0.8 · 4 + 0.2 · 400/12 + 0.16 · 36.
      {4, 2, 20, {0, 0.2, 1}, 6.2, 3.9530578880996248},
      {10, 3, 20, {0.4, 0, 0}, 10, 3.026549190084311},
      {10, 3, 20, {0, 0, 2}, 12, 3},
  };
  for (const Case& c : cases) {
    const auto [mean, sd] = observedMoments(c.mean, c.sd, c.span, c.observation);
    // The tolerance is relative, some 45 times the double's epsilon, which leaves room for
    // rounding in the squares and the root.
    EXPECT_NEAR(mean, c.observedMean, 1e-14 * c.observedMean);
    EXPECT_NEAR(sd, c.observedSd, 1e-14 * c.observedSd);
  }
  EXPECT_EQ(observedMoments(10, 3, 20, {0, 0, 2}).second, 3) << "t0 alone keeps the SD's bits";
  // An SD with its last bit set may not survive squaring and taking the root, so exact equality
  // shows that an empty observation passes both values through untouched.
  const double oddSd = std::nextafter(3.0, 4.0);
  EXPECT_EQ(observedMoments(1.0 / 3, oddSd, 20, {}), std::make_pair(1.0 / 3, oddSd));
}

TEST_F(Summary, WithAnObservationTheModelColumnsAreTheObservedTimes) {
  // At MeanRT = 10 both parts of sigma 0.5, pc 0.1, t0 0.3 have the mean
  // 10.3; the row's expected value is the mixture's of ExpectedRT(1).
  const Observation observation{0.5, 0.1, 0.3};
  // The model gives its SD only as part of mean plus SD, so the mean is subtracted again.
  const double modelSd = model.MeanPlusSD() - model.MeanRT();
  const auto [mean, sd] = observedMoments(model.ExpectedRT(1), modelSd, model.AxisSpan(), observation);
  // Only the two numbers are computed; the header's spacing is fixed and fits texts of ten
  // characters. An observation that gives shorter numbers would need a different header here.
  EXPECT_EQ(summaryText({of({1, 2, 3})}, &model, 0, observation),
            "N  mean  sd        ci95    expected    model_sd\n"
            "1     2   1  2.48413771  " + plainNumber(mean) + "  " + plainNumber(sd) + "\n"
            "MeanRT=10.3  AxisSpan=20  q=0.188875603  sigma=0.5  pc=0.1  t0=0.3\n");
  EXPECT_EQ(summaryText({of({1, 2, 3})}, &model, 0, Observation{}), summaryText({of({1, 2, 3})}, &model))
      << "no observation: the model's values";

  BatchSetup setup;
  setup.parameters = model;
  setup.series = 2;
  setup.reactions = 3;
  setup.seed = 9;
  const std::string plain = summaryComments(setup);
  setup.observation = observation;
  std::string observed = plain;
  // Replaces the five characters "y0=5" and newline, so the insertion lands at the end of the
  // parameter line and the rest of the comments must stay as without an observation.
  observed.replace(observed.find("y0=5\n"), 5, "y0=5  sigma=0.5  pc=0.1  t0=0.3\n");
  EXPECT_EQ(summaryComments(setup), observed);
  EXPECT_NE(plain.find("\n# A=5  a1=1  a0=1  c1=0.5  c0=0.5  y0=5\n# seed=9  series=2  reactions=3\n"), std::string::npos);
}

// The title line comes from beginReaction and the observed time from endReaction. Without an
// observation the same calls leave the title lines alone.
TEST(LogLines, OfAnObservedRunEndEachReactionWithItsObservedTime) {
  const std::vector<ReactionId> ids = {{0, 1, 1, 0}, {3, 2, 4, 0}};
  const std::vector<double> times = {0.1 + 0.2, 12.5};
  EXPECT_EQ(written(BatchFormat::Log, ids, times, true),
            "kept\n# series 1 reaction 1\n# observed rt 0.30000000000000004\n"
            "# set 3 series 2 reaction 4\n# observed rt 12.5\n");
  EXPECT_EQ(written(BatchFormat::Log, ids, times), "kept\n# series 1 reaction 1\n# set 3 series 2 reaction 4\n");
}

}  // namespace
