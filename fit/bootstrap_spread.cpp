/*
 * Reduces one quantity's replicate values to a standard error and interval, sorting its own
 * by-value copy so the caller's order survives.
 */
#include "fit/bootstrap_spread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "fit/statistics.h"

void addSpread(FitQuantity& quantity, std::vector<double> values) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (values.empty()) {
    quantity.se = quantity.lower = quantity.upper = kNaN;
    return;
  }
  const auto count = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / count;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  // One value would divide 0 by 0 here; 1, 2, 3 have mean 2 and squares 2, so se is sqrt(2 / 2) =
  // 1.
  quantity.se = values.size() > 1 ? std::sqrt(squares / (count - 1)) : kNaN;
  std::sort(values.begin(), values.end());
  quantity.lower = sortedQuantile(values, 0.025);
  quantity.upper = sortedQuantile(values, 0.975);
}
