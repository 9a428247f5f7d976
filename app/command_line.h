#ifndef RTSIM_APP_COMMAND_LINE_H
#define RTSIM_APP_COMMAND_LINE_H

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

/// What the window program was asked to do on its command line.
struct WindowCommandLine {
  enum class Action {
    Run,      ///< open the window
    Help,     ///< print `text` (the usage) on standard output, exit 0
    Version,  ///< print `text` (the version line) on standard output, exit 0
    Fail,     ///< print `text` (why, and where to find help) on standard error, exit 2
  };
  Action action = Action::Run;
  std::optional<std::uint64_t> seed;  ///< none: the window takes one from the clock
  QString text;

  int exitStatus() const { return action == Action::Fail ? 2 : 0; }
};

/// Reads the program's arguments (the first is the program itself). The only
/// ones taken are "--seed N" (or "--seed=N"; a later one wins), "-h"/"--help"
/// and "-v"/"--version"; any other argument, the toolkit's own options among
/// them, fails. Needs no application object, so help and version work
/// without a display.
WindowCommandLine parseWindowCommandLine(const QStringList& arguments);

/// The program's version, "1.0.0".
QString programVersion();

#endif
