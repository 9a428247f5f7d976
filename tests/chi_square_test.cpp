/*
 * Compares chiSquareUpperTail with a table of tail probabilities, from 1 at x = 0 down to about
 * 1.9e-40.
 */
#include "fit/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ChiSquare, UpperTailAgreesWithKnownValues) {
  struct Case {
    double x;
    int df;
    double p;
  };
  // Textbook critical values, and df = 2 whose tail is exp(-x/2).
  const Case cases[] = {
      {3.841458820694124, 1, 0.05}, {6.634896601021214, 1, 0.01}, {12.591587243743977, 6, 0.05},
      {0.8720903, 6, 0.9900000009268577},        {23.209251158954356, 10, 0.01}, {7, 2, std::exp(-3.5)},
      {0, 4, 1},                    {200, 6, 1.8976107553682285e-40},
  };
  // The tolerance is a millionth of p itself: with a fixed one, a plain 0 would pass for 1.9e-40.
  for (const Case& c : cases) EXPECT_NEAR(chiSquareUpperTail(c.x, c.df), c.p, 1e-6 * c.p) << c.x << " " << c.df;
}

}  // namespace
