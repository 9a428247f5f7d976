/*
 * Gathers count, mean and sum of squared deviations in one pass, so that separately gathered parts
 * can be merged without keeping their values.
 */
#include "batch/moments.h"

#include <cmath>
#include <limits>

void Moments::add(double x) {
  ++count;
  const double delta = x - mean;
  mean += delta / static_cast<double>(count);
  // One factor uses the old mean, the other the new: adding 4 after 2 gives 2 * 1 = 2.
  squaredDeviations += delta * (x - mean);
}

void Moments::merge(const Moments& other) {
  if (other.count == 0) return;
  if (count == 0) {
    *this = other;
    return;
  }
  const double n = static_cast<double>(count);
  const double m = static_cast<double>(other.count);
  const double total = n + m;
  const double delta = other.mean - mean;
  mean += delta * (m / total);
  squaredDeviations += other.squaredDeviations + delta * delta * (n * m / total);
  count += other.count;
}

double Moments::standardDeviation() const {
  if (count < 2) return std::numeric_limits<double>::quiet_NaN();
  return std::sqrt(squaredDeviations / static_cast<double>(count - 1));
}
