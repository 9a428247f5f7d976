#include "fit/observed_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Columns {
  std::size_t count = 0;
  std::optional<std::size_t> rt, participant, set, series, reaction;
  // The columns that name a group when ReadOptions::by is given, each with
  // its name in the header: the participant column first.
  std::vector<std::pair<std::size_t, std::string>> group;
};

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// R writes NA for a value there is none of, pandas an empty cell and numpy
// or MATLAB NaN (or nan).
bool missingTime(std::string_view cell) {
  const auto sameLetters = [&](std::string_view word) {
    return cell.size() == word.size() && std::equal(cell.begin(), cell.end(), word.begin(), [](char a, char b) {
             return (a | 0x20) == b;
           });
  };
  return cell.empty() || sameLetters("na") || sameLetters("nan");
}

// Spaces around a cell are no part of it; with commas between cells, tabs are
// spaces too.
std::string_view trimmed(std::string_view text, char separator) {
  const char* blank = separator == '\t' ? " " : " \t";
  const std::size_t begin = text.find_first_not_of(blank);
  // Text of blanks alone becomes an empty view; passing npos on to substr would throw instead.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(blank) - begin + 1);
}

// A message quotes at most this many bytes of a value: a whole 200 KB line
// would make a screen-wide box.
constexpr std::size_t kLongestQuote = 100;

// `text` escaped for a message, cut after kLongestQuote bytes (at the start
// of a UTF-8 character) with how long it was.
std::string quoted(std::string_view text) {
  if (text.size() <= kLongestQuote) return escapedText(text);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back over them: a
  // two-byte character at bytes 99 and 100 moves the cut from 100 to 99.
  std::size_t cut = kLongestQuote;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return escapedText(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Reads a line as std::getline does, but false with `tooLong` set after
// kLongestLine bytes without a line end (a file of no lines: /dev/zero, a
// binary file), before it fills the memory.
bool readLine(std::istream& in, std::string& text, bool& tooLong) {
  text.clear();
  tooLong = false;
  // Reading the buffer directly bypasses the stream's own bookkeeping, so this function has to set
  // the state bits itself.
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    int c = 0;
    try {
      c = buffer->sbumpc();
    } catch (...) {
      // As std::getline: a failing read (a folder) leaves the stream bad.
      in.setstate(std::ios::badbit);
      return false;
    }
    if (c == std::char_traits<char>::eof()) {
      // A last line without a line end still counts as a line; only the next call, which finds
      // nothing, reports the end.
      if (text.empty()) in.setstate(std::ios::eofbit | std::ios::failbit);
      return !text.empty();
    }
    if (c == '\n') return true;
    // Checked after the line end, so a line of exactly kLongestLine bytes followed by '\n' is
    // still accepted.
    if (text.size() == kLongestLine) {
      tooLong = true;
      return false;
    }
    text += static_cast<char>(c);
  }
}

class Reader {
 public:
  Reader(const std::string& name, const ReadOptions& options) : name_(name), options_(options) {}

  std::vector<Participant> read(std::istream& in);

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw ObservedDataError(name_ + ':' + std::to_string(line_) + ": " + message);
  }
  std::vector<std::string> cells(std::string_view line) const;
  void header(std::string_view line);
  void row(std::string_view line);
  double reactionTime(const std::string& cell) const;
  std::uint64_t reactionNumber(const std::string& cell) const;
  void putReaction(std::vector<double>& times, std::uint64_t number, double rt) const;
  void groupColumns(const std::vector<std::string>& names);
  void checkCounts();

  const std::string& name_;
  const ReadOptions& options_;
  std::uint64_t line_ = 0;
  char separator_ = ',';
  std::string headerLine_;
  Columns columns_;
  std::vector<Participant> participants_;
  // The place of each participant (or group) by its key: the participant
  // cell, or the group's cells each led by its length.
  std::unordered_map<std::string, std::size_t> participantIndex_;
  // Per participant, the index of each of its series by the series cell.
  std::vector<std::unordered_map<std::string, std::size_t>> seriesIndex_;
};

