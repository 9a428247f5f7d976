/*
 * Drives the save dialog as a user would and checks the path that comes back. Each test first
 * leaves an answer with answerWith(), then calls chooseSaveFile(), which runs that answer on the
 * open dialog. What the dialog showed is copied into the fixture during the answer, because the
 * checks come after the call has returned.
 */
#include "ui/file_chooser.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include "qt_print.h"

namespace {

TEST(FilterExtension, IsTheFirstPatternsExtension) {
  EXPECT_EQ(filterExtension("CSV files (*.csv)"), "csv");
  EXPECT_EQ(filterExtension("Images (*.png *.svg)"), "png");
  EXPECT_EQ(filterExtension("All files (*)"), "");
}

class Chooser : public ::testing::Test {
 protected:
  // Types `name` into the dialog, selects `filter` and accepts, or cancels
  // when `name` is empty; remembers what the dialog showed.
  void answerWith(const QString& name, const QString& filter = QString()) {
    // `name` and `filter` are captured by value, as the answer runs after answerWith() has
    // returned.
    chooser.setAnswerer([this, name, filter](QFileDialog& dialog) {
      shownFolder = dialog.directory().absolutePath();
      shownExtra = dialog.findChild<QComboBox*>("Extra") != nullptr;
      if (name.isEmpty()) return dialog.reject();
      if (!filter.isEmpty()) {
        // As a person does: down the list of file types to the filter.
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        while (types->currentText() != filter) QTest::keyClick(types, Qt::Key_Down);
      }
      dialog.selectFile(name);
      // accept() is protected in QFileDialog but public in QDialog; the virtual call still runs
      // the file dialog's own version.
      static_cast<QDialog&>(dialog).accept();
    });
  }

  FileChooser chooser;
  QTemporaryDir folder;
  QString shownFolder;
  bool shownExtra = false;
};

TEST_F(Chooser, StartsAtHomeThenRemembersTheFolderOfTheLastChoice) {
  answerWith(folder.filePath("times.csv"));
  EXPECT_EQ(chooser.chooseSaveFile(nullptr, "Save", "x.csv", {"CSV files (*.csv)"}), folder.filePath("times.csv"));
  EXPECT_EQ(shownFolder, QDir::home().absolutePath());
  EXPECT_EQ(chooser.folder(), folder.path());
  // A bare name this time: it has to land in the folder remembered from the first choice.
  answerWith("second.csv");
  EXPECT_EQ(chooser.chooseSaveFile(nullptr, "Save", "x.csv", {"CSV files (*.csv)"}), folder.filePath("second.csv"));
  EXPECT_EQ(shownFolder, folder.path());
}

TEST_F(Chooser, ANameWithoutExtensionGetsTheSelectedFiltersOne) {
  const QStringList filters{"PNG image (*.png)", "PDF document (*.pdf)", "SVG drawing (*.svg)"};
  QString selected;
  answerWith(folder.filePath("charts"), filters[2]);
  EXPECT_EQ(chooser.chooseSaveFile(nullptr, "Export", "charts.png", filters, nullptr, &selected),
            folder.filePath("charts.svg"));
  EXPECT_EQ(selected, filters[2]);
  // No filter is picked here, so the first one decides, not the SVG filter of the previous call.
  answerWith(folder.filePath("charts"));
  EXPECT_EQ(chooser.chooseSaveFile(nullptr, "Export", "charts.png", filters), folder.filePath("charts.png"));
}

TEST_F(Chooser, CancelGivesNothingAndTheExtraWidgetStaysTheCallers) {
  QComboBox extra;
  extra.setObjectName("Extra");
  answerWith("");
  EXPECT_EQ(chooser.chooseSaveFile(nullptr, "Export", "charts.png", {"PNG image (*.png)"}, &extra), "");
  EXPECT_TRUE(shownExtra);
  // `extra` lives on the stack, so a dialog that kept it as a child would delete it a second time.
  EXPECT_EQ(extra.parent(), nullptr);
  EXPECT_EQ(chooser.folder(), QDir::homePath()) << "a cancel changes no folder";
}

}  // namespace
