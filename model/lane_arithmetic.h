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
#include <bit>
#include <cstdint>

#include "model/lane_kernels.h"
#include "model/parameters.h"
#include "model/step_terms.h"

namespace RTSIM_LANE_NAMESPACE {

// Every operation below returns, in each lane, the double the scalar formula
// named beside it stores (checked::store of the extended result), and sets
// the lane in `doubt` (leaving the other lanes as they were) wherever it
// cannot vouch for that: the rounding is too close to call, or the result is
// not finite (where the scalar path raises its error). A doubtful lane's
// returned value is unspecified.
//
// The simple operations give the plain double result where it is certain,
// else emulate the extended format's roundings exactly (kernels::round64):
// doubt only next to a tie that a rounded low part leaves open (about 2^-40
// of results), and for results below 2^-958 (a zero sum of a nonzero
// product included) or from 2^1023 on. No alignment is needed beyond the
// vector types' own. The step terms compute an
// approximation within a stated bound of every value the library's logl and
// powl (each within 1 ulp, glibc's table of known errors) can give, together
// with the scalar formula's own roundings (2^-64 relative each), and store
// it where that interval holds no midpoint between doubles (see LaneTerms).

/// The exact per-lane bodies in the extended format itself, as the scalar
/// path computes them: the reference of the tests and the fallback where
/// laneArithmeticHolds() fails.
namespace reference {
// Marks the lane doubtful when the stored value is not finite.
inline double stored(long double x, Mask& doubt, int lane) {
  const double d = static_cast<double>(x);
  if (!std::isfinite(d)) doubt[lane] = -1;
  return d;
}

/// store(Ext(a) + b)
inline Doubles add(Doubles a, Doubles b, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i) r[i] = stored(static_cast<long double>(a[i]) + b[i], doubt, i);
  return r;
}

/// store(Ext(a) − b)
inline Doubles subtract(Doubles a, Doubles b, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i) r[i] = stored(static_cast<long double>(a[i]) - b[i], doubt, i);
  return r;
}

/// store(Ext(a) · b + c)
inline Doubles multiplyAdd(Doubles a, Doubles b, Doubles c, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i) r[i] = stored(static_cast<long double>(a[i]) * b[i] + c[i], doubt, i);
  return r;
}

/// store(c − Ext(a) · b)
inline Doubles subtractProduct(Doubles c, Doubles a, Doubles b, Mask& doubt) {
  Doubles r;
  for (int i = 0; i < kWidth; ++i) r[i] = stored(c[i] - static_cast<long double>(a[i]) * b[i], doubt, i);
  return r;
}

/// The step durations of ReferenceTerms, lane by lane.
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
      r[i] = stored(0 - std::log(static_cast<long double>(u[i])) * workScale_, doubt, i);
    return r;
  }

  /// store((1 − u^(a0/c0)) · (1/a0) · inhibition) for draws u in (0, 1).
  Doubles rest(Doubles u, Doubles inhibition, Mask& doubt) const {
    Doubles r;
    for (int i = 0; i < kWidth; ++i) {
      const long double survives = std::pow(static_cast<long double>(u[i]), restExponent_);
      r[i] = stored((1 - survives) * restScale_ * inhibition[i], doubt, i);
    }
    return r;
  }

 private:
  long double workScale_;     // 1/c1
  long double restExponent_;  // a0/c0
  long double restScale_;     // 1/a0
};
}  // namespace reference

