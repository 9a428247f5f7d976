#include "ui/atomic_save.h"

#include <QDir>

QString saveFailedMessage(const QString& path, const QString& reason) {
  return "Could not save " + QDir::toNativeSeparators(path) + ": " + reason;
}

// A write that the system cuts short (a disk that fills up) returns fewer
// bytes without an error; only the next write, which gets nothing done, fails
// with the system's reason. QSaveFile keeps that error, and commit() then
// leaves the existing file alone. Unbuffered, every write reaches the system
// here: a buffered one would be cut short unseen when commit() flushes it (for
// a small file, commit() still returns true), and the file replaced by the
// part that fitted.
AtomicSave::AtomicSave(const QString& path) : path_(path), file_(path) {
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail();
}

void AtomicSave::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const qint64 written = file_.write(bytes.data() + done, static_cast<qint64>(bytes.size() - done));
    if (written <= 0) fail();
    done += static_cast<std::size_t>(written);
  }
}

void AtomicSave::commit() {
  if (!file_.commit()) fail();
}

void AtomicSave::cancel() { file_.cancelWriting(); }

void AtomicSave::fail() {
  const QString reason = file_.errorString();
  file_.cancelWriting();
  throw SaveFailed(saveFailedMessage(path_, reason).toStdString());
}

void saveAtomically(const QString& path, const QByteArray& bytes) {
  AtomicSave file(path);
  file.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  file.commit();
}
