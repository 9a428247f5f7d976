#ifndef RTSIM_UI_LOG_LINES_H
#define RTSIM_UI_LOG_LINES_H

#include <QByteArray>
#include <QStringList>
#include <QString>

#include <compare>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/log_format.h"

/// A place in a text of lines: the line, and the character (UTF-16 unit)
/// within it before which the place lies.
struct TextPosition {
  std::size_t line = 0;
  qsizetype column = 0;
  auto operator<=>(const TextPosition&) const = default;
};

/// The lines of a log: a few plain text lines, then one record per step,
/// each made into text only when that line's text is asked for, with the
/// user's edits over them. A copy shares the records and the edited lines with
/// its original and is cheap; appending to, editing or clearing either leaves
/// the other as it was.
class LogLines {
 public:
  explicit LogLines(QString decimalSeparator = QStringLiteral("."));

  /// The separator the numbers of the records are written with.
  const QString& decimalSeparator() const { return separator_; }

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  /// Removes every line.
  void clear();
  /// Replaces every line by the lines of the text (split at '\n').
  void setText(const QString& text);
  /// Adds one step as a new last line.
  void append(const LogLine& record);
  /// Replaces the text from one place to another (places outside the text are
  /// moved to its nearest end) by `text`, whose '\n' break lines. Answers the
  /// place right after the inserted text.
  TextPosition replace(TextPosition from, TextPosition to, const QString& text);
  /// Whether replace() changed the lines since the last clear() or setText().
  bool edited() const { return !pieces_.empty(); }

  /// The text of one line, without line break. Precondition: line < size().
  QString text(std::size_t line) const;
  qsizetype length(std::size_t line) const { return text(line).size(); }

  /// The text from one place to another, lines joined by '\n' as UTF-8; places
  /// outside the text are moved to its nearest end.
  QByteArray utf8(TextPosition from, TextPosition to) const;
  QByteArray utf8() const { return utf8({}, end()); }
  /// The whole text, lines joined by '\n'.
  QString plainText() const;
  /// The place after the last character.
  TextPosition end() const;
  /// The place moved to the nearest place within the text.
  TextPosition clamped(TextPosition position) const;

  /// The steps as appended since the last clear(), whatever the edits, in
  /// blocks one after the other; valid as long as this object is.
  std::vector<std::span<const LogLine>> records() const;

  /// A line at least as wide as the widest step line: each number field as
  /// written for the largest magnitude of that field, with a minus sign if any
  /// value of it is negative. Empty when there is no step line. The plain text
  /// lines are measured separately (textLines()), and so are edited lines.
  QString widestRecordLine() const;
  const std::vector<QString>& textLines() const { return *texts_; }

 private:
  using Chunk = std::vector<LogLine>;
  // Running extremes of one number field.
  struct FieldExtremes {
    double largestFinite = 0;         // magnitude
    double largestBelowExponent = 0;  // magnitude, of those written without exponent
    bool negative = false;
    bool nan = false;
    bool infinite = false;
    void add(double value);
    double widest(const std::string& separator) const;
  };
  // A stretch of the lines: the lines [begin, end) as set and appended, or
  // lines of the user's.
  struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::shared_ptr<const std::vector<QString>> texts;
    std::size_t size() const { return texts ? texts->size() : end - begin; }
  };
  const LogLine& record(std::size_t index) const;
  std::size_t sourceSize() const { return texts_->size() + records_; }
  QString sourceText(std::size_t line) const;
  void appendUtf8(std::size_t line, QByteArray& out) const;
  std::size_t pieceAt(std::size_t line) const;
  std::size_t splitAt(std::size_t line);
  void replaceLines(std::size_t begin, std::size_t end, std::vector<QString> lines);
  void countPieces();

  QString separator_;
  std::string separatorUtf8_;
  std::shared_ptr<const std::vector<QString>> texts_;
  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::size_t records_ = 0;
  std::vector<Piece> pieces_;        // empty while nothing is edited
  std::vector<std::size_t> starts_;  // the first line of each piece

  bool anyLong_ = false;
  std::int32_t smallestN_ = 0, largestN_ = 0, smallestK_ = 0, largestK_ = 0;
  FieldExtremes fields_[7];  // YBegin, YEnd, WTerm, DTerm, XValue, YValue, asom
};

#endif