namespace kernels {
// One rounding to the extended format moves a value by at most 2^-64 of it;
// the margin covers the rounding of the bounds themselves.
inline constexpr double kOneRounding = 0x1p-64 * (1 + 0x1p-30);

// store(Ext(a) + b) by an exact emulation of the extended rounding.
inline Doubles exactAdd(Pair s, Mask& doubt) {
  doubt |= ~inRange(s.hi) & (s.hi != 0);
  const Doubles low = round64(s.hi, s.lo);
  // An exact sum keeps its own sign of zero.
  return select(low == 0, s.hi, s.hi + low);
}

// store(Ext(a) · b + c) by an exact emulation of the extended roundings.
inline Doubles exactMultiplyAdd(Doubles a, Doubles b, Doubles c, Mask& doubt) {
  // The product rounded to the extended format, exactly (a product below
  // kLeast may have lost its low part).
  const Pair p = twoProduct(a, b);
  Mask bad = (abs(p.hi) < kLeast) & (p.hi != 0);
  const Doubles productLow = round64(p.hi, p.lo);
  // Its sum with c: p.hi + c + productLow, exact but for the last addition.
  const Pair s = twoSum(p.hi, c);
  const Pair v = twoSum(s.lo, productLow);
  const Pair h = twoSum(s.hi, v.hi);
  const Doubles low = h.lo + v.lo;
  const Doubles error = select(v.lo != 0, (abs(h.lo) + abs(v.lo)) * 0x1p-52, Doubles{});
  const Pair x = fastTwoSum(h.hi, low);
  const Doubles xLow = round64(x.hi, x.lo, error, bad);
  const Doubles r = select(xLow == 0, x.hi, x.hi + xLow);
  // A product of zero adds a zero of its sign to c, exactly (a1 = 0 makes
  // every product zero).
  const Mask zeroProduct = (a == 0) | (b == 0);
  const Doubles zeroSum = p.hi + c;
  doubt |= (zeroProduct & ~finite(zeroSum)) | (~zeroProduct & (bad | ~inRange(r)));
  return select(zeroProduct, zeroSum, r);
}
}  // namespace kernels

// The simple operations first try the plain double result: right where
// the exact value is itself an extended value (the model's sums of numbers
// of like size mostly are), and where the extended format's roundings (each
// within 2^-64) cannot move it across a midpoint between doubles (all but
// about 2^-10 of other lanes). A register with any other lane takes the
// exact emulation.

/// store(Ext(a) + b)
inline Doubles add(Doubles a, Doubles b, Mask& doubt) {
  using namespace kernels;
  const Pair s = twoSum(a, b);
  const Mask plain = decided(s, abs(s.hi) * kOneRounding) | (fits64(s) & inRange(s.hi));
  if (!any(~plain)) [[likely]]
    return s.hi;
  return exactAdd(s, doubt);
}

/// store(Ext(a) − b)
inline Doubles subtract(Doubles a, Doubles b, Mask& doubt) { return add(a, -b, doubt); }

/// store(Ext(a) · b + c)
inline Doubles multiplyAdd(Doubles a, Doubles b, Doubles c, Mask& doubt) {
  using namespace kernels;
  // ab + c as a pair, to about 2^-105 of |ab|; the extended result lies
  // within 2^-64 (|ab| + |ab + c|) of it.
  const Pair p = twoProduct(a, b);
  const Pair s = twoSum(p.hi, c);
  const Pair x = fastTwoSum(s.hi, s.lo + p.lo);
  // A product that is a double (a1 = 1, say) leaves ab + c exact as x.
  const Mask plain = decided(x, (abs(p.hi) + abs(x.hi)) * kOneRounding) |
                     ((p.lo == 0) & fits64(x) & inRange(x.hi) & inRange(p.hi));
  if (!any(~plain)) [[likely]]
    return x.hi;
  return exactMultiplyAdd(a, b, c, doubt);
}

