/*
 * Offers a stretch of log lines as plain text and brings pasted text to the log's line ends.
 * Requests arrive at retrieveData, which takes the bytes from utf8Text and its cache.
 */
#include "ui/log_mime_data.h"

namespace {
const QString kPlainText = QStringLiteral("text/plain");
}

LogMimeData::LogMimeData(LogLines lines, TextPosition from, TextPosition to)
    : lines_(std::move(lines)), from_(from), to_(to) {}

QStringList LogMimeData::formats() const { return {kPlainText}; }

bool LogMimeData::hasFormat(const QString& mimeType) const { return mimeType == kPlainText; }

const QByteArray& LogMimeData::utf8Text() const {
  if (!text_) {
    text_ = lines_.utf8(from_, to_);
    // The records are no longer needed once their text is made.
    lines_ = LogLines();
  }
  return *text_;
}

QVariant LogMimeData::retrieveData(const QString& mimeType, QMetaType preferredType) const {
  if (mimeType != kPlainText) return {};
  // A request for bytes gets the UTF-8 as cached; other types start from a decoded QString.
  if (preferredType.id() == QMetaType::QByteArray) return utf8Text();
  return QString::fromUtf8(utf8Text());
}

bool hasTextToPaste(const QMimeData* data) { return data && data->hasText() && !data->text().isEmpty(); }

QString asLogText(QString text) {
  // Pairs go first: otherwise the loop would turn "a\r\nb" into "a\n\nb", with an empty line
  // between.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (QChar& c : text)
    if (c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
  return text;
}
