#include "engine/moments.h"

#include <cmath>
#include <limits>

// The mean of values a few units in their last place apart is not a double,
// nor, when they are large, near enough in extended precision; their
// deviations from the first value are small, and their mean is exact enough.
// In extended precision too: the difference of two doubles of opposite signs
// may pass the largest double, and so may the square of a difference from
// about 1e154 on.
void Moments::add(double x) {
  if (count == 0) shift = x;
  ++count;
  const long double deviation = static_cast<long double>(x) - shift;
  const long double delta = deviation - offset;
  offset += delta / static_cast<long double>(count);
  squaredDeviations += delta * (deviation - offset);
}

void Moments::merge(const Moments& other) {
  if (other.count == 0) return;
  if (count == 0) {
    *this = other;
    return;
  }
  const auto n = static_cast<long double>(count);
  const auto m = static_cast<long double>(other.count);
  const long double total = n + m;
  const long double delta = (static_cast<long double>(other.shift) - shift) + other.offset - offset;
  offset += delta * (m / total);
  squaredDeviations += other.squaredDeviations + delta * delta * (n * m / total);
  count += other.count;
}

double Moments::standardDeviation() const {
  if (count < 2) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(std::sqrt(squaredDeviations / static_cast<long double>(count - 1)));
}
