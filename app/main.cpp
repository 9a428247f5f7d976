#include <QApplication>

#include "ui/main_window.h"

int main(int, char* argv[]) {
  // The program takes no arguments, not even the toolkit's own options.
  int argc = 1;
  QApplication application(argc, argv);
  TForm1 window;
  window.showMaximized();
  return application.exec();
}
