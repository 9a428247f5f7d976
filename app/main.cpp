#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  TForm1 window;
  window.showMaximized();
  return application.exec();
}
