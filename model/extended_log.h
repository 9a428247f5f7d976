#ifndef RTSIM_MODEL_EXTENDED_LOG_H
#define RTSIM_MODEL_EXTENDED_LOG_H

#include <bit>
#include <cstdint>

/// The natural logarithm of a double below 1 by a table lookup and a short
/// polynomial in extended (and double) arithmetic, whose plain multiplications
/// and additions overlap with the rest of a step, unlike the x87 unit's
/// microcoded FYL2X; within a proven bound of the exact value.
namespace extended_log {

/// |lnBelowOne(u) − ln u| ≤ kBound · |ln u| for every normal u below 1
/// (scripts/extended_log_table.py derives it bin by bin from the roundings
/// of the steps below, each to nearest: 3.52 · 2^-64).
inline constexpr long double kBound = 0x1p-62L;

struct Bin {
  double inverse;        ///< near 1 / (the bin's centre), 11 significant bits
  long double minusLog;  ///< −ln(inverse), rounded to nearest
};

/// Bins by the top 8 bits of a double's fraction; from kHalve on, the
/// fraction's value m is halved (so that m lies near 1 in every bin).
inline constexpr unsigned kHalve = 106;
extern const Bin kBins[256];

/// Whether lnBelowOne takes u: a normal positive double below 1.
inline bool takes(double u) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
  return bits - 0x0010000000000000ULL < 0x3FF0000000000000ULL - 0x0010000000000000ULL;
}

/// ln u for u that takes() accepts.
inline long double lnBelowOne(double u) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(u);
  const unsigned bin = static_cast<unsigned>(bits >> 44) & 0xFF;
  const std::uint64_t halve = bin >= kHalve;
  // u = m · 2^exponent with m in about [0.707, 1.414), both exact.
  const auto exponent = static_cast<std::int32_t>(bits >> 52) - 1023 + static_cast<std::int32_t>(halve);
  const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | ((0x3FFULL - halve) << 52));
  const Bin& entry = kBins[bin];
  // Exact: 53 by 11 significant bits fit the extended 64, and the difference
  // of two numbers within a factor 2 of each other is exact.
  const long double r = static_cast<long double>(m) * entry.inverse - 1;
  // ln1p(r) = r − r²/2 + r³ (1/3 − r/4 + r²/5 − r³/6 + r⁴/7 − r⁵/8) + O(r⁹),
  // |r| ≤ 2^-8. The tail in parentheses, whose term is below 2^-17 of the
  // result, needs only double precision: in doubles, from r within 2^-53,
  // beside the extended unit rather than after it.
  const double rd = m * entry.inverse - 1;
  const double rd2 = rd * rd;
  const double tail = (1 / 3.0 - 0.25 * rd) + rd2 * ((0.2 - rd * (1 / 6.0)) + rd2 * (1 / 7.0 - 0.125 * rd));
  const long double r2 = r * r;
  const long double ln1p = (r - r2 * 0.5L) + r2 * r * tail;
  // ln 2 split so that exponent · kLn2High is exact (53 + 11 bits).
  constexpr double kLn2High = 0x1.62e42fefa39efp-1;
  constexpr double kLn2Low = 0x1.abc9e3b39803fp-56;
  const long double e = static_cast<double>(exponent);
  return (e * kLn2High + entry.minusLog) + (e * kLn2Low + ln1p);
}

}  // namespace extended_log

#endif
