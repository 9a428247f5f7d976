#ifndef RTSIM_MODEL_EXTENDED_EXP2_H
#define RTSIM_MODEL_EXTENDED_EXP2_H

#include <bit>
#include <cstdint>

/// Powers of two of extended exponents by a table lookup and a short
/// polynomial in extended (and double) arithmetic, whose plain multiplications
/// and additions overlap with the rest of a step, unlike the x87 unit's
/// microcoded F2XM1; within proven bounds of the exact values.
namespace extended_exp2 {

/// 2^t = 2^n · 2^w with n whole and w within 2^-7 + 2^-46 of [-1, 0].
struct Split {
  std::int32_t n;
  long double minusOne;  ///< 2^w − 1
  long double power;     ///< 2^w
};

/// Error bounds against the exact values for the t given (t's own error
/// aside), derived by scripts/extended_exp2_table.py from the roundings of
/// split()'s steps, each to nearest, in units of 2^-64:
///   |minusOne − (2^w − 1)| ≤ 4.392 · |2^w − 1| + 0.026,
///   |power − 2^w| ≤ 2.045 · 2^w.
inline constexpr long double kMinusOneRelative = 4.4L * 0x1p-64L;
inline constexpr long double kMinusOneAbsolute = 0.03L * 0x1p-64L;
inline constexpr long double kPowerRelative = 2.05L * 0x1p-64L;

struct Entry {
  long double power;     ///< 2^(j/64), rounded to nearest
  long double minusOne;  ///< 2^(j/64) − 1, rounded to nearest
};
/// Entry j + 63 for j in [-63, 0].
extern const Entry kEntries[64];

/// 2^t split, for t in [-100, 0].
inline Split split(long double t) {
  // j + 64 n, the nearest whole number to 64 t, from t rounded to a double
  // (off by at most 2^-40 for |t| ≤ 100), by the rounding of a sum whose
  // last place is 1.
  constexpr double kRound = 0x1.8p52;
  const double approximate = static_cast<double>(t);
  const double sum = approximate * 64 + kRound;
  const auto whole = static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(sum));
  const double nearest = (sum - kRound) * 0.015625;
  const std::int32_t n = -((-whole) >> 6);  // rounds up: j = whole − 64 n in [-63, 0]
  const std::int32_t j = whole - 64 * n;
  // Exact: t and nearest are multiples of t's last place (or t is below 2^-7
  // and nearest is 0), and |f| ≤ 2^-7 + 2^-46.
  const long double f = t - nearest;
  constexpr long double kLn2 = 0xb17217f7d1cf79acp-64L;
  const long double g = f * kLn2;
  // expm1(g) = g + g²/2 + g³ (1/6 + g/24 + g²/120 + g³/720 + g⁴/5040) + O(g⁸),
  // |g| ≤ 2^-7.5. The tail in parentheses, whose term is below 2^-16 of the
  // result, needs only double precision: in doubles, from g within
  // 2^-52·|g| + 2^-53·|t|, beside the extended unit.
  const double gd = (approximate - nearest) * 0x1.62e42fefa39efp-1;
  const double gd2 = gd * gd;
  const double tail = (1 / 6.0 + gd * (1 / 24.0)) + gd2 * ((1 / 120.0 + gd * (1 / 720.0)) + gd2 * (1 / 5040.0));
  const long double g2 = g * g;
  const long double expm1 = (g + g2 * 0.5L) + g2 * g * tail;
  const Entry& entry = kEntries[j + 63];
  const long double scaled = entry.power * expm1;
  return {n, entry.minusOne + scaled, entry.power + scaled};
}

}  // namespace extended_exp2

#endif