std::vector<std::string> Reader::cells(std::string_view line) const {
  std::vector<std::string> result;
  for (;;) {
    std::string_view rest = trimmed(line.substr(0, line.find(separator_)), separator_);
    if (rest.empty() || rest.front() != '"') {
      // Only a quote at the start of a cell is special; one further in, as in ab"c, is kept as
      // text. A separator at the end of the line yields one more, empty cell.
      result.emplace_back(rest);
      const std::size_t next = line.find(separator_);
      if (next == std::string_view::npos) return result;
      line.remove_prefix(next + 1);
      continue;
    }
    // A quoted cell may hold the separator; a doubled quote stands for one.
    line.remove_prefix(line.find('"') + 1);
    std::string cell;
    for (;;) {
      const std::size_t quote = line.find('"');
      if (quote == std::string_view::npos) fail("a quoted cell has no closing quote");
      // Takes the text up to the next quote. In "a""b" the first pass adds a and, seeing a second
      // quote, one literal quote; the next pass adds b and ends the cell.
      cell += line.substr(0, quote);
      line.remove_prefix(quote + 1);
      if (!line.starts_with('"')) break;
      cell += '"';
      line.remove_prefix(1);
    }
    result.push_back(std::move(cell));
    const std::size_t next = line.find(separator_);
    // Only blanks may stand between the closing quote and the next separator.
    if (!trimmed(line.substr(0, next), separator_).empty()) fail("text after the closing quote of a cell");
    if (next == std::string_view::npos) return result;
    line.remove_prefix(next + 1);
  }
}

void Reader::header(std::string_view line) {
  headerLine_ = line;
  separator_ = line.find('\t') != std::string_view::npos ? '\t' : ',';
  const std::vector<std::string> names = cells(line);
  columns_.count = names.size();
  const std::pair<const char*, std::optional<std::size_t> Columns::*> known[] = {
      {"rt", &Columns::rt},         {"participant", &Columns::participant}, {"set", &Columns::set},
      {"series", &Columns::series}, {"reaction", &Columns::reaction},
  };
  for (std::size_t c = 0; c < names.size(); ++c) {
    for (const auto& [column, member] : known) {
      if (names[c] != column) continue;
      if (columns_.*member) fail(std::string("column '") + column + "' appears twice");
      columns_.*member = c;
    }
  }
  if (!columns_.rt) fail("the header '" + quoted(line) + "' has no column 'rt'");
  // rtsim-batch numbers its parameter sets; each set is a participant.
  if (!columns_.participant) columns_.participant = columns_.set;
  if (!options_.by.empty()) groupColumns(names);
}

void Reader::groupColumns(const std::vector<std::string>& names) {
  if (columns_.participant) columns_.group.emplace_back(*columns_.participant, names[*columns_.participant]);
  for (const std::string& column : options_.by) {
    const auto found = std::find(names.begin(), names.end(), column);
    if (found == names.end()) {
      fail("the header '" + quoted(headerLine_) + "' has no column '" + quoted(column) + "' to group by");
    }
    if (std::find(found + 1, names.end(), column) != names.end()) fail("column '" + quoted(column) + "' appears twice");
    const auto index = static_cast<std::size_t>(found - names.begin());
    const bool known = std::any_of(columns_.group.begin(), columns_.group.end(),
                                   [&](const auto& group) { return group.first == index; });
    if (!known) columns_.group.emplace_back(index, column);
  }
}

double Reader::reactionTime(const std::string& cell) const {
  double value = 0;
  const char* end = cell.data() + cell.size();
  const auto [stop, error] = std::from_chars(cell.data(), end, value);
  // from_chars stops at the first character it cannot use, so comparing stop with the end refuses
  // "0.35s". It does accept "inf" and "nan", hence the test for finiteness.
  if (cell.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value <= 0) {
    fail("rt '" + quoted(cell) + "' is not a finite number above 0");
  }
  return value;
}

std::uint64_t Reader::reactionNumber(const std::string& cell) const {
  std::uint64_t value = 0;
  const char* end = cell.data() + cell.size();
  const auto [stop, error] = std::from_chars(cell.data(), end, value);
  // The unsigned parse refuses a minus sign, and "1.0" fails because parsing stops at the point.
  if (cell.empty() || error != std::errc() || stop != end || value == 0) {
    fail("reaction '" + quoted(cell) + "' is not a whole number from 1");
  }
  return value;
}

// Reaction `number` of a series whose last reaction is times.size(): the
// reactions skipped in between are missing trials, kept as NaN so that the
// fit runs the model through them and compares only the times around them.
void Reader::putReaction(std::vector<double>& times, std::uint64_t number, double rt) const {
  const std::uint64_t last = times.size();
  if (number == last) fail("reaction " + std::to_string(number) + " repeats in its series");
  if (number < last) {
    fail("reaction " + std::to_string(number) + " comes after reaction " + std::to_string(last) +
         " in its series: the reactions of a series must increase");
  }
  // A gap holds memory and simulated reactions: one of thousands is rather a
  // number counted over the session than within the series.
  if (number - last - 1 > kLongestGap) {
    fail("reaction " + std::to_string(number) + " skips reactions " + std::to_string(last + 1) + " to " +
         std::to_string(number - 1) + "; at most " + std::to_string(kLongestGap) +
         " can be missing at a time (does reaction count within each series?)");
  }
  times.resize(number - 1, kMissing);
  times.push_back(rt);
}

