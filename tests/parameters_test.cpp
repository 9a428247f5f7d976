/*
 * Checks the model's predictions, their quicker evaluation for many reaction numbers, and the
 * reading of parameters from a view. ExpectedReactionTimes is built once from a parameter set and
 * has to agree with ExpectedRT bit for bit, errors included. ReadParameters takes texts from a
 * FakeView, writes into the ModelParameters it is given and leaves messages and focus in the view,
 * which the tests then compare.
 */
#include "model/parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_view.h"
#include "model/checked.h"

namespace {

const ModelParameters kDefaults{5, 1, 1, 0.5, 0.5, 5};

TEST(Predictions, DefaultsGiveTheModelsFigures) {
  EXPECT_EQ(kDefaults.AxisSpan(), 20.0);
  EXPECT_EQ(kDefaults.MeanRT(), 10.0);
  EXPECT_NEAR(kDefaults.q(), std::exp(-5.0 / 3), 1e-15);
  EXPECT_NEAR(kDefaults.MeanPlusSD(), 13.120, 5e-4);
  // The distance from MeanRT shrinks by the factor q per reaction: with q = 0.1889 it goes from
  // 1.622 to 0.306 to 0.058.
  EXPECT_NEAR(kDefaults.ExpectedRT(1), 11.622, 5e-4);
  EXPECT_NEAR(kDefaults.ExpectedRT(2), 10.306, 5e-4);
  EXPECT_NEAR(kDefaults.ExpectedRT(3), 10.058, 5e-4);

  ModelParameters noStart = kDefaults;
  noStart.y0 = 0;
  EXPECT_NEAR(noStart.ExpectedRT(1), 7.567, 5e-4);
  // Later reactions approach MeanRT from below when y0 is 0.
  EXPECT_LT(noStart.ExpectedRT(2), noStart.MeanRT());
  // The distance starts at -2.433 and is multiplied by q 39 times, which leaves about 1e-28, far
  // below the tolerance.
  EXPECT_NEAR(noStart.ExpectedRT(40), noStart.MeanRT(), 1e-12);
}

TEST(Predictions, VanishingQLeavesOnlyTheMeanFromTheSecondReactionOn) {
  ModelParameters p{1e6, 1, 1, 0.5, 0.5, 5};  // exp(-r A) underflows to 0
  EXPECT_EQ(p.q(), 0.0);
  // q^(N-1) is 1 for N = 1 even when q is 0, so the first reaction still differs from the mean.
  EXPECT_EQ(p.ExpectedRT(2), p.MeanRT());
  EXPECT_NE(p.ExpectedRT(1), p.MeanRT());
}

TEST(Predictions, ExtremeParametersRaiseTheirArithmeticErrors) {
  ModelParameters p{1, 1e300, 1e-300, 1, 1, 0};
  EXPECT_THROW(p.AxisSpan(), checked::ArithmeticError);
  ModelParameters zero{1, 1, 0, 1, 1, 0};
  try {
    zero.ExpectedRT(1);
    FAIL();
  } catch (const checked::ArithmeticError& e) {
    EXPECT_STREQ(e.what(), checked::kDivisionByZero);
  }
}

// ExpectedRT(N) or the text of its error.
std::string expectedOrError(const auto& evaluate) {
  try {
    const double value = evaluate();
    // Comparing the bits as text tells 0 from -0 and lets a value and an error message be compared
    // as one type.
    return std::to_string(std::bit_cast<std::uint64_t>(value));
  } catch (const checked::ArithmeticError& e) {
    return e.what();
  }
}

// Where the power q^(N-1) underflows, near q = 1 and q = 0, and parameters
// whose predictions overflow: the same bits or errors for every N.
TEST(ExpectedReactionTimes, GiveTheBitsAndErrorsOfExpectedRT) {
  const ModelParameters sets[] = {
      {5, 1, 1, 0.5, 0.5, 5},        {1, 1, 1, 1e-9, 0.5, 3},       {1e6, 1, 1, 0.5, 0.5, 5},
      {5, 1, 1, 0.5, 0.5, 0},        {700, 1, 1, 1, 0.5, 2},        {1, 1e300, 1, 1e-8, 1, 1e308},
      {1, 1e300, 1e-300, 1, 1, 0},   {3, 2, 0.7, 4, 0.3, 1e-300},   {40, 1, 1, 0.5, 0.5, 5},
      {1e-3, 1, 1, 1e-300, 1, 5},    {2, 1e-200, 1e200, 7, 1e-3, 9}, {1, 1, 1, 1e300, 1e-300, 1},
  };
  std::vector<std::int32_t> numbers = {1, 2, 3, 100, 2147483647, 2147483646, 1 << 30};
  for (std::int32_t n = 1000; n < 40000; n += 997) numbers.push_back(n);
  for (const ModelParameters& p : sets) {
    std::optional<ExpectedReactionTimes> times;
    // The constructor itself may throw. Its message then stands for each N, so ExpectedRT has to
    // fail with the same one; the 0.0 just gives the lambda a value.
    const std::string made = expectedOrError([&] {
      times.emplace(p);
      return 0.0;
    });
    // A q whose power underflows: every N around the first that gives 0.
    std::vector<std::int32_t> around = numbers;
    // log2(q) is minus infinity at 0 and zero at 1, so neither has a crossing to search around.
    if (times && p.q() > 0 && p.q() < 1) {
      // q^n drops to 2^-16445 at n = -16445 / log2(q). For A = 5 and the other defaults log2(q) is
      // about -2.404, so zero is 6840 and N runs from 6640 to 7039.
      const double zero = std::ceil(-16445 / std::log2(p.q()));
      // The bounds keep N at 1 or more and below the largest int32, so the cast cannot overflow.
      for (double n = std::max(1.0, zero - 200); n < std::min(2147483647.0, zero + 200); ++n) {
        around.push_back(static_cast<std::int32_t>(n));
      }
    }
    for (const std::int32_t n : around) {
      const std::string expected = expectedOrError([&] { return p.ExpectedRT(n); });
      const std::string fast = times ? expectedOrError([&] { return times->at(n); }) : made;
      ASSERT_EQ(fast, expected) << "A=" << p.A << " c1=" << p.c1 << " N=" << n;
    }
  }
}

// One reading: the texts that replace the view's own, the parameters before it, and what is
// expected after it.
struct ReadCase {
  const char* name;
  std::map<Parameter, std::string> texts;  // over the defaults
  ModelParameters before;
  std::vector<std::string> messages;
  std::optional<Parameter> focus;
  bool result;
  ModelParameters after;
  friend std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }
};

