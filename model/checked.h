#ifndef RTSIM_MODEL_CHECKED_H
#define RTSIM_MODEL_CHECKED_H

#include <cmath>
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

/// Raises the arithmetic error with this text.
[[noreturn]] void raise(const char* text);

// Results are checked, not the operands: an infinite or NaN result from finite
// operands is where the error arises. Inline, so that the model's hot loops
// keep their extended values in registers.
inline Ext finite(Ext result) {
  if (std::isnan(result)) [[unlikely]]
    raise(kInvalidOperation);
  if (std::isinf(result)) [[unlikely]]
    raise(kOverflow);
  return result;
}

/// Rounds an extended result to a double. Raises the overflow error for a
/// value beyond the double range (or an infinite one) and the invalid-operation
/// error for NaN; a value too small for a double becomes 0 or a denormal.
inline double store(Ext x) {
  // One test on the double covers them all: a NaN stays NaN, and an infinite
  // value, a value beyond the double range and one that the conversion rounds
  // up past DBL_MAX all become infinite.
  const double d = static_cast<double>(x);
  if (!std::isfinite(d)) [[unlikely]]
    raise(std::isnan(x) ? kInvalidOperation : kOverflow);
  return d;
}

/// a / b. 0/0 is an invalid operation, any other x/0 a division by zero.
inline Ext divide(Ext a, Ext b) {
  if (b == 0) [[unlikely]]
    raise(a == 0 || std::isnan(a) ? kInvalidOperation : kDivisionByZero);
  return finite(a / b);
}

/// Natural logarithm: ln 0 is a division by zero, ln of a negative number invalid.
inline Ext ln(Ext x) {
  if (x == 0) [[unlikely]]
    raise(kDivisionByZero);
  if (x < 0 || std::isnan(x)) [[unlikely]]
    raise(kInvalidOperation);
  return finite(std::log(x));
}

/// e^x; a result beyond the extended range overflows.
inline Ext exp(Ext x) { return finite(std::exp(x)); }

/// Square root; of a negative number it is invalid.
inline Ext sqrt(Ext x) {
  if (x < 0 || std::isnan(x)) [[unlikely]]
    raise(kInvalidOperation);
  return finite(std::sqrt(x));
}

/// base raised to a real exponent, with 0^0 = 1, 0^e = 0 for e > 0, 0^e a
/// division by zero for e < 0, and a negative base invalid unless e is whole.
inline Ext power(Ext base, Ext exponent) {
  if (exponent == 0) return 1;
  if (base == 0) {
    if (exponent < 0) raise(kDivisionByZero);
    return 0;
  }
  if (base < 0 && exponent != std::trunc(exponent)) [[unlikely]]
    raise(kInvalidOperation);
  return finite(std::pow(base, exponent));
}

}  // namespace checked

#endif