/// store(c − Ext(a) · b)
inline Doubles subtractProduct(Doubles c, Doubles a, Doubles b, Mask& doubt) {
  using namespace kernels;
  // As multiplyAdd, but with the product's rounding emulated from the start:
  // the model's Inhibition − a0·DTerm often cancels most of the product,
  // whose rounding would then leave multiplyAdd's first try undecided. The
  // sum's low part rounds once more (below 2^-106 of the sum and 2^-117 of
  // the product).
  const Pair p = twoProduct(-a, b);
  const Doubles productLow = round64(p.hi, p.lo);
  const Pair s = twoSum(p.hi, c);
  const Pair v = twoSum(s.lo, productLow);
  // |s.hi| ≥ |v.hi|: p.hi + c is exact and a whole number of p.hi's last
  // places where they cancel, else at least |p.hi|/2. (So in multiplyAdd.)
  const Pair x = fastTwoSum(s.hi, v.hi);
  const Doubles bound = abs(x.hi) * (kOneRounding * (1 + 0x1p-40)) + abs(p.hi) * 0x1p-110;
  // Where v.hi holds the low parts exactly, x is the sum before its last
  // rounding, and that one is exact where the sum fits the extended format
  // (cancellation often leaves exactly one bit past a double's).
  const Mask plain = (decided(x, bound) | ((v.lo == 0) & fits64(x) & inRange(x.hi))) & inRange(p.hi);
  if (!any(~plain)) [[likely]]
    return x.hi;
  return exactMultiplyAdd(-a, b, c, doubt);
}

/// The step durations of FastTerms / ReferenceTerms, lane by lane.
///
/// Each term is an approximation within a bound of every value the scalar
/// path can store before its last rounding, kept where no midpoint between
/// doubles lies within that bound (kernels::decide). Measured on the traced
/// draws of bench/lane_kernels_bench.cpp: 0.10 % of work terms and
/// 0.07–0.11 % of rest terms at whole exponents, 0.3–0.75 % at fractional
/// ones (most where u^e is near 1 and powl's ulp is large against 1 − u^e)
/// are doubtful. The bounds:
///
/// Work term: ln u as a pair within kernels::kLogRelative; logl errs by at
/// most 1 ulp of its extended result (2^-63 relative at a power of two), and
/// the product with 1/c1 rounds once (half a step of the extended format:
/// kernels::halfStep). Rest term: with a whole
/// exponent 1, 2, 3 (where termsSupport() finds powl equal to the products)
/// u, u·u, u·u·u and 1 − u^e are emulated exactly as the extended format
/// rounds them, and the two products that follow round once each (half a
/// step each); with any other exponent 1 − u^e as a pair
/// within kernels::kOneMinusRelative, powl within 1 ulp (of the extended
/// format at u^e: 2^-64 in [0.5, 1)), 1 − powl rounded when powl is below
/// 0.5 (2^-65),
/// and the two products rounded (half a step each). u^e below 2^-70
/// (t = e·log2 u < -70) leaves 1 − u^e = 1 exactly. Draws that are not
/// normal doubles in (0, 1) are doubtful, and so is every term whose
/// constants 1/c1, 1/a0 or a0/c0 lie outside [2^-958, 2^1023), or whose
/// 1/a0 · (1 − u^e) does; a zero inhibition gives itself.
class LaneTerms {
 public:
  /// `parameters` must have passed ReadParameters: a0, c0 and c1 positive
  /// and the three ratios below finite. The whole powers are used where
  /// `support` allows them.
  explicit LaneTerms(const ModelParameters& parameters, const TermsSupport& support = termsSupport()) {
    const long double workScale = 1 / static_cast<long double>(parameters.c1);
    const long double restExponent = static_cast<long double>(parameters.a0) / parameters.c0;
    const long double restScale = 1 / static_cast<long double>(parameters.a0);
    // A constant that is no pair of normal doubles (1/a0 below the normal
    // range for a0 near the top of it, say) would carry an error no bound
    // below allows for: its terms are left to the scalar path.
    const bool workExact = split(workScale, workHigh_, workLow_);
    bool restExact = split(restScale, scaleHigh_, scaleLow_);
    double exponentHigh, exponentLow;
    const bool exponentExact = split(restExponent, exponentHigh, exponentLow);
    // (a0/c0) · log2(e) as a pair, to about 2^-104.
    constexpr double kLog2EHigh = 0x1.71547652b82fep+0;
    constexpr double kLog2ELow = 0x1.777d0ffda0d24p-56;
    const double product = exponentHigh * kLog2EHigh;
    const double productLow =
        std::fma(exponentHigh, kLog2EHigh, -product) + (exponentHigh * kLog2ELow + exponentLow * kLog2EHigh);
    log2High_ = product + productLow;
    log2Low_ = productLow - (log2High_ - product);
    if (support.wholePowers && (restExponent == 1 || restExponent == 2 || restExponent == 3))
      whole_ = static_cast<int>(restExponent);
    else
      restExact = restExact && exponentExact;
    workOff_ = workExact ? Mask{} : ~Mask{};
    restOff_ = restExact ? Mask{} : ~Mask{};
  }

