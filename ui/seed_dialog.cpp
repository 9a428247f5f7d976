/*
 * Builds a dialog around one text box and turns that box's text into an optional 64-bit seed. The
 * text is the only state: seed() parses it afresh on each call, and the change handler uses the
 * same call to set the OK button and the problem line. The clock button writes into the box as
 * well, so its value goes through the same check as a typed one.
 */
#include "ui/seed_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/seed_text.h"
#include "model/random.h"
#include "ui/screen_fit.h"

SeedDialog::SeedDialog(std::uint64_t seedInUse, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit), buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
  setObjectName("SeedDialog");
  setWindowTitle("Seed");

  auto* inUse = new QLabel(QString::number(seedInUse));
  inUse->setObjectName("SeedInUse");
  inUse->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit_->setObjectName("SeedEdit");
  // Set before textChanged is connected, so the handler does not run for this text. The starting
  // state, OK enabled and the problem line hidden, has to suit a valid number by itself.
  edit_->setText(QString::number(seedInUse));
  edit_->selectAll();
  edit_->setAccessibleName("New seed");
  edit_->setToolTip("A whole number from 0 to 18446744073709551615. The same seed with the same parameters gives the "
                    "same series, here and in rtsim-batch --seed.");

  auto* explanation = new QLabel(
      "A new seed restarts the random draws and begins a new series, as if rtsim had been started with "
      "rtsim --seed N. Its first series is then series 1 of rtsim-batch --seed N.");
  explanation->setWordWrap(true);

  // Why OK is disabled, while it is.
  auto* problem = new QLabel("The seed must be a whole number from 0 to 18446744073709551615.");
  problem->setObjectName("SeedProblem");
  problem->setWordWrap(true);
  problem->setStyleSheet("color: #b00000");
  problem->hide();

  // ActionRole emits neither accepted nor rejected, so a click fills the box and leaves the dialog
  // open.
  QPushButton* fromClock = buttons_->addButton("From C&lock", QDialogButtonBox::ActionRole);
  // The platform may give the standard buttons no mnemonic.
  buttons_->button(QDialogButtonBox::Ok)->setText("&OK");
  buttons_->button(QDialogButtonBox::Cancel)->setText("&Cancel");
  fromClock->setObjectName("SeedFromClock");
  // An auto-default button takes over Enter while it has focus; without that, Enter stays with the
  // dialog's default button.
  fromClock->setAutoDefault(false);
  connect(fromClock, &QPushButton::clicked, this, [this] { edit_->setText(QString::number(clockSeed())); });

  auto* form = new QFormLayout;
  form->addRow("Seed in use:", inUse);
  form->addRow("&New seed:", edit_);
  // Installing the layout on the dialog makes it the parent of the widgets created above without
  // one, so Qt deletes them with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem);
  layout->addWidget(explanation);
  layout->addWidget(buttons_);

  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(edit_, &QLineEdit::textChanged, this, [this, problem] {
    const bool valid = seed().has_value();
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(valid);
    problem->setVisible(!valid);
  });
  fitToScreen(this, QSize(fontMetrics().averageCharWidth() * 60, sizeHint().height()));
}

// Trimming lets a pasted " 42 " be read as "42".
std::optional<std::uint64_t> SeedDialog::seed() const { return parseSeed(edit_->text().trimmed().toStdString()); }
