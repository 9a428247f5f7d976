#include "engine/student_t.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kZ975 = 1.959963984540054;  // the normal distribution's 0.975 quantile

// From here on the expansion below is exact to double precision, and the
// series of the exact form would get long.
constexpr std::uint64_t kExpansionFrom = 1000;

// P(|T| <= t) for integer degrees of freedom, by the finite series in
// theta = atan(t / sqrt(nu)) (Abramowitz and Stegun 26.7.3 and 26.7.4).
double centralProbability(double t, std::uint64_t nu) {
  const double theta = std::atan(t / std::sqrt(static_cast<double>(nu)));
  const double c2 = std::cos(theta) * std::cos(theta);
  double term = 1;
  double sum = 1;
  if (nu % 2 == 0) {
    for (std::uint64_t k = 2; k + 2 <= nu; k += 2) {
      term *= c2 * static_cast<double>(k - 1) / static_cast<double>(k);
      sum += term;
    }
    return std::sin(theta) * sum;
  }
  if (nu == 1) return 2 / std::numbers::pi * theta;
  for (std::uint64_t k = 3; k + 2 <= nu; k += 2) {
    term *= c2 * static_cast<double>(k - 1) / static_cast<double>(k);
    sum += term;
  }
  return 2 / std::numbers::pi * (theta + std::sin(theta) * std::cos(theta) * sum);
}

// The Cornish-Fisher expansion of the t quantile in powers of 1/nu around the
// normal quantile (Abramowitz and Stegun 26.7.5), to the fourth power.
double expansion(std::uint64_t degreesOfFreedom) {
  const double z = kZ975;
  const double z2 = z * z;
  const double g1 = z * (z2 + 1) / 4;
  const double g2 = z * ((5 * z2 + 16) * z2 + 3) / 96;
  const double g3 = z * (((3 * z2 + 19) * z2 + 17) * z2 - 15) / 384;
  const double g4 = z * ((((79 * z2 + 776) * z2 + 1482) * z2 - 1920) * z2 - 945) / 92160;
  const double v = 1 / static_cast<double>(degreesOfFreedom);
  return z + v * (g1 + v * (g2 + v * (g3 + v * g4)));
}

}  // namespace

double studentT975(std::uint64_t degreesOfFreedom) {
  if (degreesOfFreedom >= kExpansionFrom) return expansion(degreesOfFreedom);
  // The quantile lies between the normal one and that of one degree of
  // freedom (12.706...); the central probability rises with t.
  double low = kZ975;
  double high = 13;
  for (int i = 0; i < 100 && high - low > 1e-14 * high; ++i) {
    const double middle = (low + high) / 2;
    (centralProbability(middle, degreesOfFreedom) < 0.95 ? low : high) = middle;
  }
  return (low + high) / 2;
}
