#include "ui/atomic_save.h"

#include <QDir>
#include <QSaveFile>

QString saveFailedMessage(const QString& path, const QString& reason) {
  return "Could not save " + QDir::toNativeSeparators(path) + ": " + reason;
}

void saveAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // A write that the system cuts short (a disk that fills up) returns fewer
  // bytes without an error; only the next write, which gets nothing done,
  // fails with the system's reason. QSaveFile keeps that error, and commit()
  // then leaves the existing file alone. Unbuffered, every write reaches the
  // system here: a buffered one would be cut short unseen when commit()
  // flushes it, and the file replaced by the part that fitted.
  if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    qint64 done = 0;
    while (done < bytes.size()) {
      const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
      if (written <= 0) break;
      done += written;
    }
    if (done == bytes.size() && file.commit()) return;
  }
  throw SaveFailed(saveFailedMessage(path, file.errorString()).toStdString());
}
