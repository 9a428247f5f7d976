/*
 * Trims or tests borrowed text without copying, so results live only as long as it.
 */
#include "engine/csv_lines.h"

std::string_view withoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

// Empty counts as blank; a leftover '\r' does not.
bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }
