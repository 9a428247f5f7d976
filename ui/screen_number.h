#ifndef RTSIM_UI_SCREEN_NUMBER_H
#define RTSIM_UI_SCREEN_NUMBER_H

#include <QString>

#include <string_view>

class QLineEdit;

/// Numbers on screen follow the user's locale, as the main window's boxes and
/// log do: its decimal separator, no group separator. Files keep a point.

/// `x` with up to `significant` significant digits ('g' notation).
QString screenNumber(double x, int significant = 15);

/// A number written for a file (a point, digits, an exponent: rtsim-batch's
/// text) with the locale's decimal separator in place of the point.
QString screenNumber(std::string_view fileText);

/// Writes the number `text` into `box` with the cursor at its start: a box
/// too narrow for it shows how it begins, not its last digits.
void writeNumber(QLineEdit* box, const QString& text);

#endif
