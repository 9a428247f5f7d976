#include "model/extended_log.h"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdint>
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

// Draws of every kind below 1: ordinary, near 0, near 1, at each edge of the
// bins (both sides, at several scales), and the extremes.
std::vector<double> draws() {
  std::vector<double> result;
  Xoshiro256Uniform random(20261214);
  for (int i = 0; i < kDraws; ++i) {
    const double u = random.next();
    const int depth = static_cast<int>(random.bits() % 64);
    result.push_back(u);
    result.push_back(std::ldexp(u, -depth));
    result.push_back(1 - std::ldexp(u, -depth));
  }
  for (unsigned bin = 0; bin <= 256; ++bin) {
    for (const int scale : {-1, -2, -3, -30, -1022}) {
      double u = std::ldexp(1 + bin / 256.0, scale);
      for (int k = 0; k < 4; ++k) u = std::nextafter(u, 0.0);
      for (int k = 0; k < 8; ++k, u = std::nextafter(u, 1.0)) result.push_back(u);
    }
  }
  result.push_back(0x1p-1022);
  result.push_back(std::nextafter(1.0, 0.0));
  return result;
}

TEST(ExtendedLog, StaysWithinItsBoundOfTheExactLogarithm) {
  for (const double u : draws()) {
    if (u >= 1 || !extended_log::takes(u)) continue;
    const __float128 exact = logq(u);
    const __float128 error = fabsq(__float128(extended_log::lnBelowOne(u)) - exact) / fabsq(exact);
    if (error > extended_log::kBound) {
      ADD_FAILURE() << "u = " << std::hexfloat << u << ": relative error " << static_cast<double>(error);
      break;
    }
  }
}

TEST(ExtendedLog, TakesNormalDoublesBelowOneOnly) {
  EXPECT_TRUE(extended_log::takes(0x1p-1022));
  EXPECT_TRUE(extended_log::takes(0.5));
  EXPECT_TRUE(extended_log::takes(std::nextafter(1.0, 0.0)));
  for (const double u : {0.0, -0.0, 0x1p-1074, std::nextafter(0x1p-1022, 0.0), 1.0, 1.5, -0.5, HUGE_VAL, std::nan("")}) {
    EXPECT_FALSE(extended_log::takes(u)) << u;
  }
}

}  // namespace
