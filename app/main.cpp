#include <QApplication>
#include <QIcon>

#include <cstdio>

#include "app/command_line.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  // The arguments are read before the toolkit starts, so that help, version
  // and argument errors need no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const WindowCommandLine commandLine = parseWindowCommandLine(arguments);
  if (commandLine.action != WindowCommandLine::Action::Run) {
    const QByteArray text = commandLine.text.toLocal8Bit();
    std::fputs(text.constData(), commandLine.action == WindowCommandLine::Action::Fail ? stderr : stdout);
    return commandLine.exitStatus();
  }

  // The toolkit is given no arguments: its own options are not taken either.
  int toolkitArgc = 1;
  QApplication application(toolkitArgc, argv);
  QApplication::setApplicationVersion(programVersion());
  QApplication::setDesktopFileName("rtsim");
  QApplication::setWindowIcon(QIcon(":/rtsim.svg"));
  TForm1 window(nullptr, commandLine.seed.value_or(clockSeed()));
  window.showMaximized();
  return application.exec();
}
