/*
 * Converts between reaction times and inhibition: inhibitionPath runs through a series, carrying
 * each reaction's final inhibition into the next, and reactionTime inverts one step that had a
 * rest.
 */
#include "fit/inhibition_path.h"

#include <cmath>

InhibitionPath inhibitionPath(std::span<const double> times, const ModelParameters& parameters) {
  using Ext = long double;
  const Ext A = parameters.A;
  const Ext growth = Ext(parameters.a1) * A;
  InhibitionPath path;
  path.inhibition.reserve(times.size());
  path.restless.reserve(times.size());
  double previous = parameters.y0;
  for (const double time : times) {
    const bool restless = std::fabs(Ext(time) - A) <= kAtMinimumTolerance * A;
    if (!restless && time < A) {
      path.possible = false;
      break;
    }
    // A restless reaction adds a1·A as the simulation does, so that the
    // rounding of a time at A does not move the path.
    const double next = restless ? static_cast<double>(growth + previous)
                                 : static_cast<double>(previous + growth - parameters.a0 * (Ext(time) - A));
    path.inhibition.push_back(next);
    path.restless.push_back(restless);
    // The value is stored before this test, so a path stopped here still ends with the offending
    // inhibition, while one stopped by a time below A does not. The negated form also stops on
    // NaN.
    if (!(next > 0)) {
      path.possible = false;
      break;
    }
    previous = next;
  }
  return path;
}

// With A, a1 and a0 all 1, going from 0.5 to 1.3 takes 1 + (1 − 0.8)/1 = 1.2.
double reactionTime(const ModelParameters& parameters, double before, double after) {
  using Ext = long double;
  const Ext A = parameters.A;
  return static_cast<double>(A + (Ext(parameters.a1) * A - (Ext(after) - before)) / parameters.a0);
}