  /// store(0 − ln(u) · (1/c1)) for draws u in (0, 1).
  Doubles work(Doubles u, Mask& doubt) const { return workOf(u, kernels::logBelowOne(u), doubt); }

  /// work(u, doubt) given ln = kernels::logBelowOne(u).
  Doubles workOf(Doubles u, const kernels::Pair& ln, Mask& doubt) const {
    using namespace kernels;
    Mask bad = ~belowOne(u) | workOff_;
    const Pair y = multiply(ln, Pair{splat(-workHigh_), splat(-workLow_)});
    const Doubles size = abs(ln.hi);
    const Doubles ulp = binade(size * (1 + 0x1p-40)) * 0x1p-63;
    const Doubles bound =
        (std::fabs(workHigh_) * (ulp + size * kLogRelative) + halfStep(y.hi)) * (1 + 0x1p-30);
    const Doubles r = decide(y, bound, bad);
    doubt |= bad;
    return r;
  }

  /// What the rest term takes from its draw alone, begun before the
  /// inhibition it scales is known.
  struct RestDraw {
    Doubles u;
    Mask valid, bad;
    kernels::Pair scaled;  // (1 − u^e) · (1/a0)
    Doubles error;         // of 1 − u^e, before the scaling
  };

  /// Whether restDraw() takes the logarithm of its draw (the exponent is
  /// not taken as a whole power).
  bool restTakesLog() const { return whole_ == 0; }

  /// rest() up to the inhibition; `ln` is kernels::logBelowOne(u), needed
  /// only where restTakesLog().
  RestDraw restDraw(Doubles u, const kernels::Pair& ln) const {
    using namespace kernels;
    RestDraw d;
    d.u = u;
    d.valid = belowOne(u);
    d.bad = ~d.valid | restOff_;
    if (whole_ != 0) {
      // First 1 − u^e with a bound on the roundings of u^e and 1 − u^e; a
      // register with a lane that this leaves undecided takes 1 − u^e
      // exactly (restOf).
      const Pair first = wholeFirstTry(u, d.error);
      d.scaled = multiply(first, Pair{splat(scaleHigh_), splat(scaleLow_)});
    } else {
      Pair t = multiply(ln, Pair{splat(log2High_), splat(log2Low_)});
      const Mask far = t.hi < -70;
      t.hi = select(far, splat(-70), t.hi);
      t.lo = select(far, Doubles{}, t.lo);
      const OneMinus power = oneMinusExp2(t);
      const Pair survives{select(far, splat(1), power.value.hi), select(far, Doubles{}, power.value.lo)};
      // powl's ulp, and the rounding of 1 − powl below 0.5.
      const Doubles ulp = binade(power.power * (1 + 0x1p-40)) * 0x1p-63;
      Doubles library = select(power.power >= 0.5 * (1 + 0x1p-40), ulp, ulp + 0x1p-65);
      library = select(far, Doubles{}, library);
      d.error = library + abs(survives.hi) * kOneMinusRelative;
      d.scaled = multiply(survives, Pair{splat(scaleHigh_), splat(scaleLow_)});
    }
    return d;
  }

