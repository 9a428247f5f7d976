/*
 * Checks the words of the model's help page and of the About text, and the dialog that shows the
 * help page. Both texts are HTML and go through plain, so the tests compare what a reader sees and
 * not the markup. The dialog's browser is held against the same conversion, which ties the window
 * to the page tested before it.
 */
#include "ui/model_help.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>

#include <qcustomplot.h>

#include "app/command_line.h"
#include "qt_print.h"

namespace {

// Converts with QTextDocument, as QTextBrowser does. Table cells come out on lines of their own,
// hence the line breaks in the expected rows.
QString plain(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  return document.toPlainText();
}

TEST(ModelHelp, NamesEachParameterWithItsRuleAndTheThreeFormulas) {
  const QString page = plain(modelHelpHtml());
  for (const char* row : {"A\nthe accumulated work time at which a reaction completes\ngreater than 0",
                          "a1\nthe slope at which inhibition rises during a work step\ngreater than 0",
                          "a0\nthe slope at which inhibition falls during a rest step\ngreater than 0",
                          "c1\nthe rate of the exponentially distributed work-step durations\ngreater than 0",
                          "c0\nwith a0, sets the exponent a0/c0", "y0\nthe inhibition at the start of the first "
                                                                   "reaction of a series\n0 or greater"})
    EXPECT_TRUE(page.contains(row)) << row;
  // Plain text drops raised and lowered type, so a power is written straight after its base: q to
  // the power N−1 reads qN−1.
  for (const char* formula :
       {"MeanRT = (a1/a0)\u00b7A + A", "MeanPlusSD = MeanRT + \u221a( 2 \u00b7 (1 \u2212 q) \u00b7 h / a02 )",
        "ExpectedRT(N) = qN\u22121 \u00b7 (1 \u2212 q) \u00b7 (y0 \u2212 (a1/c1)\u00b7g) / a0 + (a1/a0 + 1)\u00b7A",
        "g = c0/a0 + 1, r = c1/g and q = e\u2212r\u00b7A"})
    EXPECT_TRUE(page.contains(QString::fromUtf8(formula))) << formula << "\n" << page.toStdString();
}

TEST(ModelHelp, AboutGivesTheVersionsAndTheLicence) {
  const QString about = plain(aboutHtml());
  EXPECT_TRUE(about.contains("rtsim " + programVersion()));
  // qVersion() gives the version of the Qt library loaded at run time, not the one compiled
  // against.
  EXPECT_TRUE(about.contains(QString("Qt ") + qVersion()));
  EXPECT_TRUE(about.contains("QCustomPlot " QCUSTOMPLOT_VERSION_STR));
  EXPECT_TRUE(about.contains("GNU General Public License, version 3 or later"));
}

TEST(ModelHelp, OpensOneWindowBesideTheMainOne) {
  QWidget main;
  main.show();
  // Called twice on purpose: the second call must reuse the dialog, so a search among the main
  // window's children finds just one.
  showModelHelp(&main);
  showModelHelp(&main);
  const QList<QDialog*> windows = main.findChildren<QDialog*>("ModelHelp");
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_FALSE(windows[0]->isModal()) << "the main window stays usable";
  EXPECT_EQ(windows[0]->windowTitle(), "The Model");
  EXPECT_EQ(windows[0]->findChild<QTextBrowser*>()->toPlainText(), plain(modelHelpHtml()));
}

}  // namespace
