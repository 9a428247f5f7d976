#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    std::FILE* out = commandLine.action == WindowCommandLine::Action::Fail ? stderr : stdout;
    // Help that cannot be written (a full disk, a closed output) is a failure too.
    if (std::fputs(text.constData(), out) < 0 || std::fflush(out) != 0) {
      if (out == stdout) std::fprintf(stderr, "rtsim: cannot write the output: %s\n", std::strerror(errno));
      return 1;
    }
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
