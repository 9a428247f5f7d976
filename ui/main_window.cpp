#include "ui/main_window.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent) { setObjectName("Form1"); setWindowTitle("Form1"); }
