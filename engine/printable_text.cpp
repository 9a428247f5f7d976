/*
 * Walks the text byte by byte, copying what is no control character and looking one byte ahead for
 * controls that UTF-8 writes in two bytes.
 */
#include "engine/printable_text.h"

#include <cstdio>

std::string printableText(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escape[8];
    if (c == '\t' || c == '\n' || c == '\r') {
      result += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      result += escape;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // After 0xC2 the second byte equals the code point, so it is printed as it stands.
      std::snprintf(escape, sizeof escape, "\\u%04X", next);
      result += escape;
      ++i;
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}