void Reader::row(std::string_view line) {
  const std::vector<std::string> fields = cells(line);
  if (fields.size() != columns_.count) {
    fail(std::to_string(fields.size()) + " fields where the header has " + std::to_string(columns_.count));
  }
  const std::string& rtCell = fields[*columns_.rt];
  const double rt = missingTime(rtCell) ? kMissing : reactionTime(rtCell);
  std::string key;
  std::string participant;
  if (columns_.group.empty()) {
    key = participant = columns_.participant ? fields[*columns_.participant] : std::string();
  } else {
    for (const auto& [column, header] : columns_.group) {
      const std::string& cell = fields[column];
      key += std::to_string(cell.size()) + ':' + cell;
      participant += (participant.empty() ? "" : ";") + header + '=' + cell;
    }
  }
  const auto [found, added] = participantIndex_.try_emplace(key, participants_.size());
  if (added) {
    participants_.push_back({participant, {}, line_});
    seriesIndex_.emplace_back();
  }
  Participant& owner = participants_[found->second];
  const std::string series = columns_.series ? fields[*columns_.series] : std::string();
  const auto [place, newSeries] = seriesIndex_[found->second].try_emplace(series, owner.series.size());
  if (newSeries) owner.series.emplace_back();
  std::vector<double>& times = owner.series[place->second];
  if (columns_.reaction) {
    putReaction(times, reactionNumber(fields[*columns_.reaction]), rt);
  } else {
    times.push_back(rt);
  }
}

void Reader::checkCounts() {
  for (const Participant& participant : participants_) {
    std::size_t count = 0;
    std::size_t missing = 0;
    for (const auto& series : participant.series) {
      const auto observed = static_cast<std::size_t>(std::count_if(series.begin(), series.end(), [](double t) {
        return !std::isnan(t);
      }));
      count += observed;
      missing += series.size() - observed;
    }
    if (count >= kMinimumReactionTimes) continue;
    line_ = participant.firstLine;
    const bool named = columns_.participant || !columns_.group.empty();
    const std::string who = named ? "participant '" + quoted(participant.name) + "' has " : "";
    const std::string besides = missing == 0 ? "" : " (and " + std::to_string(missing) + " missing trials)";
    fail(who + std::to_string(count) + " reaction times" + besides + "; a fit needs at least " +
         std::to_string(kMinimumReactionTimes));
  }
}

std::vector<Participant> Reader::read(std::istream& in) {
  bool headerRead = false;
  std::string text;
  bool tooLong = false;
  while (readLine(in, text, tooLong)) {
    ++line_;
    std::string_view line = text;
    if (line_ == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trimmed(line, ',').empty()) continue;
    if (!headerRead) {
      header(line);
      headerRead = true;
    } else if (line != headerLine_) {
      row(line);
    }
  }
  if (tooLong) {
    ++line_;
    fail("a line longer than " + std::to_string(kLongestLine) + " bytes: not a file of reaction times");
  }
  if (in.bad()) throw ObservedDataError("cannot read " + name_);
  if (!headerRead) {
    line_ = 1;
    fail("the file is empty");
  }
  if (participants_.empty()) fail("no reaction times below the header");
  checkCounts();
  // The fit has nothing to compare after a series' last time.
  for (Participant& participant : participants_) {
    for (std::vector<double>& times : participant.series) {
      while (!times.empty() && std::isnan(times.back())) times.pop_back();
    }
    std::erase_if(participant.series, [](const std::vector<double>& times) { return times.empty(); });
  }
  return std::move(participants_);
}

}  // namespace

std::vector<Participant> readObservedData(std::istream& in, const std::string& name, const ReadOptions& options) {
  return Reader(name, options).read(in);
}

std::string escapedText(std::string_view text) {
  std::string result;
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall below 0x20; as
    // unsigned they pass through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      result += c;
    } else if (c == '\t') {
      result += "\\t";
    } else if (c == '\r') {
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n";
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      result += "\\x";
      // The high four bits come first, then the low four: byte 0x1b becomes \x1b.
      result += kHex[byte >> 4];
      result += kHex[byte & 15];
    }
  }
  return result;
}
