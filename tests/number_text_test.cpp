/*
 * Runs a table of texts through parseDecimal, each with a decimal separator and the expected
 * number or rejection. The table serves as the description of the accepted grammar, so a change to
 * the parser should come with a row here.
 */
#include "model/number_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

struct TextCase {
  const char* text;
  // A string and not a char, since a separator can take several bytes: U+066B is two in UTF-8.
  const char* separator;
  // long double, because the parser also accepts values outside the range of double, such as
  // 1e400.
  std::optional<long double> value;  // nullopt: rejected
  // Lets GoogleTest name a case by its quoted text instead of printing its bytes.
  friend std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << '"' << c.text << '"'; }
};

class ParameterText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParameterText, ConvertsAsTheParameterBoxesDo) {
  const TextCase& c = GetParam();
  const auto value = parseDecimal(c.text, c.separator);
  // Stops here when only one side has a value, so neither optional is read while empty.
  ASSERT_EQ(value.has_value(), c.value.has_value()) << '"' << c.text << '"';
  if (value) {
    // Exact comparison: the parser must round just as the compiler does for the literal.
    EXPECT_EQ(*value, *c.value) << '"' << c.text << '"';
  }
}

// An unfinished exponent is ignored, so 1e is 1, and a lone point counts as 0, but a lone sign is
// rejected. Too small becomes 0, too large is rejected. Spaces around the number are allowed, a
// tab is not.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParameterText,
    ::testing::Values(TextCase{"5", ".", 5.0L}, TextCase{"  0.5  ", ".", 0.5L}, TextCase{"-1", ".", -1.0L},
                      TextCase{"+2.25", ".", 2.25L}, TextCase{"1e", ".", 1.0L}, TextCase{"1e+", ".", 1.0L},
                      TextCase{"2E3", ".", 2000.0L}, TextCase{"1.5e-1", ".", 0.15L}, TextCase{".", ".", 0.0L},
                      TextCase{"-.", ".", 0.0L}, TextCase{".5", ".", 0.5L}, TextCase{"5.", ".", 5.0L},
                      TextCase{"1e400", ".", 1e400L}, TextCase{"1e-400", ".", 1e-400L},
                      TextCase{"1e-5000", ".", 0.0L},
                      // The locale's separator and a point are both accepted.
                      TextCase{"0,5", ",", 0.5L}, TextCase{"0.5", ",", 0.5L},
                      TextCase{"1\u066b5", "\u066b", 1.5L},
                      // Rejected texts.
                      TextCase{"", ".", std::nullopt}, TextCase{"   ", ".", std::nullopt},
                      TextCase{"abc", ".", std::nullopt}, TextCase{"1e5000", ".", std::nullopt},
                      TextCase{"0,5", ".", std::nullopt}, TextCase{"1,000.5", ",", std::nullopt},
                      TextCase{"1 000", ".", std::nullopt}, TextCase{"+", ".", std::nullopt},
                      TextCase{"e5", ".", std::nullopt}, TextCase{"1.2.3", ".", std::nullopt},
                      TextCase{"\t1", ".", std::nullopt}, TextCase{"0x10", ".", std::nullopt},
                      TextCase{"inf", ".", std::nullopt}, TextCase{"nan", ".", std::nullopt},
                      TextCase{"--1", ".", std::nullopt}));

}  // namespace