  /// rest(d.u, inhibition, doubt).
  Doubles restOf(const RestDraw& d, Doubles inhibition, Mask& doubt) const {
    using namespace kernels;
    Mask bad = d.bad;
    const Pair y = multiply(d.scaled, inhibition);
    const Doubles bound = (std::fabs(scaleHigh_) * abs(inhibition) * d.error + halfStep(d.scaled.hi) * abs(inhibition) +
                           halfStep(y.hi)) *
                          (1 + 0x1p-30);
    Doubles r;
    if (whole_ != 0) {
      // The two products are bounded either way (emulating them too costs
      // more than the scalar path takes for the 1 in 900 lanes they decide).
      // 1/a0 times 1 − u^e below the normal range would have lost bits.
      const Mask plain = decided(y, bound) & (d.u >= 0x1p-300) & inRange(d.scaled.hi);
      r = y.hi;
      if (any(~plain & d.valid & (inhibition != 0))) [[unlikely]] {
        const Pair survives = wholePower(d.u, bad);
        const Pair exactScaled = multiply(survives, Pair{splat(scaleHigh_), splat(scaleLow_)});
        const Pair exactY = multiply(exactScaled, inhibition);
        bad |= ~inRange(exactScaled.hi);
        r = decide(exactY, (halfStep(exactScaled.hi) * abs(inhibition) + halfStep(exactY.hi)) * (1 + 0x1p-30), bad);
      }
    } else {
      bad |= ~inRange(d.scaled.hi);
      r = decide(y, bound, bad);
    }
    // 0 · anything finite keeps the inhibition's sign, as (1 − u^e)/a0 ≥ +0.
    const Mask zero = d.valid & (inhibition == 0);
    doubt |= bad & ~zero;
    return select(zero, inhibition, r);
  }

  /// store((1 − u^(a0/c0)) · (1/a0) · inhibition) for draws u in (0, 1).
  Doubles rest(Doubles u, Doubles inhibition, Mask& doubt) const {
    const kernels::Pair ln = restTakesLog() ? kernels::logBelowOne(u) : kernels::Pair{};
    return restOf(restDraw(u, ln), inhibition, doubt);
  }

 private:
  // A 64-bit significand as a pair of doubles; false unless the pair is x
  // exactly and its high part within the range where products of it keep
  // their low parts (kernels::kLeast up to kernels::kMost).
  static bool split(long double x, double& high, double& low) {
    high = static_cast<double>(x);
    low = static_cast<double>(x - high);
    return std::fabs(high) >= kernels::kLeast && std::fabs(high) < kernels::kMost &&
           static_cast<long double>(high) + low == x;
  }

  // 1 − u^whole_ as a pair, and in `error` a bound on its distance from the
  // scalar path's: the extended roundings of u², u³ (half a step each) and
  // of 1 − u^e where u^e < 0.5 (2^-65), and this pair's own (below 2^-52 of
  // its low part's sum, 2^-104 of u³). For u ≥ 2^-300 (no underflow).
  kernels::Pair wholeFirstTry(Doubles u, Doubles& error) const {
    using namespace kernels;
    if (whole_ == 1) {
      const Pair a = twoSum(splat(1), -u);
      error = select(a.lo != 0, splat(0x1p-65), Doubles{});
      return a;
    }
    const Pair square = twoProduct(u, u);
    Pair power = square;
    error = halfStep(square.hi);
    if (whole_ == 3) {
      const Pair cube = twoProduct(square.hi, u);
      power = {cube.hi, cube.lo + square.lo * u};
      error = error * u + halfStep(cube.hi) + cube.hi * 0x1p-104;
    }
    // 1 − power.hi is exact; |low| < 2^-53 ≤ |a.hi|.
    const Pair a = fastTwoSum(splat(1), -power.hi);
    const Doubles low = a.lo - power.lo;
    error += select(power.hi > 0.5, Doubles{}, splat(0x1p-65)) + abs(low) * 0x1p-52;
    return fastTwoSum(a.hi, low);
  }

