#ifndef RTSIM_UI_ATOMIC_SAVE_H
#define RTSIM_UI_ATOMIC_SAVE_H

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <stdexcept>
#include <string_view>

/// A file that could not be saved; what() is the message for the user, with
/// the file's path and the system's reason.
class SaveFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A file written in pieces into a new file beside `path`, which takes the
/// place of any file of that name only on commit(). Every write reaches the
/// system at once and is checked: a write cut short (a disk that fills up)
/// throws, and an existing file is left as it was. Every file the program
/// writes goes through here.
class AtomicSave {
 public:
  /// Throws SaveFailed when the new file cannot be made.
  explicit AtomicSave(const QString& path);
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  /// Writes all of `bytes`, or throws SaveFailed.
  void write(std::string_view bytes);
  /// Puts the new file in place; throws SaveFailed when it cannot.
  void commit();
  /// Drops the new file (as does destruction without commit()).
  void cancel();

 private:
  [[noreturn]] void fail();

  QString path_;
  QSaveFile file_;
};

/// Writes `bytes` to `path` all at once through AtomicSave. On any failure
/// (no permission, disk full, a folder that is gone) an existing file is left
/// as it was and SaveFailed is thrown: "Could not save /path/file.csv: No space
/// left on device".
void saveAtomically(const QString& path, const QByteArray& bytes);

/// The message of a failed save of `path` for `reason`.
QString saveFailedMessage(const QString& path, const QString& reason);

#endif
