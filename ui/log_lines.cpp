/*
 * Keeps the text of a log as two sources laid end to end: lines set as text, then records that
 * become text only when a line is asked for. Until the first edit, line numbers lead straight into
 * these sources. replace() then lays a list of pieces over them, stretches of source lines and
 * blocks of the user's own lines, and lookups go through starts_, which holds the first line of
 * each piece and must be kept in step with pieces_. Copies share the set lines and the blocks of
 * records. append() also gathers extremes of the fields, from which widestRecordLine() makes up a
 * line.
 */
#include "ui/log_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Records are kept in blocks of this many: appending never moves the records
// already kept (a copy may be reading them), and a million steps grow the
// store by a block at a time instead of doubling an array of 72 MB.
constexpr std::size_t kChunk = 4096;

// From here on a number is written in exponent form.
constexpr double kExponentFrom = 1e10;
// Smaller magnitudes are written as 0.000, without a minus sign.
constexpr double kSmallestShown = 0.0005;

std::string utf8String(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// The UTF-8 form is made from separator_, as the parameter has been moved from by then; separator_
// must therefore be declared first. texts_ starts as an empty list rather than null, so it can be
// read without a check.
LogLines::LogLines(QString decimalSeparator)
    : separator_(std::move(decimalSeparator)),
      separatorUtf8_(utf8String(separator_)),
      texts_(std::make_shared<const std::vector<QString>>()) {}

std::size_t LogLines::size() const {
  // No pieces means no edits so far, not an empty log.
  if (pieces_.empty()) return sourceSize();
  return starts_.back() + pieces_.back().size();
}

void LogLines::clear() {
  // Takes a new list instead of emptying the old one, which a copy may still hold.
  texts_ = std::make_shared<const std::vector<QString>>();
  chunks_.clear();
  records_ = 0;
  pieces_.clear();
  starts_.clear();
  anyLong_ = false;
  smallestN_ = largestN_ = smallestK_ = largestK_ = 0;
  for (FieldExtremes& field : fields_) field = FieldExtremes{};
}

void LogLines::setText(const QString& text) {
  clear();
  // Splitting gives at least one part, so an empty text makes one empty line, and "a\n" makes two
  // lines, "a" and an empty one.
  const QStringList lines = text.split(QLatin1Char('\n'));
  texts_ = std::make_shared<const std::vector<QString>>(lines.begin(), lines.end());
}

void LogLines::append(const LogLine& record) {
  // How many records of this object the last block holds; the block itself may hold more if a copy
  // sharing it appended first.
  const std::size_t inChunk = records_ % kChunk;
  if (inChunk == 0) {
    chunks_.push_back(std::make_shared<Chunk>());
    // With the full room reserved, push_back() does not reallocate, which is what keeps the
    // records in place.
    chunks_.back()->reserve(kChunk);
  } else if (chunks_.back()->size() != inChunk) {
    // A copy appended its own lines to the block both share: keep ours apart.
    auto own = std::make_shared<Chunk>(chunks_.back()->begin(), chunks_.back()->begin() + std::ptrdiff_t(inChunk));
    // A block made from a range may have room for just the records copied, so the room is reserved
    // again.
    own->reserve(kChunk);
    chunks_.back() = std::move(own);
  }
  chunks_.back()->push_back(record);
  if (!pieces_.empty()) {
    // After edits the new line goes last, as a line of its own or at the end
    // of a stretch of set lines that ends where it begins.
    const std::size_t line = sourceSize();
    if (!pieces_.back().texts && pieces_.back().end == line) ++pieces_.back().end;
    else {
      // size() has to be asked before the piece is added, as it pairs starts_.back() with
      // pieces_.back().
      starts_.push_back(size());
      pieces_.push_back({line, line + 1, nullptr});
    }
  }

  // The first record sets both ends; starting from the 0 left by clear() would count a value that
  // no record had.
  if (records_ == 0) {
    smallestN_ = largestN_ = record.N;
    smallestK_ = largestK_ = record.K;
  }
  ++records_;
  smallestN_ = std::min(smallestN_, record.N);
  largestN_ = std::max(largestN_, record.N);
  smallestK_ = std::min(smallestK_, record.K);
  largestK_ = std::max(largestK_, record.K);
  // A record of another kind adds only XValue and YValue. The indexes into fields_ have to agree
  // with those in widestRecordLine().
  if (record.kind == LogLine::Kind::Long) {
    anyLong_ = true;
    fields_[0].add(record.YBegin);
    fields_[1].add(record.YEnd);
    fields_[2].add(record.WTerm);
    fields_[3].add(record.DTerm);
    fields_[6].add(record.asom);
  }
  fields_[4].add(record.XValue);
  fields_[5].add(record.YValue);
}

// Gives the appended records as they came, whatever edits were made: 5000 records make spans of
// 4096 and 904. The spans own nothing and hold only as long as a LogLines keeps the blocks. The
// last one is cut to this object's count, leaving out what a copy added.
std::vector<std::span<const LogLine>> LogLines::records() const {
  std::vector<std::span<const LogLine>> blocks;
  for (std::size_t first = 0; first < records_; first += kChunk)
    blocks.emplace_back(chunks_[first / kChunk]->data(), std::min(kChunk, records_ - first));
  return blocks;
}

const LogLine& LogLines::record(std::size_t index) const { return (*chunks_[index / kChunk])[index % kChunk]; }

QString LogLines::sourceText(std::size_t line) const {
  if (line < texts_->size()) return (*texts_)[line];
  const std::string text = formatLogLine(record(line - texts_->size()), separatorUtf8_);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString LogLines::text(std::size_t line) const {
  if (pieces_.empty()) return sourceText(line);
  const std::size_t index = pieceAt(line);
  const Piece& piece = pieces_[index];
  const std::size_t offset = line - starts_[index];
  return piece.texts ? (*piece.texts)[offset] : sourceText(piece.begin + offset);
}

// Gives the same bytes as text(line).toUtf8(), but takes a record's text over directly, without
// going through a QString.
void LogLines::appendUtf8(std::size_t line, QByteArray& out) const {
  std::size_t source = line;
  if (!pieces_.empty()) {
    const std::size_t index = pieceAt(line);
    const Piece& piece = pieces_[index];
    if (piece.texts) {
      out += (*piece.texts)[line - starts_[index]].toUtf8();
      return;
    }
    source = piece.begin + (line - starts_[index]);
  }
  if (source < texts_->size()) {
    out += (*texts_)[source].toUtf8();
  } else {
    const std::string text = formatLogLine(record(source - texts_->size()), separatorUtf8_);
    out.append(text.data(), qsizetype(text.size()));
  }
}

TextPosition LogLines::end() const {
  if (empty()) return {};
  return {size() - 1, length(size() - 1)};
}

TextPosition LogLines::clamped(TextPosition position) const {
  if (empty()) return {};
  // A line past the end gives the end of the text, whatever the column; only within the log is the
  // column limited to the line's length.
  if (position.line >= size()) return end();
  position.column = std::clamp<qsizetype>(position.column, 0, length(position.line));
  return position;
}

QByteArray LogLines::utf8(TextPosition from, TextPosition to) const {
  QByteArray out;
  if (empty()) return out;
  from = clamped(from);
  to = clamped(to);
  if (to <= from) return out;
  // A guess of 128 bytes a line to save reallocations, not a limit; the line count is capped at
  // 2^24 so that the guess stays at 2 GiB or less.
  out.reserve(qsizetype(std::min<std::size_t>(to.line - from.line + 1, std::size_t{1} << 24) * 128));
  for (std::size_t line = from.line; line <= to.line; ++line) {
    if (line > from.line) out += '\n';
    // Columns count UTF-16 units, so the first and last lines are cut as QString before they are
    // converted. Lines between them are taken whole.
    if (line == from.line || line == to.line) {
      const QString text = this->text(line);
      const qsizetype begin = line == from.line ? from.column : 0;
      const qsizetype end = line == to.line ? to.column : text.size();
      out += QStringView(text).mid(begin, end - begin).toUtf8();
    } else {
      appendUtf8(line, out);
    }
  }
  return out;
}

QString LogLines::plainText() const {
  if (!pieces_.empty()) return QString::fromUtf8(utf8());
  QString out;
  out.reserve(qsizetype(std::min<std::size_t>(size(), std::size_t{1} << 24) * 128));
  const std::vector<QString>& texts = *texts_;
  for (std::size_t line = 0; line < texts.size(); ++line) {
    if (line > 0) out += QLatin1Char('\n');
    out += texts[line];
  }
  // Pure ASCII can be appended as Latin-1 without decoding; a separator with bytes above 0x7F
  // needs the UTF-8 conversion.
  const bool asciiSeparator = std::all_of(separatorUtf8_.begin(), separatorUtf8_.end(), [](char c) { return (c & 0x80) == 0; });
  std::string text;
  for (std::size_t index = 0; index < records_; ++index) {
    if (texts.size() + index > 0) out += QLatin1Char('\n');
    text = formatLogLine(record(index), separatorUtf8_);
    // Lines are ASCII but for the decimal separator.
    if (asciiSeparator) out += QLatin1StringView(text.data(), qsizetype(text.size()));
    else out += QString::fromUtf8(text.data(), qsizetype(text.size()));
  }
  return out;
}

// ---- edits ----

// Edits keep the set and appended lines where they are and lay stretches of
// them and of the user's lines side by side, so that the first keystroke in a
// million lines costs no more than any other.
TextPosition LogLines::replace(TextPosition from, TextPosition to, const QString& text) {
  from = clamped(from);
  to = clamped(to);
  if (to < from) std::swap(from, to);
  const QString first = empty() ? QString() : this->text(from.line);
  const QString last = empty() ? QString() : this->text(to.line);
  const QString suffix = last.mid(to.column);
  const QStringList parts = (first.left(from.column) + text + suffix).split(QLatin1Char('\n'));
  const TextPosition after{from.line + std::size_t(parts.size()) - 1, parts.back().size() - suffix.size()};
  replaceLines(from.line, empty() ? 0 : to.line + 1, std::vector<QString>(parts.begin(), parts.end()));
  return after;
}

void LogLines::replaceLines(std::size_t begin, std::size_t end, std::vector<QString> lines) {
  // The first edit covers the source lines with a single piece, which the splits below then cut.
  if (pieces_.empty() && sourceSize() > 0) {
    pieces_.push_back({0, sourceSize(), nullptr});
    starts_.push_back(0);
  }
  const std::size_t first = splitAt(begin);
  const std::size_t last = splitAt(end);
  pieces_.erase(pieces_.begin() + std::ptrdiff_t(first), pieces_.begin() + std::ptrdiff_t(last));
  pieces_.insert(pieces_.begin() + std::ptrdiff_t(first),
                 Piece{0, 0, std::make_shared<const std::vector<QString>>(std::move(lines))});
  countPieces();
}

std::size_t LogLines::pieceAt(std::size_t line) const {
  return std::size_t(std::upper_bound(starts_.begin(), starts_.end(), line) - starts_.begin()) - 1;
}

// The index of the piece that starts at `line`, splitting the piece that
// holds it if need be; the number of pieces when `line` is the end.
std::size_t LogLines::splitAt(std::size_t line) {
  if (line >= size()) return pieces_.size();
  const std::size_t index = pieceAt(line);
  const std::size_t offset = line - starts_[index];
  if (offset == 0) return index;
  Piece& piece = pieces_[index];
  Piece rest;
  if (piece.texts) {
    const auto middle = piece.texts->begin() + std::ptrdiff_t(offset);
    // The lists are shared and const, so both halves are new ones. The rest is made first, while
    // middle still points into the old list.
    rest.texts = std::make_shared<const std::vector<QString>>(middle, piece.texts->end());
    piece.texts = std::make_shared<const std::vector<QString>>(piece.texts->begin(), middle);
  } else {
    rest.begin = piece.begin + offset;
    rest.end = piece.end;
    piece.end = rest.begin;
  }
  pieces_.insert(pieces_.begin() + std::ptrdiff_t(index) + 1, std::move(rest));
  // The next lookup reads starts_, so it has to be right again before returning.
  countPieces();
  return index + 1;
}

void LogLines::countPieces() {
  starts_.resize(pieces_.size());
  std::size_t line = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    starts_[i] = line;
    line += pieces_[i].size();
  }
}

void LogLines::FieldExtremes::add(double value) {
  if (std::isnan(value)) {
    nan = true;
    return;
  }
  // Asked before the test for infinity, so that minus infinity counts as negative too.
  if (value < -kSmallestShown) negative = true;
  if (std::isinf(value)) {
    infinite = true;
    return;
  }
  const double magnitude = std::fabs(value);
  largestFinite = std::max(largestFinite, magnitude);
  // Kept apart from the largest value, as the form changes at the limit: 25000000000 is written
  // with an exponent, while 9876543210 is written out and may well be longer.
  if (magnitude < kExponentFrom) largestBelowExponent = std::max(largestBelowExponent, magnitude);
}

double LogLines::FieldExtremes::widest(const std::string& separator) const {
  // Digits are as wide as each other in the fonts a log is shown in, so the
  // longest text is taken as the widest.
  std::vector<double> candidates{largestFinite, largestBelowExponent};
  if (nan) candidates.push_back(std::numeric_limits<double>::quiet_NaN());
  if (infinite) candidates.push_back(std::numeric_limits<double>::infinity());
  double widest = 0;
  std::size_t longest = 0;
  for (double candidate : candidates) {
    // One negative value puts the sign on the candidates other than NaN: 12345 and -2 give -12345,
    // which may be longer than what was added but not shorter. The lower bound keeps a candidate
    // of 0 from losing its sign.
    if (negative && !std::isnan(candidate)) candidate = -std::max(candidate, kSmallestShown);
    const std::size_t length = formatNumber(candidate, separator).size();
    if (length > longest) {
      longest = length;
      widest = candidate;
    }
  }
  return widest;
}

// Makes up a line from the longest value of each field, so it need not equal a record that was
// kept. It covers the appended records only, not the set lines or the user's, and edits do not
// change it.
QString LogLines::widestRecordLine() const {
  if (records_ == 0) return {};
  // Compares the written lengths, where a minus sign counts: -100 is longer than 999. The smallest
  // and largest are enough, as no number between them is written longer than both.
  auto longer = [](std::int32_t a, std::int32_t b) {
    return std::to_string(a).size() >= std::to_string(b).size() ? a : b;
  };
  LogLine line;
  line.kind = anyLong_ ? LogLine::Kind::Long : LogLine::Kind::Short;
  line.N = longer(smallestN_, largestN_);
  line.K = longer(smallestK_, largestK_);
  line.YBegin = fields_[0].widest(separatorUtf8_);
  line.YEnd = fields_[1].widest(separatorUtf8_);
  line.WTerm = fields_[2].widest(separatorUtf8_);
  line.DTerm = fields_[3].widest(separatorUtf8_);
  line.XValue = fields_[4].widest(separatorUtf8_);
  line.YValue = fields_[5].widest(separatorUtf8_);
  line.asom = fields_[6].widest(separatorUtf8_);
  const std::string text = formatLogLine(line, separatorUtf8_);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
