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

LogLines::LogLines(QString decimalSeparator)
    : separator_(std::move(decimalSeparator)), separatorUtf8_(utf8String(separator_)) {}

void LogLines::clear() {
  texts_.clear();
  chunks_.clear();
  records_ = 0;
  anyLong_ = false;
  smallestN_ = largestN_ = smallestK_ = largestK_ = 0;
  for (FieldExtremes& field : fields_) field = FieldExtremes{};
}

void LogLines::setText(const QString& text) {
  clear();
  for (const QString& line : text.split(QLatin1Char('\n'))) texts_.push_back(line);
}

void LogLines::append(const LogLine& record) {
  const std::size_t inChunk = records_ % kChunk;
  if (inChunk == 0) {
    chunks_.push_back(std::make_shared<Chunk>());
    chunks_.back()->reserve(kChunk);
  } else if (chunks_.back()->size() != inChunk) {
    // A copy appended its own lines to the block both share: keep ours apart.
    auto own = std::make_shared<Chunk>(chunks_.back()->begin(), chunks_.back()->begin() + std::ptrdiff_t(inChunk));
    own->reserve(kChunk);
    chunks_.back() = std::move(own);
  }
  chunks_.back()->push_back(record);

  if (records_ == 0) {
    smallestN_ = largestN_ = record.N;
    smallestK_ = largestK_ = record.K;
  }
  ++records_;
  smallestN_ = std::min(smallestN_, record.N);
  largestN_ = std::max(largestN_, record.N);
  smallestK_ = std::min(smallestK_, record.K);
  largestK_ = std::max(largestK_, record.K);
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

const LogLine& LogLines::record(std::size_t index) const { return (*chunks_[index / kChunk])[index % kChunk]; }

QString LogLines::text(std::size_t line) const {
  if (line < texts_.size()) return texts_[line];
  const std::string text = formatLogLine(record(line - texts_.size()), separatorUtf8_);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

TextPosition LogLines::end() const {
  if (empty()) return {};
  return {size() - 1, length(size() - 1)};
}

QByteArray LogLines::utf8(TextPosition from, TextPosition to) const {
  QByteArray out;
  if (empty()) return out;
  auto clamp = [this](TextPosition p) {
    if (p.line >= size()) return end();
    p.column = std::clamp<qsizetype>(p.column, 0, length(p.line));
    return p;
  };
  from = clamp(from);
  to = clamp(to);
  if (to <= from) return out;
  out.reserve(qsizetype(std::min<std::size_t>(to.line - from.line + 1, std::size_t{1} << 24) * 128));
  for (std::size_t line = from.line; line <= to.line; ++line) {
    if (line > from.line) out += '\n';
    if (line == from.line || line == to.line || line < texts_.size()) {
      const QString text = this->text(line);
      const qsizetype begin = line == from.line ? from.column : 0;
      const qsizetype end = line == to.line ? to.column : text.size();
      out += QStringView(text).mid(begin, end - begin).toUtf8();
    } else {
      const std::string text = formatLogLine(record(line - texts_.size()), separatorUtf8_);
      out.append(text.data(), qsizetype(text.size()));
    }
  }
  return out;
}

QString LogLines::plainText() const {
  QString out;
  out.reserve(qsizetype(std::min<std::size_t>(size(), std::size_t{1} << 24) * 128));
  for (std::size_t line = 0; line < texts_.size(); ++line) {
    if (line > 0) out += QLatin1Char('\n');
    out += texts_[line];
  }
  const bool asciiSeparator = std::all_of(separatorUtf8_.begin(), separatorUtf8_.end(), [](char c) { return (c & 0x80) == 0; });
  std::string text;
  for (std::size_t index = 0; index < records_; ++index) {
    if (texts_.size() + index > 0) out += QLatin1Char('\n');
    text = formatLogLine(record(index), separatorUtf8_);
    // Lines are ASCII but for the decimal separator.
    if (asciiSeparator) out += QLatin1StringView(text.data(), qsizetype(text.size()));
    else out += QString::fromUtf8(text.data(), qsizetype(text.size()));
  }
  return out;
}

void LogLines::FieldExtremes::add(double value) {
  if (std::isnan(value)) {
    nan = true;
    return;
  }
  if (value < -kSmallestShown) negative = true;
  if (std::isinf(value)) {
    infinite = true;
    return;
  }
  const double magnitude = std::fabs(value);
  largestFinite = std::max(largestFinite, magnitude);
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
    if (negative && !std::isnan(candidate)) candidate = -std::max(candidate, kSmallestShown);
    const std::size_t length = formatNumber(candidate, separator).size();
    if (length > longest) {
      longest = length;
      widest = candidate;
    }
  }
  return widest;
}

QString LogLines::widestRecordLine() const {
  if (records_ == 0) return {};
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
