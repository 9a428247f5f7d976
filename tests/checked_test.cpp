/*
 * Runs the checked arithmetic on ordinary and extreme inputs and pins down which operation raises
 * which error. A table pairs each operation with its expected error text, or with none, and one
 * parameterised body runs every row; plain tests then compare returned values. Ext reaches beyond
 * the range of double, so a large intermediate may pass, and store() is where a value has to fit a
 * double. The last test follows that rule through the formulas of ModelParameters.
 */
#include "model/checked.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "model/parameters.h"

namespace {

using checked::Ext;

struct ErrorCase {
  const char* name;
  std::function<void()> operation;
  // Compared as text with what(), not by address.
  const char* error;  // nullptr: no error
  friend std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.name; }
};

class CheckedArithmetic : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CheckedArithmetic, RaisesTheModelsErrorsExactlyWhereTheyArise) {
  const ErrorCase& c = GetParam();
  if (c.error == nullptr) {
    EXPECT_NO_THROW(c.operation());
    return;
  }
  try {
    c.operation();
    // FAIL() records the failure and returns, so the handler below never sees it. An exception of
    // another type leaves the body, and googletest reports that as a failure too.
    FAIL() << "no error";
  } catch (const checked::ArithmeticError& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
}

// Widened before doubling: DBL_MAX * 2 in double would already be infinity, which is a different
// case in the table.
const Ext kBeyondDouble = Ext(DBL_MAX) * 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedArithmetic,
    ::testing::Values(
        ErrorCase{"DivideByZero", [] { checked::divide(1, 0); }, checked::kDivisionByZero},
        ErrorCase{"ZeroOverZero", [] { checked::divide(0, 0); }, checked::kInvalidOperation},
        ErrorCase{"LogOfZero", [] { checked::ln(0); }, checked::kDivisionByZero},
        ErrorCase{"LogOfNegative", [] { checked::ln(-1); }, checked::kInvalidOperation},
        ErrorCase{"RootOfNegative", [] { checked::sqrt(-1e-300L); }, checked::kInvalidOperation},
        ErrorCase{"NegativeBaseRealExponent", [] { checked::power(-2, 0.5L); }, checked::kInvalidOperation},
        ErrorCase{"ZeroToNegativePower", [] { checked::power(0, -1); }, checked::kDivisionByZero},
        ErrorCase{"ExtendedRangeExceeded", [] { checked::exp(20000); }, checked::kOverflow},
        ErrorCase{"StoreBeyondDouble", [] { checked::store(kBeyondDouble); }, checked::kOverflow},
        ErrorCase{"StoreInfinity", [] { checked::store(std::numeric_limits<Ext>::infinity()); }, checked::kOverflow},
        ErrorCase{"StoreNaN", [] { checked::store(std::numeric_limits<Ext>::quiet_NaN()); }, checked::kInvalidOperation},
        // An intermediate beyond the double range is no error; only storing it is.
        ErrorCase{"IntermediateBeyondDouble", [] { checked::divide(kBeyondDouble, kBeyondDouble); }, nullptr},
        ErrorCase{"StoreTiny", [] { checked::store(1e-400L); }, nullptr},
        ErrorCase{"ZeroToZero", [] { checked::power(0, 0); }, nullptr},
        ErrorCase{"NegativeBaseWholeExponent", [] { checked::power(-2, 3); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedArithmeticValues, TinyResultsBecomeZeroOrDenormalAndEdgePowersFollowTheirRules) {
  EXPECT_EQ(checked::store(1e-400L), 0.0);
  // DBL_MIN / 4 is a denormal but still a power of two, so no bits are lost and exact equality
  // holds.
  EXPECT_EQ(checked::store(Ext(DBL_MIN) / 4), DBL_MIN / 4);
  EXPECT_EQ(checked::power(0, 0), 1);
  EXPECT_EQ(checked::power(0, 2.5L), 0);
  EXPECT_EQ(checked::power(-2, 3), -8);
  EXPECT_EQ(checked::store(checked::exp(-20000)), 0.0);
}

TEST(CheckedArithmeticValues, ProductBeyondDoubleInsideAFormulaStillGivesItsStoredResult) {
  // a1 = c1 = 1e200: a1*a1 passes the double range inside h, yet h is 1.5.
  ModelParameters p{1e-200, 1e200, 1, 1e200, 0.5, 0};
  // Declared outside the macro, which runs its statement in a block of its own. The value expected
  // below is about 1.208.
  double sd = 0;
  ASSERT_NO_THROW(sd = p.MeanPlusSD() - p.MeanRT());
  // h = 1.5 and r A = 2/3, so the deviation is sqrt((1 - q) h 2).
  EXPECT_NEAR(sd, std::sqrt((1 - std::exp(-2.0 / 3)) * 1.5 * 2), 1e-12);
}

}  // namespace
