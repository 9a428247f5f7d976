#include "cli/output_target.h"

#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

struct OutputTarget::File {
  explicit File(const std::string& path) : save(QString::fromStdString(path)), path(path) {}
  QSaveFile save;
  std::string path;
};

OutputTarget::OutputTarget(const std::optional<std::string>& path) {
  if (!path) return;
  file_ = std::make_unique<File>(*path);
  if (!file_->save.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    throw OutputRefused("cannot write " + *path + ": " + file_->save.errorString().toStdString());
  }
}

// An uncommitted QSaveFile removes its new file: the old one stays.
OutputTarget::~OutputTarget() = default;

void OutputTarget::commit(const std::string& text) {
  if (!file_) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
    }
    return;
  }
  // Unbuffered, so that a write cut short by a full disk fails here and
  // commit() leaves the old file in place.
  qint64 done = 0;
  const auto size = static_cast<qint64>(text.size());
  while (done < size) {
    const qint64 written = file_->save.write(text.data() + done, size - done);
    if (written <= 0) break;
    done += written;
  }
  if (done != size || !file_->save.commit()) {
    throw std::runtime_error("cannot write " + file_->path + ": " + file_->save.errorString().toStdString());
  }
}
