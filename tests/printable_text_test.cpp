/*
 * Checks printableText against pairs of raw and escaped text.
 */
#include "engine/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length 3 keeps the NUL inside the string, and a lone 0xC2, an unfinished UTF-8 character,
// passes through unchanged.
TEST(PrintableText, EscapesControlCharactersAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain 1.5e-3, ü", "plain 1.5e-3, ü"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
      {"\t\r\n", "\\t\\r\\n"},
      // U+009B, the terminal's one-character escape sequence start, and U+00A0 kept.
      {"\xc2\x9b" "1m\xc2\xa0", "\\u009B1m\xc2\xa0"},
      {"\xc2", "\xc2"},
  };
  for (const auto& [text, printable] : cases) EXPECT_EQ(printableText(text), printable);
}

}  // namespace
