/*
 * Drives SeedDialog through its child widgets and checks that seed(), the OK button and the
 * problem label agree. The dialog is shown first because a child of a hidden window does not count
 * as visible. Input arrives as simulated key and mouse events.
 */
#include "ui/seed_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "qt_print.h"

namespace {

TEST(SeedDialog, ShowsTheSeedInUseAndTakesOnlyAValidNewOne) {
  SeedDialog dialog(20261214);
  dialog.show();
  auto* edit = dialog.findChild<QLineEdit*>("SeedEdit");
  auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(dialog.findChild<QLabel*>("SeedInUse")->text(), "20261214");
  EXPECT_EQ(edit->text(), "20261214");
  EXPECT_EQ(dialog.seed(), 20261214u);

  // 18446744073709551616 is 2^64, one past the range; the spaces around 43 are accepted.
  const std::pair<const char*, std::optional<std::uint64_t>> typed[] = {
      {"", std::nullopt}, {"-3", std::nullopt}, {"18446744073709551616", std::nullopt}, {"42", 42}, {" 43 ", 43}};
  for (const auto& [text, seed] : typed) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
    // Typing an empty text sends no key, so the selected old text has to be deleted.
    if (*text == '\0') QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(dialog.seed(), seed) << text;
    EXPECT_EQ(ok->isEnabled(), seed.has_value()) << text;
    // A disabled OK comes with the reason.
    EXPECT_EQ(dialog.findChild<QLabel*>("SeedProblem")->isVisible(), !seed.has_value()) << text;
  }
}

TEST(SeedDialog, FromClockFillsInANewSeed) {
  SeedDialog dialog(5);
  dialog.show();
  QTest::mouseClick(dialog.findChild<QPushButton*>("SeedFromClock"), Qt::LeftButton);
  ASSERT_TRUE(dialog.seed().has_value());
  EXPECT_NE(*dialog.seed(), 5u);
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open for OK";
}

}  // namespace
