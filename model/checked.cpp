#include "model/checked.h"

#include <cfloat>
#include <cmath>

namespace checked {

namespace {

// Results are checked, not the operands: an infinite or NaN result from finite
// operands is where the error arises.
Ext finite(Ext result) {
  if (std::isnan(result)) throw ArithmeticError(kInvalidOperation);
  if (std::isinf(result)) throw ArithmeticError(kOverflow);
  return result;
}

}  // namespace

double store(Ext x) {
  finite(x);
  // The conversion itself may round a value just above DBL_MAX up to infinity.
  const double d = static_cast<double>(x);
  if (std::isinf(d)) throw ArithmeticError(kOverflow);
  return d;
}

Ext divide(Ext a, Ext b) {
  if (b == 0) throw ArithmeticError(a == 0 || std::isnan(a) ? kInvalidOperation : kDivisionByZero);
  return finite(a / b);
}

Ext ln(Ext x) {
  if (x == 0) throw ArithmeticError(kDivisionByZero);
  if (x < 0 || std::isnan(x)) throw ArithmeticError(kInvalidOperation);
  return finite(std::log(x));
}

Ext exp(Ext x) { return finite(std::exp(x)); }

Ext sqrt(Ext x) {
  if (x < 0 || std::isnan(x)) throw ArithmeticError(kInvalidOperation);
  return finite(std::sqrt(x));
}

Ext power(Ext base, Ext exponent) {
  if (exponent == 0) return 1;
  if (base == 0) {
    if (exponent < 0) throw ArithmeticError(kDivisionByZero);
    return 0;
  }
  if (base < 0 && exponent != std::trunc(exponent)) throw ArithmeticError(kInvalidOperation);
  return finite(std::pow(base, exponent));
}

}  // namespace checked
