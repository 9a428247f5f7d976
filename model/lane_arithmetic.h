// The model's arithmetic on several series side by side, one per lane of a
// vector register: each result is the double that the extended-format formula
// of the scalar path stores, or the lane is marked doubtful and the caller
// takes that lane's value from the scalar path instead.
//
// Included only by translation units compiled for one vector instruction set,
// which define RTSIM_LANE_NAMESPACE (a namespace of their own, so that no
// inline function compiled for one instruction set is shared with code built
// for another) and RTSIM_LANE_WIDTH (doubles per register: 4 or 8).
#ifndef RTSIM_MODEL_LANE_ARITHMETIC_H
#define RTSIM_MODEL_LANE_ARITHMETIC_H

#if !defined(RTSIM_LANE_NAMESPACE) || !defined(RTSIM_LANE_WIDTH)
#error "lane_arithmetic.h is for the lane kernels' own translation units"
#endif

#include <cmath>
#include <cstdint>

#include "model/parameters.h"

namespace RTSIM_LANE_NAMESPACE {

inline constexpr int kWidth = RTSIM_LANE_WIDTH;
using Doubles = double __attribute__((vector_size(8 * kWidth)));
/// All bits set in a lane that is doubtful, none in the others.
using Mask = std::int64_t __attribute__((vector_size(8 * kWidth)));

// Every operation below returns, in each lane, the double the scalar formula
// named beside it stores (checked::store of the extended result), and sets
// the lane in `doubt` (leaving the other lanes as they were) wherever it
// cannot vouch for that: the rounding is too close to call, or the result is
// not finite (where the scalar path raises its error). A doubtful lane's
// returned value is unspecified.
//
// These first versions compute each lane in the extended format itself, as
// the scalar path does: exact and slow, the reference that the vector
// versions replace.

namespace reference {
// Marks the lane doubtful when the stored value is not finite.
inline double stored(long double x, Mask& doubt, int lane) {
  const double d = static_cast<double>(x);
  if (!std::isfinite(d)) doubt[lane] = -1;
  return d;
}
}  // namespace reference

/// store(Ext(a) + b)
inline Doubles add(Doubles a, Doubles b, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i) r[i] = reference::stored(static_cast<long double>(a[i]) + b[i], doubt, i);
  return r;
}

/// store(Ext(a) − b)
inline Doubles subtract(Doubles a, Doubles b, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i) r[i] = reference::stored(static_cast<long double>(a[i]) - b[i], doubt, i);
  return r;
}

/// store(Ext(a) · b + c)
inline Doubles multiplyAdd(Doubles a, Doubles b, Doubles c, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i)
    r[i] = reference::stored(static_cast<long double>(a[i]) * b[i] + c[i], doubt, i);
  return r;
}

/// store(c − Ext(a) · b)
inline Doubles subtractProduct(Doubles c, Doubles a, Doubles b, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i)
    r[i] = reference::stored(c[i] - static_cast<long double>(a[i]) * b[i], doubt, i);
  return r;
}

/// The step durations of FastTerms / ReferenceTerms, lane by lane.
class LaneTerms {
 public:
  /// `parameters` must have passed ReadParameters: a0, c0 and c1 positive
  /// and the three ratios below finite.
  explicit LaneTerms(const ModelParameters& parameters)
      : workScale_(1 / static_cast<long double>(parameters.c1)),
        restExponent_(static_cast<long double>(parameters.a0) / parameters.c0),
        restScale_(1 / static_cast<long double>(parameters.a0)) {}

  /// store(0 − ln(u) · (1/c1)) for draws u in (0, 1).
  Doubles work(Doubles u, Mask& doubt) const {
    Doubles r;
    for (int i = 0; i < kWidth; ++i)
      r[i] = reference::stored(0 - std::log(static_cast<long double>(u[i])) * workScale_, doubt, i);
    return r;
  }

  /// store((1 − u^(a0/c0)) · (1/a0) · inhibition) for draws u in (0, 1).
  Doubles rest(Doubles u, Doubles inhibition, Mask& doubt) const {
    Doubles r;
    for (int i = 0; i < kWidth; ++i) {
      const long double survives = std::pow(static_cast<long double>(u[i]), restExponent_);
      r[i] = reference::stored((1 - survives) * restScale_ * inhibition[i], doubt, i);
    }
    return r;
  }

 private:
  long double workScale_;     // 1/c1
  long double restExponent_;  // a0/c0
  long double restScale_;     // 1/a0
};

}  // namespace RTSIM_LANE_NAMESPACE

#endif
