#include "fit/chi_square.h"

#include <cmath>

namespace {

// The regularised upper incomplete gamma function Q(a, x): below x = a + 1 by
// the series of P (which converges fast there), above it by the continued
// fraction of Q (Lentz's method), each to a relative 1e-15.
double upperGamma(double a, double x) {
  if (x <= 0) return 1;
  const double logPrefix = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a;
    double sum = term;
    for (int n = 1; n < 1000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
    }
    return 1 - sum * std::exp(logPrefix);
  }
  constexpr double tiny = 1e-300;
  double b = x + 1 - a;
  double c = 1 / tiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::exp(logPrefix) * h;
}

}  // namespace

double chiSquareUpperTail(double x, int df) { return upperGamma(df / 2.0, x / 2); }
