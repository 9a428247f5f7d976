#ifndef RTSIM_UI_ATOMIC_SAVE_H
#define RTSIM_UI_ATOMIC_SAVE_H

#include <QByteArray>
#include <QString>

#include <stdexcept>

/// A file that could not be saved; what() is the message for the user, with
/// the file's path and the system's reason.
class SaveFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Writes `bytes` to `path` all at once: into a new file beside it, which
/// then takes the place of any file of that name. On any failure (no
/// permission, disk full, a folder that is gone) an existing file is left as
/// it was and SaveFailed is thrown: "Could not save /path/file.csv: No space
/// left on device".
void saveAtomically(const QString& path, const QByteArray& bytes);

/// The message of a failed save of `path` for `reason`.
QString saveFailedMessage(const QString& path, const QString& reason);

#endif
