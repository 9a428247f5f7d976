#ifndef RTSIM_UI_MODEL_HELP_H
#define RTSIM_UI_MODEL_HELP_H

#include <QString>

class QWidget;

/// The page "The Model": the six parameters with what each does and its rule,
/// the process in a few sentences, and the formulas of MeanRT, MeanPlusSD and
/// ExpectedRT(N), as rich text.
QString modelHelpHtml();

/// The text of "About rtsim": the version, the Qt and QCustomPlot versions and
/// the licence, as rich text.
QString aboutHtml();

/// Shows "The Model" in a window of its own beside `parent`, which stays
/// usable; a second call brings the same window to the front.
void showModelHelp(QWidget* parent);

/// Shows "About rtsim" as a modal box over `parent`.
void showAbout(QWidget* parent);

#endif
