/*
 * Checks that parseSeed accepts plain decimal digits up to 2^64 - 1 and refuses signs, fractions
 * and other forms, and the wording of the message for a refused text.
 */
#include "engine/seed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct SeedCase {
  std::string text;
  std::optional<std::uint64_t> seed;
};

// Leading zeros are allowed, so 007 is 7, but spaces are refused here even though the seed dialog
// accepts ' 43 '.
TEST(ParseSeed, TakesDecimalDigitsOverTheWholeUnsigned64BitRangeOnly) {
  const SeedCase cases[] = {
      {"0", 0},
      {"20261214", 20261214},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},  // one past the range
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const SeedCase& c : cases) EXPECT_EQ(parseSeed(c.text), c.seed) << '"' << c.text << '"';
}

TEST(ParseSeed, MessageNamesTheRangeAndTheText) {
  EXPECT_EQ(badSeedMessage("abc"), "--seed needs a whole number from 0 to 18446744073709551615, not 'abc'");
}

}  // namespace
