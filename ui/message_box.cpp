/*
 * Gives a box the program's title and its only button, then blocks until it is dismissed.
 */
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ui/main_window.h"

void execMessageBox(QMessageBox& box, const std::function<void(QMessageBox& box)>& answerer) {
  box.setWindowTitle(applicationTitle(QCoreApplication::applicationFilePath()));
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  // The zero timer fires inside exec()'s event loop, once the box is up.
  if (answerer) QTimer::singleShot(0, &box, [&answerer, &box] { answerer(box); });
  box.exec();
}
