/*
 * Turns numbers into text for display, using the default locale's decimal separator.
 */
#include "ui/screen_number.h"

#include <QLineEdit>
#include <QLocale>

QString screenNumber(double x, int significant) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(x, 'g', significant);
}

QString screenNumber(std::string_view fileText) {
  QString text = QString::fromLatin1(fileText.data(), static_cast<qsizetype>(fileText.size()));
  // Digits are kept, not reparsed: with a decimal comma, 2.50e-3 becomes 2,50e-3.
  return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

void writeNumber(QLineEdit* box, const QString& text) {
  box->setText(text);
  box->setCursorPosition(0);
}
