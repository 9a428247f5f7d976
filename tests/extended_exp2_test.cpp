#include "model/extended_exp2.h"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <vector>

#include "model/random.h"

namespace {

// Random draws of each kind; the sanitizer build, which checks memory and
// undefined behaviour of the same code, runs a tenth of them.
#ifdef RTSIM_SANITIZED
constexpr int kDraws = 100'000;
#else
constexpr int kDraws = 1'000'000;
#endif

// Exponents t in [-100, 0]: ordinary ones, tiny ones, and a few each side of
// every edge between bins (odd multiples of 2^-7) and between whole n.
std::vector<long double> exponents() {
  std::vector<long double> result;
  Xoshiro256Uniform random(20261214);
  for (int i = 0; i < kDraws; ++i) {
    const long double t = -static_cast<long double>(random.next());
    result.push_back(t);
    result.push_back(t * 100);
    result.push_back(std::ldexp(t, -static_cast<int>(random.bits() % 80)));
  }
  for (int k = 1; k <= 128 * 100; k += 2) {
    long double t = -k / 128.0L;
    for (int i = 0; i < 3; ++i) t = std::nextafter(t, 0.0L);
    for (int i = 0; i < 6 && t >= -100; ++i, t = std::nextafter(t, -1.0L)) result.push_back(t);
  }
  result.push_back(0);
  result.push_back(-100);
  return result;
}

TEST(ExtendedExp2, StaysWithinItsBoundsOfTheExactPowers) {
  const __float128 ln2 = logq(__float128(2));
  for (const long double t : exponents()) {
    const extended_exp2::Split split = extended_exp2::split(t);
    const __float128 w = __float128(t) - split.n;
    ASSERT_TRUE(w >= -1 - 0x1p-7 - 0x1p-46 && w <= 0x1p-7 + 0x1p-46) << std::hexfloat << t;
    const __float128 minusOne = expm1q(w * ln2);
    const __float128 power = minusOne + 1;
    const __float128 minusOneError = fabsq(__float128(split.minusOne) - minusOne);
    const __float128 powerError = fabsq(__float128(split.power) - power);
    if (minusOneError > extended_exp2::kMinusOneRelative * fabsq(minusOne) + extended_exp2::kMinusOneAbsolute ||
        powerError > extended_exp2::kPowerRelative * power) {
      ADD_FAILURE() << "t = " << std::hexfloat << t << ": errors " << static_cast<double>(minusOneError) << ", "
                    << static_cast<double>(powerError);
      break;
    }
  }
}

}  // namespace
