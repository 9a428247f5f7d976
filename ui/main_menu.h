#ifndef RTSIM_UI_MAIN_MENU_H
#define RTSIM_UI_MAIN_MENU_H

class QAction;
class QMenu;
class QMenuBar;

/// The main window's menu bar: its four menus and their actions, with Qt's
/// standard shortcuts where Qt has one. The window connects the actions to
/// its handlers. Each action's object name is "action" followed by its member
/// name with a capital ("actionSaveReactionTimes").
///
/// Every menu title and action has a mnemonic, none shared within its menu;
/// the texts below are the captions shown.
///
/// Further simulation commands go into `simulation` with addSimulationAction,
/// which puts them after the commands already there and before "Seed…".
struct MainMenu {
  /// Fills `bar` with the menus File, Edit, Simulation and Help.
  explicit MainMenu(QMenuBar* bar);

  /// Inserts `action` into the Simulation menu before "Seed…" and its separator.
  void addSimulationAction(QAction* action);

  QMenu* file;
  QAction* saveReactionTimes;   ///< "Save Reaction Times…", Ctrl+S
  QAction* saveInhibitionPath;  ///< "Save Inhibition Path…", Ctrl+Shift+S
  QAction* saveLog;             ///< "Save Log…"
  QAction* exportCharts;        ///< "Export Charts…"
  QAction* quit;                ///< "Quit", Ctrl+Q

  QMenu* edit;
  QAction* copyReactionTimePlot;  ///< "Copy Reaction Time Plot"
  QAction* copyInhibitionPlot;    ///< "Copy Inhibition Plot"

  QMenu* simulation;
  QAction* startReaction;  ///< "Start Reaction Time", as the button
  QAction* newSeries;      ///< "Begin new RT series", as the button
  QAction* seed;           ///< "Seed…"

  QMenu* help;
  QAction* theModel;  ///< "The Model", F1
  QAction* about;     ///< "About rtsim"

 private:
  QAction* seedSeparator_;
};

#endif