class ReadingParameters : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingParameters, ShowsEachMessageInOrderAndStoresWhatConverted) {
  const ReadCase& c = GetParam();
  FakeView view;
  for (const auto& [p, text] : c.texts) view.texts[p] = text;
  ModelParameters p = c.before;
  EXPECT_EQ(ReadParameters(p, view), c.result);
  EXPECT_EQ(view.messages, c.messages);
  EXPECT_EQ(view.focus, c.focus);
  for (Parameter which : {Parameter::A, Parameter::a1, Parameter::a0, Parameter::c1, Parameter::c0, Parameter::y0})
    EXPECT_EQ(p[which], c.after[which]) << static_cast<int>(which);
}

const ModelParameters kZero{};

// A text that does not convert gives a message and keeps the earlier value, and the rule is then
// applied to that value: c1 = 0 fails, y0 = 0 or an earlier A = 5 passes. A converted value is
// stored even when its rule refuses it, and reading goes on to the next box, so the focus ends on
// the last bad one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingParameters,
    ::testing::Values(
        ReadCase{"Defaults", {}, kZero, {}, std::nullopt, true, kDefaults},
        ReadCase{"NegativeA", {{Parameter::A, "-1"}}, kZero, {"A less then or equal to 0"}, Parameter::A, false,
                 {-1, 1, 1, 0.5, 0.5, 5}},
        ReadCase{"ZeroA", {{Parameter::A, "0"}}, kZero, {"A less then or equal to 0"}, Parameter::A, false,
                 {0, 1, 1, 0.5, 0.5, 5}},
        ReadCase{"ZeroY0Accepted", {{Parameter::y0, "0"}}, kZero, {}, std::nullopt, true, {5, 1, 1, 0.5, 0.5, 0}},
        ReadCase{"NegativeY0", {{Parameter::y0, "-0.1"}}, kZero, {"Y0 between 0 and M"}, Parameter::y0, false,
                 {5, 1, 1, 0.5, 0.5, -0.1}},
        ReadCase{"TextKeepsTheEarlierValue", {{Parameter::A, "abc"}}, kDefaults, {"Ongeldige waarde: abc"},
                 Parameter::A, true, kDefaults},
        ReadCase{"TextBeforeAnyValueFailsTheRule", {{Parameter::c1, "abc"}}, kZero,
                 {"Ongeldige waarde: abc", "C1 less then or equal to 0"}, Parameter::c1, false,
                 {5, 1, 1, 0, 0.5, 5}},
        ReadCase{"TextInY0BeforeAnyValuePasses", {{Parameter::y0, "abc"}}, kZero, {"Ongeldige waarde: abc"},
                 Parameter::y0, true, {5, 1, 1, 0.5, 0.5, 0}},
        ReadCase{"TwoBadBoxesInOrder", {{Parameter::a1, "-2"}, {Parameter::c0, "0"}}, kZero,
                 {"A1 less then or equal to 0", "C0 less then or equal to 0"}, Parameter::c0, false,
                 {5, -2, 1, 0.5, 0, 5}},
        ReadCase{"EmptyText", {{Parameter::a0, ""}}, kDefaults, {"Ongeldige waarde: "}, Parameter::a0, true,
                 kDefaults},
        ReadCase{"TinyValueReadsAsZero", {{Parameter::y0, "1e-400"}}, kDefaults, {}, std::nullopt, true,
                 {5, 1, 1, 0.5, 0.5, 0}},
        ReadCase{"BeyondExtendedRangeIsText", {{Parameter::A, "1e5000"}}, kDefaults, {"Ongeldige waarde: 1e5000"},
                 Parameter::A, true, kDefaults}),
    [](const auto& info) { return std::string(info.param.name); });

// 1e400 is too large for a double yet still a number, unlike the 1e5000 above, which is reported
// as text. The error leaves ReadParameters before A is stored, so no message is shown and the 7 in
// a1 stays unread.
TEST(ReadingParametersOverflow, EndsTheReadingAndKeepsThePreviousValue) {
  FakeView view;
  view.texts[Parameter::A] = "1e400";
  view.texts[Parameter::a1] = "7";
  ModelParameters p = kDefaults;
  try {
    ReadParameters(p, view);
    FAIL() << "no overflow";
  } catch (const checked::ArithmeticError& e) {
    EXPECT_STREQ(e.what(), checked::kOverflow);
  }
  EXPECT_EQ(p.A, 5);
  EXPECT_EQ(p.a1, 1) << "a parameter after the overflow was read";
  EXPECT_TRUE(view.messages.empty());
}

TEST(ReadingParametersLocale, AcceptsTheLocalesSeparatorAndThePoint) {
  FakeView view;
  view.separator = ",";
  view.texts[Parameter::c1] = "0,25";
  ModelParameters p;
  EXPECT_TRUE(ReadParameters(p, view));
  EXPECT_EQ(p.c1, 0.25);
  EXPECT_EQ(p.c0, 0.5);
}

}  // namespace
