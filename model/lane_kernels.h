// The vector bodies of model/lane_arithmetic.h: double-double arithmetic
// (error-free sums and FMA products), an exact emulation of the extended
// format's rounding of a double-double to a 64-bit significand, and a
// logarithm and power of two in double-double with stated error bounds.
//
// Included by lane_arithmetic.h only, inside no namespace; compiled in each
// instruction set's own namespace. The error-free transformations need each
// product and sum rounded on its own: no -ffast-math, and no contraction of
// a·b + c into an FMA (-ffp-contract=off, which -std=c++20 implies for GCC).
#ifndef RTSIM_MODEL_LANE_KERNELS_H
#define RTSIM_MODEL_LANE_KERNELS_H

#ifdef __FAST_MATH__
#error "the lane kernels need IEEE arithmetic, not -ffast-math"
#endif

#include <immintrin.h>

#include <cstdint>

#include "model/lane_tables.h"

namespace RTSIM_LANE_NAMESPACE {

inline constexpr int kWidth = RTSIM_LANE_WIDTH;
using Doubles = double __attribute__((vector_size(8 * kWidth)));
/// All bits set in a lane that is doubtful, none in the others.
using Mask = std::int64_t __attribute__((vector_size(8 * kWidth)));

namespace kernels {

/// A value as hi + lo, |lo| at most half an ulp of hi (unless said otherwise).
struct Pair {
  Doubles hi;
  Doubles lo;
};

inline constexpr std::int64_t kSignBit = INT64_MIN;
inline constexpr std::int64_t kExponentBits = 0x7FF0000000000000LL;

inline Doubles splat(double x) { return Doubles{} + x; }
inline Doubles bits(Mask m) { return (Doubles)m; }
inline Mask bits(Doubles d) { return (Mask)d; }
inline Doubles select(Mask m, Doubles a, Doubles b) { return bits((m & bits(a)) | (~m & bits(b))); }
inline Doubles abs(Doubles x) { return bits(bits(x) & ~kSignBit); }
/// 2^k for |x| in [2^k, 2^(k+1)) (0 for 0, garbage for non-normal x).
inline Doubles binade(Doubles x) { return bits(bits(x) & kExponentBits); }

/// Whether any lane of m is set.
inline bool any(Mask m) {
#if RTSIM_LANE_WIDTH == 8
  return _mm512_test_epi64_mask((__m512i)m, (__m512i)m) != 0;
#else
  return !_mm256_testz_si256((__m256i)m, (__m256i)m);
#endif
}

inline Doubles fma(Doubles a, Doubles b, Doubles c) {
#if RTSIM_LANE_WIDTH == 8
  return _mm512_fmadd_pd(a, b, c);
#else
  return _mm256_fmadd_pd(a, b, c);
#endif
}

/// table[index] in each lane: separate loads, which measured faster than the
/// gather instructions of either width.
inline Doubles gather(const double* table, Mask index) {
#if RTSIM_LANE_WIDTH == 8
  return Doubles{table[index[0]], table[index[1]], table[index[2]], table[index[3]],
                 table[index[4]], table[index[5]], table[index[6]], table[index[7]]};
#else
  return Doubles{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
#endif
}

/// a + b exactly.
inline Pair twoSum(Doubles a, Doubles b) {
  const Doubles s = a + b;
  const Doubles bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

/// a + b exactly, for |a| ≥ |b| or a = 0.
inline Pair fastTwoSum(Doubles a, Doubles b) {
  const Doubles s = a + b;
  return {s, b - (s - a)};
}

/// a · b exactly (unless it underflows).
inline Pair twoProduct(Doubles a, Doubles b) {
  const Doubles p = a * b;
  return {p, fma(a, b, -p)};
}

/// a · b for pairs, to about 2^-104 relative.
inline Pair multiply(Pair a, Pair b) {
  const Pair p = twoProduct(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

/// a · b for a pair and a double, to about 2^-104 relative.
inline Pair multiply(Pair a, Doubles b) {
  const Pair p = twoProduct(a.hi, b);
  return fastTwoSum(p.hi, p.lo + a.lo * b);
}

/// The low part that makes hi + (it) the value hi + lo rounds to in the
/// extended format (64-bit significand, to nearest, ties to even), exactly,
/// for hi normal and |lo| at most half an ulp of hi.
inline Doubles round64(Doubles hi, Doubles lo) {
  const Doubles power = binade(hi);
  Doubles step = power * 0x1p-63;
  // Just below a power of two the extended format's steps are half as wide.
  const Mask finer = (abs(hi) == power) & ((bits(hi) ^ bits(lo)) < 0) & (lo != 0);
  step = select(finer, step * 0.5, step);
  // Adding 1.5 · 2^52 steps leaves a double whose last place is one step:
  // the sum rounds lo to a whole number of steps, ties to an even one, as the
  // extended significand's last bit is that of the number of steps (hi's
  // own is a multiple of 2^11 of them).
  const Doubles shift = step * 0x1.8p52;
  return (lo + shift) - shift;
}

/// round64(hi, lo) where lo's own error is at most `error`: where that leaves
/// the rounding undecided (next to a tie), the lane is set in `doubt`.
inline Doubles round64(Doubles hi, Doubles lo, Doubles error, Mask& doubt) {
  const Doubles rounded = round64(hi, lo);
  const Doubles off = abs(lo - rounded);  // exact
  // Half a step, from hi's binade (at most twice too wide below a power of
  // two, which only widens the test).
  const Doubles half = binade(hi) * 0x1p-64;
  const Mask nearTie = (abs(off - half) <= error) | (abs(off - half * 0.5) <= error);
  doubt |= (error > 0) & nearTie;
  return rounded;
}

/// Where hi is the nearest double to every value within `bound` of hi + lo
/// (hi the nearest double to hi + lo): no midpoint between doubles lies in
/// that interval, and hi is normal, at least 2^-958 and below 2^1023. NaN and
/// infinite lanes fail the range test.
inline constexpr double kLeast = 0x1p-958;
inline constexpr double kMost = 0x1p1023;
inline Mask decided(Pair x, Doubles bound) {
  const Doubles size = abs(x.hi);
  const Doubles power = binade(x.hi);
  const Doubles half = power * 0x1p-53;  // half an ulp
  // Just above a power of two the midpoint below is half as far: taken on
  // both sides there, which only widens the test.
  const Doubles gap = select(size == power, half * 0.5, half) - abs(x.lo);
  // The gap's rounding (2^-53 of it) is covered by the margin every bound
  // carries (a factor 1 + 2^-30 at least).
  return (bound < gap) & (size >= kLeast) & (size < kMost);
}

/// Where hi + lo is a value of the extended format (for hi normal): a sum
/// that the extended format holds exactly is rounded once, to the nearest
/// double, ties to even, as hi is.
inline Mask fits64(Pair x) {
  // lo rounded to the extended format's steps above hi's power of two (the
  // finer steps below it are not tried, which only narrows the test).
  const Doubles shift = binade(x.hi) * 0x1.8p-11;
  return ((x.lo + shift) - shift) == x.lo;
}

/// hi, setting the lanes in `doubt` where it is not decided().
inline Doubles decide(Pair x, Doubles bound, Mask& doubt) {
  doubt |= ~decided(x, bound);
  return x.hi;
}

/// Half a step of the extended format at any value within 2^-40 of x: the
/// most its rounding to a 64-bit significand moves it. (Wherever a bound can
/// decide, the scalar path's values lie within 2^-52 of the approximation.)
inline Doubles halfStep(Doubles x) { return binade(x * (1 + 0x1p-40)) * 0x1p-64; }

/// Whether the result is in the range where the emulated roundings are exact.
inline Mask inRange(Doubles x) { return (abs(x) >= kLeast) & (abs(x) < kMost); }

/// Whether x is finite (not infinite, not NaN).
inline Mask finite(Doubles x) { return abs(x) <= 0x1.fffffffffffffp1023; }

/// The extended format's rounding of a pair's exact value, as hi + the
/// returned low part.
inline Pair extended(Pair x) {
  const Pair n = fastTwoSum(x.hi, x.lo);
  return {n.hi, round64(n.hi, n.lo)};
}

/// The same for a pair within `error` of the value (see round64).
inline Pair extended(Pair x, Doubles error, Mask& doubt) {
  const Pair n = fastTwoSum(x.hi, x.lo);
  return {n.hi, round64(n.hi, n.lo, error, doubt)};
}

// --- the logarithm ------------------------------------------------------------

// ln2 with 42 bits in the high part, so that E · high is exact.
inline constexpr double kLn2High42 = 0x1.62e42fefa3800p-1;
inline constexpr double kLn2Low42 = 0x1.ef35793c76730p-45;

/// |logBelowOne(u) − ln u| ≤ kLogRelative · |ln u| for every normal u below
/// 1: scripts/lane_tables.py derives 0.0237 · 2^-64 bin by bin from the
/// roundings of the steps below; 0.03 here.
inline constexpr double kLogRelative = 0.03 * 0x1p-64;

/// Whether u is a normal double in (0, 1).
inline Mask belowOne(Doubles u) {
  // Unsigned: bits − smallest normal < 1 − smallest normal.
  using Unsigned = std::uint64_t __attribute__((vector_size(8 * kWidth)));
  const Unsigned b = (Unsigned)u;
  return (Mask)(b - 0x0010000000000000ULL < 0x3FF0000000000000ULL - 0x0010000000000000ULL);
}

/// ln u for u that belowOne() accepts (garbage, but no fault, for others).
inline Pair logBelowOne(Doubles u) {
  const Mask b = bits(u);
  const Mask bin = (b >> 44) & 0xFF;
  const Mask halve = bin >= static_cast<std::int64_t>(lane_tables::kHalve);  // -1 or 0
  // u = m · 2^E with m in about [0.707, 1.414), both exact.
  const Mask exponent = (b >> 52) - 1023 - halve;
  const Doubles m = bits((b & 0x000FFFFFFFFFFFFFLL) | ((0x3FFLL + halve) << 52));
  // E as a double: its bits below 2^52 + 2^51.
  const Doubles e = bits(exponent + 0x4338000000000000LL) - 0x1.8p52;
  const Doubles inverse = gather(lane_tables::kLogInverse, bin);
  const Doubles r = fma(m, inverse, splat(-1));  // exact
  // ln(1 + r) = r − r²/2 + r³ Q(r), the tail in doubles. Q in Estrin's
  // form: its pairs side by side, then three steps in r² (a chain of four
  // products instead of seven, which the lanes' cost follows).
  const Pair square = twoProduct(r, r);
  const Doubles q01 = fma(splat(-1 / 4.0), r, splat(1 / 3.0));
  const Doubles q23 = fma(splat(-1 / 6.0), r, splat(1 / 5.0));
  const Doubles q45 = fma(splat(-1 / 8.0), r, splat(1 / 7.0));
  const Doubles q = fma(fma(fma(splat(1 / 9.0), square.hi, q45), square.hi, q23), square.hi, q01);
  const Doubles tail = (r * square.hi) * q;
  // E ln2 + (−ln inverse) + r − r²/2, each sum exact, then the low parts.
  // Each sum's first term is 0 or the larger (|−ln inverse| > 1.97 |r| where
  // E = 0 and inverse ≠ 1, by scripts/lane_tables.py's bins).
  const Pair a = fastTwoSum(e * kLn2High42, gather(lane_tables::kMinusLogHigh, bin));
  const Pair c = fastTwoSum(a.hi, r);
  const Pair d = fastTwoSum(c.hi, square.hi * -0.5);
  const Doubles low = ((a.lo + c.lo) + d.lo) +
                      ((e * kLn2Low42 + gather(lane_tables::kMinusLogLow, bin)) + (tail - square.lo * 0.5));
  return fastTwoSum(d.hi, low);
}

// --- the power of two -----------------------------------------------------------

/// For t ≤ 0 within kLogRelative + 2^-100 relative of its exact value
/// (a logarithm times a pair), 1 − 2^t by oneMinusExp2 errs by at most
/// kOneMinusRelative · (1 − 2^t): scripts/lane_tables.py derives
/// 0.1014 · 2^-64 for the power of two given t, and t's own error moves
/// 1 − 2^t by at most the same relative amount (2^t·|t|·ln2 ≤ 1 − 2^t), so
/// 0.1014 + 0.0237: 0.15 here.
inline constexpr double kOneMinusRelative = 0.15 * 0x1p-64;

// ln2 as a pair.
inline constexpr double kLn2High = 0x1.62e42fefa39efp-1;
inline constexpr double kLn2Low = 0x1.abc9e3b39803fp-56;

/// 1 − 2^t and 2^t (the latter to 2^-50 relative, for bounds) for t in
/// [-70, 0] given as a pair.
struct OneMinus {
  Pair value;
  Doubles power;
};
inline OneMinus oneMinusExp2(Pair t) {
  // k = 64 n + j, the nearest whole number to 64 t, j in [0, 63].
  const Doubles shifted = t.hi * 64 + 0x1.8p52;
  const Mask k = bits(shifted) - bits(splat(0x1.8p52));
  const Doubles nearest = (shifted - 0x1.8p52) * 0.015625;
  const Mask j = k & 63;
  const Mask n = k >> 6;
  const Doubles scale = bits((n + 1023) << 52);
  // f = t − k/64 exactly as a pair, g = f · ln2.
  const Doubles f = t.hi - nearest;
  const Pair fl = twoProduct(f, splat(kLn2High));
  const Pair g = fastTwoSum(fl.hi, fl.lo + (f * kLn2Low + t.lo * kLn2High));
  // expm1(g) = g + g²/2 + g³ R(g), the tail in doubles, R as Q above.
  const Pair square = twoProduct(g.hi, g.hi);
  const Doubles r01 = fma(splat(1 / 24.0), g.hi, splat(1 / 6.0));
  const Doubles r23 = fma(splat(1 / 720.0), g.hi, splat(1 / 120.0));
  const Doubles r45 = fma(splat(1 / 40320.0), g.hi, splat(1 / 5040.0));
  const Doubles rr = fma(fma(r45, square.hi, r23), square.hi, r01);
  const Doubles tail = (g.hi * square.hi) * rr;
  const Pair e1 = fastTwoSum(g.hi, square.hi * 0.5);
  const Pair expm1 =
      fastTwoSum(e1.hi, e1.lo + ((g.lo + square.lo * 0.5) + (g.hi * g.lo + tail)));
  // 1 − 2^n T (1 + expm1) = (1 − 2^n T_high) − 2^n T expm1 − 2^n T_low.
  const Doubles high = gather(lane_tables::kExp2High, j);
  const Doubles low = gather(lane_tables::kExp2Low, j);
  const Pair p = multiply(Pair{high, low}, expm1);
  // The first terms are the larger: 2^n T_high ≤ 1, and 1 − 2^n T_high is 0
  // (k = 0) or at least 1 − 2^(-1/64) > 2^(1/128 + 2^-46) − 1 ≥ |expm1|.
  const Pair a = fastTwoSum(splat(1), -(scale * high));
  const Pair b = fastTwoSum(a.hi, -(scale * p.hi));
  const Doubles rest = (a.lo + b.lo) - scale * (low + p.lo);
  return {fastTwoSum(b.hi, rest), scale * (high + p.hi)};
}

}  // namespace kernels
}  // namespace RTSIM_LANE_NAMESPACE

#endif
