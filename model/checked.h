#ifndef RTSIM_MODEL_CHECKED_H
#define RTSIM_MODEL_CHECKED_H

#include <stdexcept>
#include <string>

/// Model arithmetic: every formula is evaluated in the 80-bit extended format
/// (`Ext`) and each named result is rounded to a double by `store`. The
/// operations that can fail raise `ArithmeticError` with the program's texts.
namespace checked {

using Ext = long double;

inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";
inline constexpr const char* kOverflow = "Floating point overflow";

/// An arithmetic error of the model; what() is the text shown to the user.
class ArithmeticError : public std::runtime_error {
 public:
  explicit ArithmeticError(const char* text) : std::runtime_error(text) {}
};

/// Rounds an extended result to a double. Raises the overflow error for a
/// value beyond the double range (or an infinite one) and the invalid-operation
/// error for NaN; a value too small for a double becomes 0 or a denormal.
double store(Ext x);

/// a / b. 0/0 is an invalid operation, any other x/0 a division by zero.
Ext divide(Ext a, Ext b);

/// Natural logarithm: ln 0 is a division by zero, ln of a negative number invalid.
Ext ln(Ext x);

/// e^x; a result beyond the extended range overflows.
Ext exp(Ext x);

/// Square root; of a negative number it is invalid.
Ext sqrt(Ext x);

/// base raised to a real exponent, with 0^0 = 1, 0^e = 0 for e > 0, 0^e a
/// division by zero for e < 0, and a negative base invalid unless e is whole.
Ext power(Ext base, Ext exponent);

}  // namespace checked

#endif
