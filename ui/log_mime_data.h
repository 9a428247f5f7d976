#ifndef RTSIM_UI_LOG_MIME_DATA_H
#define RTSIM_UI_LOG_MIME_DATA_H

#include <QMimeData>

#include <optional>

#include "ui/log_lines.h"

/// Whether `data` holds text to paste. A clipboard may hold nothing at all
/// (no data), or only what is not text (a picture).
bool hasTextToPaste(const QMimeData* data);

/// Text from elsewhere as lines of the log: its line ends, of whatever
/// system, become '\n'.
QString asLogText(QString text);

/// Clipboard data of a stretch of log lines, offered as plain text only. The
/// text is made once, when a program first asks for it, not when the lines
/// are copied; the lines are kept as they were at the copy.
class LogMimeData : public QMimeData {
  Q_OBJECT

 public:
  LogMimeData(LogLines lines, TextPosition from, TextPosition to);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType preferredType) const override;

 private:
  const QByteArray& utf8Text() const;

  mutable LogLines lines_;
  TextPosition from_;
  TextPosition to_;
  mutable std::optional<QByteArray> text_;  // UTF-8, once asked for
};

#endif
