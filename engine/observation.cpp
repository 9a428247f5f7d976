/*
 * Turns a series' model reaction times into observed ones, adding a shift and normal noise or
 * replacing some by uniform contaminants. Settings go through checkObservation before use;
 * observeSeries then makes one SeriesObservation per series and passes it the times in order. Its
 * generator is seeded from the series' seed and index alone, so the same series gets the same
 * draws wherever it is run. Normal noise comes from a uniform draw through normalQuantile.
 */
#include "engine/observation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/batch_output.h"
#include "model/random.h"

namespace {

std::string named(const char* name, double value) {
  return std::string(name) + " = " + (std::isnan(value) ? std::string("nan") : plainNumber(value)) + ": ";
}

// The observation's stream of a series: derived from the series' own seed
// through another SplitMix64 output than any the model's generator uses.
std::uint64_t observationSeed(std::uint64_t seed, std::uint64_t index) {
  return seriesSeed(~seriesSeed(seed, index), 0x6f6273);
}

}  // namespace

void checkObservation(const Observation& observation) {
  if (!std::isfinite(observation.sigma) || observation.sigma < 0)
    throw std::invalid_argument(named("sigma", observation.sigma) +
                                "the noise's SD must be a finite number 0 or more");
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(observation.pc >= 0 && observation.pc < kMostContaminants))
    throw std::invalid_argument(named("pc", observation.pc) +
                                "the share of contaminants must be at least 0 and below 0.5");
  if (!std::isfinite(observation.t0) || observation.t0 < 0)
    throw std::invalid_argument(named("t0", observation.t0) +
                                "the non-decision time must be a finite number 0 or more");
}

double normalQuantile(double p) {
  // Acklam's rational approximation (relative error about 1e-9), then one
  // Halley step on erfc, which brings it to the double's precision.
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                 1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                 6.680131188771972e+01,  -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                 -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                 3.754408661907416e+00};
  // NaN fails the range test as well and comes back as NaN, like a p outside [0, 1].
  if (!(p > 0 && p < 1)) return p == 0 ? -INFINITY : p == 1 ? INFINITY : std::numeric_limits<double>::quiet_NaN();
  // Above the middle by symmetry: 1 − p is exact there, while erfc near 0
  // would lose the digits of the tail.
  if (p > 0.5) return -normalQuantile(1 - p);
  constexpr double kLow = 0.02425;
  long double x;
  if (p < kLow) {
    // Lower tail: p = 0.01 gives q = sqrt(9.21) = 3.03, and x comes out near -2.33.
    const long double q = std::sqrt(-2 * std::log(static_cast<long double>(p)));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  } else {
    const long double q = p - 0.5L;
    const long double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  // e is the normal distribution function at x minus p; dividing it by the density at x gives u,
  // the Newton step, which the next line corrects for curvature.
  const long double e = 0.5L * std::erfc(-x / std::sqrt(2.0L)) - p;
  const long double u = e * std::sqrt(2 * 3.14159265358979323846264338327950288L) * std::exp(x * x / 2);
  x = x - u / (1 + x * u / 2);
  return static_cast<double>(x);
}

SeriesObservation::SeriesObservation(const Observation& observation, double low, double high, std::uint64_t seed,
                                     std::uint64_t index)
    : observation_(observation),
      low_(low),
      span_(static_cast<long double>(high) - low),
      random_(observationSeed(seed, index)) {}

// All three draws are taken before any return, so the k-th call uses the k-th triple whatever the
// earlier times were. Drawing only when needed would make later observations depend on earlier
// outcomes.
double SeriesObservation::next(double time) {
  const double contaminant = random_.next();
  const double place = random_.next();
  // The draw is 1 with probability 2^-53, whose quantile is infinite.
  const double noise = std::min(random_.next(), 1 - 0x1.0p-53);
  if (std::isnan(time)) return time;
  // A contaminant replaces the time altogether, without t0 or noise: low 200, span 1000 and place
  // 0.25 give 450.
  if (contaminant < observation_.pc) return static_cast<double>(low_ + place * span_);
  long double observed = static_cast<long double>(observation_.t0) + time;
  // Skipped at sigma 0, where an infinite quantile times 0 would be NaN.
  if (observation_.sigma != 0) observed += static_cast<long double>(observation_.sigma) * normalQuantile(noise);
  return static_cast<double>(observed);
}

void observeSeries(const Observation& observation, double low, double high, std::uint64_t seed, std::uint64_t index,
                   std::span<double> times) {
  // Returns before a generator is made, leaving the times bit for bit as they were.
  if (observation.none()) return;
  SeriesObservation observed(observation, low, high, seed, index);
  for (double& time : times) time = observed.next(time);
}
