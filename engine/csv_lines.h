#ifndef RTSIM_ENGINE_CSV_LINES_H
#define RTSIM_ENGINE_CSV_LINES_H

#include <string_view>

/// What the readers of CSV files (sweep files, reaction times) agree on.

/// `text` without a leading UTF-8 byte-order mark, which spreadsheets write
/// at the start of a "CSV UTF-8" file.
std::string_view withoutByteOrderMark(std::string_view text);

/// A line (without its line end) that holds nothing but spaces and tabs:
/// skipped wherever it is.
bool isBlankLine(std::string_view line);

#endif
