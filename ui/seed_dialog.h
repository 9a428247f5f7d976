#ifndef RTSIM_UI_SEED_DIALOG_H
#define RTSIM_UI_SEED_DIALOG_H

#include <QDialog>

#include <cstdint>
#include <optional>

class QDialogButtonBox;
class QLineEdit;

/// "Seed": shows the seed in use and takes a new one, typed or taken from the
/// clock. OK is enabled only while the box holds a seed; otherwise a line
/// under the box says what a seed is.
class SeedDialog : public QDialog {
  Q_OBJECT

 public:
  SeedDialog(std::uint64_t seedInUse, QWidget* parent = nullptr);

  /// The seed in the box, or nothing while its text is none.
  std::optional<std::uint64_t> seed() const;

 private:
  QLineEdit* edit_;
  QDialogButtonBox* buttons_;
};

#endif
