#ifndef RTSIM_UI_MAIN_WINDOW_H
#define RTSIM_UI_MAIN_WINDOW_H

#include <QWidget>

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
};

#endif
