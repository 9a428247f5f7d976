#ifndef RTSIM_MODEL_NUMBER_TEXT_H
#define RTSIM_MODEL_NUMBER_TEXT_H

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

/// Text that is not a number; what() is "Ongeldige waarde: " and the text.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& text) : std::runtime_error("Ongeldige waarde: " + text) {}
};

/// Converts parameter text to an extended value, or nothing when the text is
/// not a number. Accepts leading and trailing spaces, an optional sign, digits
/// with either `decimalSeparator` or a point as separator (so "0.5" reads under
/// every locale), and an optional exponent: E or e, an optional sign and any
/// number of digits, none included ("1e" is 1). A lone separator reads as 0;
/// empty text, thousands separators and values beyond the extended range are
/// rejected; values too small for it read as 0.
std::optional<long double> parseDecimal(std::string_view text, std::string_view decimalSeparator);

#endif
