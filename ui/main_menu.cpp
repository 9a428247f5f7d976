/*
 * Builds the menu bar in a single pass of the constructor, through small helpers that create each
 * item and give it its object name. The bar owns the menus and the menus own their actions, so the
 * struct's pointers are good only while the bar lives. The separator before the seed command is
 * kept as the mark at which later simulation commands are inserted.
 */
#include "ui/main_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction* addAction(QMenu* menu, const char* objectName, const QString& text,
                   const QKeySequence& shortcut = QKeySequence()) {
  QAction* action = menu->addAction(text);
  action->setObjectName(objectName);
  // The default, an empty sequence, leaves the action without a shortcut.
  action->setShortcut(shortcut);
  return action;
}

// Qt's standard key where the platform has one, else the usual one.
QKeySequence standardOr(QKeySequence::StandardKey key, const QKeySequence& usual) {
  // The list has the platform's primary key first; when it is empty, `usual` steps in, so Quit
  // then gets Ctrl+Q.
  const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
  return keys.isEmpty() ? usual : keys.constFirst();
}

QMenu* addMenu(QMenuBar* bar, const char* objectName, const QString& title) {
  QMenu* menu = bar->addMenu(title);
  menu->setObjectName(objectName);
  return menu;
}

}  // namespace

MainMenu::MainMenu(QMenuBar* bar) {
  file = addMenu(bar, "menuFile", "&File");
  saveReactionTimes = addAction(file, "actionSaveReactionTimes", "Save &Reaction Times\u2026",
                                standardOr(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
  // Qt's Save As is Ctrl+Shift+S on Linux but has no key on some desktops.
  saveInhibitionPath = addAction(file, "actionSaveInhibitionPath", "Save &Inhibition Path\u2026",
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  saveLog = addAction(file, "actionSaveLog", "Save &Log\u2026");
  file->addSeparator();
  exportCharts = addAction(file, "actionExportCharts", "&Export Charts\u2026");
  file->addSeparator();
  quit = addAction(file, "actionQuit", "&Quit", standardOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
  // On macOS the role lets Qt move the item to the application menu.
  quit->setMenuRole(QAction::QuitRole);

  // No Ctrl+C here: it stays the text copy of the boxes and the log.
  edit = addMenu(bar, "menuEdit", "&Edit");
  copyReactionTimePlot = addAction(edit, "actionCopyReactionTimePlot", "Copy &Reaction Time Plot");
  copyInhibitionPlot = addAction(edit, "actionCopyInhibitionPlot", "Copy &Inhibition Plot");

  simulation = addMenu(bar, "menuSimulation", "&Simulation");
  startReaction = addAction(simulation, "actionStartReaction", "&Start Reaction Time");
  newSeries = addAction(simulation, "actionNewSeries", "&Begin new RT series");
  seedSeparator_ = simulation->addSeparator();
  // The mnemonic is E because "Start Reaction Time" already has S in this menu.
  seed = addAction(simulation, "actionSeed", "S&eed\u2026");

  help = addMenu(bar, "menuHelp", "&Help");
  theModel = addAction(help, "actionTheModel", "The &Model", standardOr(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1)));
  help->addSeparator();
  about = addAction(help, "actionAbout", "&About rtsim");
  about->setMenuRole(QAction::AboutRole);
}

// Each action lands directly before the separator, so calls keep their order: adding X, then Y
// gives X, Y, separator, seed. The menu does not take ownership; the caller's action must have its
// own parent.
void MainMenu::addSimulationAction(QAction* action) { simulation->insertAction(seedSeparator_, action); }
