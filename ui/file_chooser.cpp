/*
 * Asks for a file to open or save and remembers its folder, so that the next dialog of either kind
 * starts there. Both methods set up a dialog, run it and return the chosen path, changing folder_
 * only once a file was accepted. An answerer, when set, is called from within the running dialog
 * and can answer it.
 */
#include "ui/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QRegularExpression>
#include <QTimer>

QString filterExtension(const QString& filter) {
  // Only the first match counts: "Images (*.png *.jpg)" gives "png", while "All files (*)" has no
  // period after the star and gives an empty text.
  static const QRegularExpression firstPattern(R"(\*\.([A-Za-z0-9]+))");
  return firstPattern.match(filter).captured(1);
}

QString FileChooser::folder() const { return folder_.isEmpty() ? QDir::homePath() : folder_; }

QString FileChooser::chooseOpenFile(QWidget* parent, const QString& caption, const QStringList& filters) {
  QFileDialog dialog(parent, caption, folder(), filters.join(";;"));
  dialog.setObjectName("OpenFileDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (answerer_) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // exec() below blocks, so the call is queued first and runs once the dialog's event loop
    // turns.
    QTimer::singleShot(0, &dialog, [this, &dialog] { answerer_(dialog); });
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  const QString path = dialog.selectedFiles().constFirst();
  folder_ = QFileInfo(path).absolutePath();
  return path;
}

QString FileChooser::chooseSaveFile(QWidget* parent, const QString& caption, const QString& fileName,
                                    const QStringList& filters, QWidget* extra, QString* selectedFilter) {
  QFileDialog dialog(parent, caption, QDir(folder()).filePath(fileName), filters.join(";;"));
  dialog.setObjectName("SaveFileDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Tests answer Qt's own dialog; the desktop's cannot be reached.
  if (extra || answerer_) dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto followFilter = [&dialog](const QString& filter) { dialog.setDefaultSuffix(filterExtension(filter)); };
  // filterSelected tells only of later changes, so the suffix of the filter shown first is set by
  // hand. With no filters, value(0) is empty and so is the suffix.
  followFilter(filters.value(0));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
  if (extra) {
    // Qt's own dialog lays itself out on a grid; the extra row goes below it.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      grid->addWidget(extra, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  if (answerer_) QTimer::singleShot(0, &dialog, [this, &dialog] { answerer_(dialog); });
  // Read before `extra` is detached, and kept for the return below.
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // The caller keeps its widget; the dialog would delete it with itself.
  if (extra) extra->setParent(nullptr);
  if (!chosen) return QString();
  const QString path = dialog.selectedFiles().constFirst();
  folder_ = QFileInfo(path).absolutePath();
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return path;
}
