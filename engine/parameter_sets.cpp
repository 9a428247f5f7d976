/*
 * Turns the text of a sweep file into parameter sets in one pass, gathering problems as messages.
 * The first line that is not blank is the header and fixes which parameter each column fills; a
 * later line with the right number of fields is laid over a copy of the defaults and read by
 * readBatchParameters(). A fault in the header ends the reading, while a faulty row only adds
 * messages, so one call reports on all rows. Such a row may still add a set, so a caller must find
 * messages empty before using sets.
 */
#include "engine/parameter_sets.h"

#include <algorithm>
#include <optional>

#include "engine/batch_parameters.h"
#include "engine/csv_lines.h"

namespace {

// A name's position is the index into the defaults and must equal the value of its Parameter,
// because place() casts that to an index here.
constexpr std::array<std::string_view, 6> kColumns = {"A", "a1", "a0", "c1", "c0", "y0"};

// Splits at every comma, quoted or not, and keeps empty fields: "1,,2," gives four. The views
// point into the line's own text, which place() needs to work out a column.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  for (;;) {
    const std::size_t comma = line.find(',');
    result.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return result;
    line.remove_prefix(comma + 1);
  }
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

ParameterSetsReading readParameterSets(std::string_view text, const std::string& name,
                                       const std::array<std::string, 6>& defaults) {
  ParameterSetsReading result;
  auto problem = [&](std::size_t line, const std::string& message) {
    result.messages.push_back(name + ':' + std::to_string(line) + ": " + message);
  };
  // Excel's "CSV UTF-8" begins with a byte-order mark.
  text = withoutByteOrderMark(text);
  // The parameter each column holds.
  std::vector<std::size_t> columns;
  std::size_t lineNumber = 0;
  bool header = true;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Counted before blank lines are skipped, so that messages give the line's number in the file.
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (isBlankLine(line)) continue;

    const std::vector<std::string_view> cells = fields(line);
    if (header) {
      header = false;
      for (const std::string_view cell : cells) {
        const auto found = std::find(kColumns.begin(), kColumns.end(), trimmed(cell));
        if (found == kColumns.end()) {
          problem(lineNumber, "unknown column '" + std::string(trimmed(cell)) + "' (the columns are A,a1,a0,c1,c0,y0)");
          return result;
        }
        const auto parameter = static_cast<std::size_t>(found - kColumns.begin());
        if (std::find(columns.begin(), columns.end(), parameter) != columns.end()) {
          problem(lineNumber, "column '" + std::string(*found) + "' appears twice");
          return result;
        }
        columns.push_back(parameter);
      }
      continue;
    }
    // Such a row adds no set, so an index into sets need not match the row's place in the file.
    if (cells.size() != columns.size()) {
      problem(lineNumber, std::to_string(cells.size()) + (cells.size() == 1 ? " field" : " fields") +
                              " where the header has " + std::to_string(columns.size()));
      continue;
    }
    std::array<std::string, 6> texts = defaults;
    // A cell replaces the default even when it is empty; defaults serve only columns the header
    // leaves out.
    for (std::size_t c = 0; c < cells.size(); ++c) texts[columns[c]] = std::string(cells[c]);
    const ParameterReading reading = readBatchParameters(texts);
    // A value is placed by its line and column, or, taken from an option, by the option.
    const std::string where = name + ':' + std::to_string(lineNumber);
    const auto place = [&](std::optional<Parameter> parameter) {
      if (!parameter) return where;
      const auto index = static_cast<std::size_t>(*parameter);
      const std::string quoted = " '" + texts[index] + "'";
      const auto column = std::find(columns.begin(), columns.end(), index);
      if (column == columns.end()) return where + ": --" + std::string(kColumns[index]) + quoted;
      const std::string_view cell = cells[static_cast<std::size_t>(column - columns.begin())];
      // The column is counted in bytes from 1. Under the header "A,c1", the row "10,abc" has its
      // second cell at offset 3, so the message points to column 4.
      return where + ':' + std::to_string(cell.data() - line.data() + 1) + ": " + std::string(kColumns[index]) + quoted;
    };
    for (std::string& message : placedProblems(reading, place)) result.messages.push_back(std::move(message));
    result.sets.push_back(reading.parameters);
  }
  // Still true only when the text held nothing but blank lines or nothing at all.
  if (header) result.messages.push_back(name + ": no header line naming the columns");
  else if (result.sets.empty() && result.messages.empty()) result.messages.push_back(name + ": no parameter sets");
  return result;
}