  // 1 − u^whole_ rounded to the extended format, as the scalar path has it.
  kernels::Pair wholePower(Doubles u, Mask& doubt) const {
    using namespace kernels;
    Mask bad{};
    Pair power{u, Doubles{}};
    if (whole_ >= 2) {
      const Pair square = twoProduct(u, u);
      power = {square.hi, round64(square.hi, square.lo)};
    }
    if (whole_ == 3) {
      const Pair a = twoProduct(power.hi, u);
      const Pair b = twoProduct(power.lo, u);
      const Pair m = twoSum(a.lo, b.hi);
      const Pair h = twoSum(a.hi, m.hi);
      const Doubles w = m.lo + b.lo;
      const Doubles low = h.lo + w;
      const Doubles error = (abs(m.lo) + abs(b.lo) + abs(h.lo) + abs(low)) * 0x1p-51;
      power = extended({h.hi, low}, select((m.lo != 0) | (b.lo != 0), error, Doubles{}), bad);
    }
    // 1 − u^e: 1 − power.hi exactly as a pair, whose low part and power.lo
    // are both whole multiples of power's last place and below 2^-53, so
    // that their difference is exact for power.hi ≥ 2^-40 (exactness matters:
    // 1 − u^e often has bits just below the extended format's last place,
    // and ties). Below, the lane is left to the scalar path.
    const Pair a = twoSum(splat(1), -power.hi);
    const Pair oneMinus = extended({a.hi, a.lo - power.lo});
    bad |= power.hi < 0x1p-40;
    // Below 2^-70 (and where the squares leave the double range) 1 − u^e
    // rounds to 1.
    const Mask tiny = power.hi < 0x1p-70;
    doubt |= bad & ~tiny;
    return {select(tiny, splat(1), oneMinus.hi), select(tiny, Doubles{}, oneMinus.lo)};
  }

  double workHigh_, workLow_;    // 1/c1
  double scaleHigh_, scaleLow_;  // 1/a0
  double log2High_, log2Low_;    // (a0/c0) · log2(e)
  int whole_ = 0;                // a0/c0 when it is 1, 2 or 3 and powl agrees, else 0
  Mask workOff_, restOff_;       // all lanes where the term is left to the scalar path

  friend bool laneArithmeticHolds();
};

