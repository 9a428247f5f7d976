/*
 * Checks that windows and their buttons stay inside a small screen area, and how numbers are
 * written for the current locale. SmallScreen replaces the available area for the length of a
 * test. expectWithin then measures a window after fitToScreen, showModelHelp or show has sized it.
 */
#include "ui/screen_fit.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "qt_print.h"
#include "ui/model_help.h"
#include "ui/screen_number.h"
#include "ui/seed_dialog.h"

namespace {

// A screen of 1280 x 1024 at scale 2, less a panel: what a window may take.
const QRect kSmallArea(0, 0, 640, 480);

class SmallScreen : public ::testing::Test {
 protected:
  SmallScreen() { setAvailableAreaForTests(kSmallArea); }
  ~SmallScreen() override { setAvailableAreaForTests(QRect()); }

  // The window within the area, and every button of it within the window.
  static void expectWithin(QWidget* window) {
    EXPECT_LE(window->width(), kSmallArea.width()) << window->objectName().toStdString();
    EXPECT_LE(window->height(), kSmallArea.height()) << window->objectName().toStdString();
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      // A button may sit in a nested widget, so its corner is mapped to the window's coordinates
      // first.
      const QRect place(button->mapTo(window, QPoint(0, 0)), button->size());
      EXPECT_TRUE(window->rect().contains(place)) << button->text().toStdString() << " outside " << window->objectName().toStdString();
    }
  }
};

TEST_F(SmallScreen, AWindowWantingMoreIsShrunkToTheArea) {
  QWidget window;
  fitToScreen(&window, QSize(2208, 1520));
  expectWithin(&window);
  QWidget small;
  fitToScreen(&small, QSize(300, 200));
  EXPECT_EQ(small.size(), QSize(300, 200)) << "a window that fits keeps the size asked for";
}

TEST_F(SmallScreen, TheModelHelpAndTheSeedDialogFit) {
  QWidget main;
  showModelHelp(&main);
  // The help is looked up by object name among main's children, so main has to outlive these
  // checks.
  auto* help = main.findChild<QDialog*>("ModelHelp");
  ASSERT_NE(help, nullptr);
  expectWithin(help);
  help->close();

  SeedDialog seed(5);
  seed.show();
  expectWithin(&seed);
}

TEST(ScreenNumber, FollowsTheLocalesDecimalSeparatorWithoutGroups) {
  // The default locale is shared by the whole process, so it is set back to C below; otherwise
  // later tests would see commas.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(screenNumber(7.5), "7,5");
  EXPECT_EQ(screenNumber(12345.25), "12345,25");
  EXPECT_EQ(screenNumber(0.29812, 3), "0,298");
  // Given as text, the digits stay as they are and just the point changes.
  EXPECT_EQ(screenNumber(std::string_view("4.94065646e-324")), "4,94065646e-324");
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(screenNumber(7.5), "7.5");
  EXPECT_EQ(screenNumber(std::string_view("10.270747")), "10.270747");
}

}  // namespace
