/*
 * Builds the main menu on a bare menu bar and compares each menu's title, captions, separators and
 * shortcuts, in order, with an expected list. The comparison reads the actions into plain entries
 * first, so no window is needed.
 */
#include "ui/main_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include "qt_print.h"

namespace {

struct Entry {
  QString text;  // "" for a separator
  QKeySequence shortcut;
};

// A caption as shown: the '&' that marks its mnemonic is not.
QString shown(QString caption) {
  // The marked character is kept, so "&File" becomes "File" and a doubled "&&" becomes a single
  // "&".
  static const QRegularExpression marker("&(.)");
  return caption.replace(marker, "\\1");
}

// A separator becomes an empty caption, which is how the expected lists write it.
std::vector<Entry> entries(const QMenu* menu) {
  std::vector<Entry> result;
  for (const QAction* action : menu->actions())
    result.push_back({action->isSeparator() ? QString() : shown(action->text()), action->shortcut()});
  return result;
}

void expectMenu(const QMenu* menu, const QString& title, const std::vector<Entry>& expected) {
  EXPECT_EQ(shown(menu->title()), title);
  const std::vector<Entry> actual = entries(menu);
  // Stops this helper before the loop could index past the shorter list; the calling test goes on
  // with its next menu.
  ASSERT_EQ(actual.size(), expected.size()) << title.toStdString();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].text, expected[i].text) << title.toStdString();
    EXPECT_EQ(actual[i].shortcut, expected[i].shortcut) << expected[i].text.toStdString();
  }
}

TEST(MainMenu, HoldsTheFourMenusWithTheirCommandsAndShortcuts) {
  QMenuBar bar;
  MainMenu menu(&bar);
  const QList<QAction*> menus = bar.actions();
  ASSERT_EQ(menus.size(), 4);
  expectMenu(menu.file, "File",
             {{"Save Reaction Times\u2026", QKeySequence("Ctrl+S")},
              {"Save Inhibition Path\u2026", QKeySequence("Ctrl+Shift+S")},
              {"Save Log\u2026", {}},
              {"", {}},
              {"Export Charts\u2026", {}},
              {"", {}},
              {"Quit", QKeySequence("Ctrl+Q")}});
  expectMenu(menu.edit, "Edit", {{"Copy Reaction Time Plot", {}}, {"Copy Inhibition Plot", {}}});
  expectMenu(menu.simulation, "Simulation",
             {{"Start Reaction Time", {}}, {"Begin new RT series", {}}, {"", {}}, {"Seed\u2026", {}}});
  expectMenu(menu.help, "Help", {{"The Model", QKeySequence("F1")}, {"", {}}, {"About rtsim", {}}});
  // The same action must be found by its object name and through the member.
  EXPECT_EQ(bar.findChild<QAction*>("actionSaveInhibitionPath"), menu.saveInhibitionPath);
}

TEST(MainMenu, ASimulationCommandAddedLaterGoesBeforeTheSeed) {
  QMenuBar bar;
  MainMenu menu(&bar);
  QAction many("Run Many Series\u2026");
  // Lands at the end of the first group, ahead of the separator, not at the end of the menu.
  menu.addSimulationAction(&many);
  expectMenu(menu.simulation, "Simulation",
             {{"Start Reaction Time", {}},
              {"Begin new RT series", {}},
              {"Run Many Series\u2026", {}},
              {"", {}},
              {"Seed\u2026", {}}});
}

}  // namespace
