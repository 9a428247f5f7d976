#ifndef RTSIM_UI_SCREEN_NUMBER_H
#define RTSIM_UI_SCREEN_NUMBER_H

#include <QString>

#include <string_view>

/// Numbers on screen follow the user's locale, as the main window's boxes and
/// log do: its decimal separator, no group separator. Files keep a point.

/// `x` with up to `significant` significant digits ('g' notation).
QString screenNumber(double x, int significant = 15);

/// A number written for a file (a point, digits, an exponent: rtsim-batch's
/// text) with the locale's decimal separator in place of the point.
QString screenNumber(std::string_view fileText);

#endif
