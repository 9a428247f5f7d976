#ifndef RTSIM_UI_FILE_CHOOSER_H
#define RTSIM_UI_FILE_CHOOSER_H

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

/// Asks for the names of files to save, each time in the folder of the file
/// chosen last (at first the user's home folder), for as long as it lives.
class FileChooser {
 public:
  /// Called with each dialog once it is shown, in place of a person.
  using Answerer = std::function<void(QFileDialog& dialog)>;
  void setAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }

  /// A file name chosen for saving, or an empty text when the user cancelled.
  /// `filters` are the dialog's filters ("CSV files (*.csv)"); a name typed
  /// without an extension gets the extension of the filter selected. When
  /// `selectedFilter` is given, it tells which filter that was. `extra`, when
  /// given, is shown at the foot of the dialog (in Qt's own dialog, as the
  /// desktop's has no place for it) and stays the caller's.
  QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& fileName, const QStringList& filters,
                         QWidget* extra = nullptr, QString* selectedFilter = nullptr);

  /// A file name chosen for opening, or an empty text when the user
  /// cancelled; the same folder as for saving.
  QString chooseOpenFile(QWidget* parent, const QString& caption, const QStringList& filters);

  /// The folder the next dialog opens in.
  QString folder() const;

 private:
  QString folder_;
  Answerer answerer_;
};

/// The extension a filter names first, without the period: "csv" for
/// "CSV files (*.csv)"; empty when it names none.
QString filterExtension(const QString& filter);

#endif