/// Compares the kernels with the reference bodies on a fixed sample of draws,
/// inhibitions and parameters (a few milliseconds): every lane they do not
/// mark doubtful must match, and logl and powl must lie within the error the
/// bounds assume for them (1 ulp, beside the kernels' own error). Where it
/// fails, the caller uses the reference bodies (or the scalar path) instead.
inline bool laneArithmeticHolds() {
  using namespace kernels;
  // Fixed arrays and a generator of its own: no template or inline function
  // from elsewhere is compiled here for this instruction set (the linker
  // could pick that copy for code built for any processor).
  constexpr int kDraws = 64 + 104 + 320;
  double draws[kDraws];
  int count = 0;
  for (int k = 1; k <= 16; ++k) {
    draws[count++] = std::ldexp(k - 0.5, -53);      // the generator's smallest
    draws[count++] = 1 - std::ldexp(k - 0.5, -53);  // and largest draws
    draws[count++] = std::ldexp(1.0, -k * 3);       // powers of two below 1
    draws[count++] = 1 - std::ldexp(1.0, -k * 3);
  }
  for (int bin = 0; bin < 256; bin += 5) {  // edges of the logarithm's bins
    draws[count++] = std::nextafter(std::ldexp(1 + bin / 256.0, -1), 0.0);
    draws[count++] = std::ldexp(1 + bin / 256.0, -1);
  }
  std::uint64_t state = 20261214;
  const auto next = [&state] {  // splitmix64, on the generator's grid
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return (static_cast<double>((z ^ (z >> 31)) >> 11) + 0.5) * 0x1p-53;
  };
  while (count < kDraws - 64) draws[count++] = next();
  while (count < kDraws) draws[count++] = 1 - next() * 0x1p-20;
  static_assert(kDraws % kWidth == 0);

  bool holds = true;
  // The mask by reference: it is computed in the same call's arguments.
  const auto same = [&](Doubles fast, Doubles exact, const Mask& doubt) {
    for (int i = 0; i < kWidth; ++i)
      holds = holds && (doubt[i] != 0 || std::bit_cast<std::uint64_t>(fast[i]) == std::bit_cast<std::uint64_t>(exact[i]));
  };
  // Parameters: defaults-like, fractional exponents, the whole ones, extremes.
  const double sets[][3] = {{1, 1, 1},     {1, 0.3, 2},  {1, 0.7, 0.5}, {1.5, 1, 3},   {2, 1, 1},
                            {3, 1, 1e-3},  {1e-3, 1, 7}, {1e3, 1, 1},   {0.9, 0.45, 1e5}};
  for (const auto& set : sets) {
    ModelParameters p;
    p.a0 = set[0];
    p.c0 = set[1];
    p.c1 = set[2];
    const LaneTerms fast(p);
    const reference::LaneTerms exact(p);
    const long double exponent = static_cast<long double>(p.a0) / p.c0;
    for (int at = 0; at < kDraws; at += kWidth) {
      Doubles u, inhibition;
      for (int i = 0; i < kWidth; ++i) {
        u[i] = draws[at + i];
        inhibition[i] = draws[(at + 7 * i + 1) % kDraws] * 10;
      }
      Mask doubt{}, ignored{};
      same(fast.work(u, doubt), exact.work(u, ignored), doubt);
      doubt = Mask{};
      same(fast.rest(u, inhibition, doubt), exact.rest(u, inhibition, ignored), doubt);
      doubt = Mask{};
      same(add(u, inhibition, doubt), reference::add(u, inhibition, ignored), doubt);
      doubt = Mask{};
      same(multiplyAdd(inhibition, u, u * 3, doubt), reference::multiplyAdd(inhibition, u, u * 3, ignored), doubt);
      doubt = Mask{};
      same(subtractProduct(u, inhibition, u, doubt), reference::subtractProduct(u, inhibition, u, ignored), doubt);
      // The library within the error the bounds take for it: logl and powl
      // within 1 ulp (powl checked where 1 − powl is exact, u^e ≥ 0.5).
      const Pair ln = logBelowOne(u);
      const Pair t = multiply(ln, Pair{splat(fast.log2High_), splat(fast.log2Low_)});
      const Pair oneMinus = oneMinusExp2({select(t.hi < -70, splat(-70), t.hi), t.lo}).value;
      for (int i = 0; i < kWidth; ++i) {
        if (!(u[i] > 0 && u[i] < 1)) continue;  // 1 − 2^-54 rounds to 1
        const long double library = std::log(static_cast<long double>(u[i]));
        const long double logError = (library - ln.hi[i]) - ln.lo[i];
        holds = holds && std::fabs(logError) <= std::ldexp(1.0L, std::ilogb(library) - 63) +
                                                    std::fabs(library) * kLogRelative;
        const long double survives = std::pow(static_cast<long double>(u[i]), exponent);
        if (survives < 0.5L || t.hi[i] < -70) continue;
        const long double powerError = ((1 - survives) - oneMinus.hi[i]) - oneMinus.lo[i];
        holds = holds && std::fabs(powerError) <= 0x1p-64L + oneMinus.hi[i] * kOneMinusRelative;
      }
    }
  }
  return holds;
}

}  // namespace RTSIM_LANE_NAMESPACE

#endif
