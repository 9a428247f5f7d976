#include "engine/student_t.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Quantile {
  std::uint64_t degreesOfFreedom;
  double value;  // to 20 digits, from an independent high-precision solver
  friend std::ostream& operator<<(std::ostream& out, const Quantile& c) { return out << c.degreesOfFreedom; }
};

class StudentT : public ::testing::TestWithParam<Quantile> {};

TEST_P(StudentT, MatchesTheQuantile) {
  EXPECT_NEAR(studentT975(GetParam().degreesOfFreedom), GetParam().value, 1e-12 * GetParam().value);
}

// Odd and even degrees (two different series), both sides of the switch to the
// expansion at 1000, and far out where it meets the normal quantile.
INSTANTIATE_TEST_SUITE_P(Table, StudentT,
                         ::testing::Values(Quantile{1, 12.706204736174704646}, Quantile{2, 4.3026527297494638523},
                                           Quantile{3, 3.1824463052837095927}, Quantile{10, 2.2281388519862747484},
                                           Quantile{999, 1.9623414611334499787}, Quantile{1000, 1.962339080826408485},
                                           Quantile{10000000, 1.9599642217672054904}));

}  // namespace
