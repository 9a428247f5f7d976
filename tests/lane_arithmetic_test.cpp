// Compiled once per instruction set (tests/CMakeLists.txt), each copy in its
// own namespace and binary, skipped where the processor lacks the set.
#include "model/lane_arithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "model/random.h"

namespace {

using namespace RTSIM_LANE_NAMESPACE;

#ifdef RTSIM_SANITIZED
constexpr int kVectors = 80'000 / kWidth;
#else
constexpr int kVectors = 800'000 / kWidth;
#endif

class LaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if RTSIM_LANE_WIDTH == 8
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512dq") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("fma"))
      GTEST_SKIP() << "no AVX-512 on this processor";
#else
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 on this processor";
#endif
  }
};

// Counts the lanes that disagree with the reference without being marked
// doubtful (a failure), and those marked doubtful.
struct Tally {
  std::int64_t lanes = 0;
  std::int64_t doubtful = 0;
  std::int64_t wrong = 0;

  // `context` names the inputs of a lane for the first few failures.
  // The masks by reference, so that a call may compute them in its arguments.
  void add(Doubles fast, Doubles exact, const Mask& doubt, const Mask& exactDoubt,
           const std::function<std::string(int)>& context) {
    for (int i = 0; i < kWidth; ++i) {
      ++lanes;
      if (doubt[i] != 0) {
        ++doubtful;
        continue;
      }
      // A lane the kernels vouch for is the reference's double, and finite.
      if (exactDoubt[i] != 0 || std::bit_cast<std::uint64_t>(fast[i]) != std::bit_cast<std::uint64_t>(exact[i])) {
        if (++wrong <= 5)
          ADD_FAILURE() << context(i) << ": " << std::hexfloat << fast[i] << " instead of " << exact[i];
      }
    }
  }
  double doubtFraction() const { return static_cast<double>(doubtful) / static_cast<double>(lanes); }
};

std::string hex(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

// Draws in turn from the generator, near 0, near 1, and at the very ends,
// as the generator gives them and beyond (0, 1 and a denormal).
class DrawMix {
 public:
  double next() {
    const std::uint64_t bits = random_.bits();
    const double u = random_.next();
    const int depth = static_cast<int>(bits % 64);
    switch (count_++ % 4) {
      case 0:
      case 1:
        return u;
      case 2:
        return bits & 64 ? std::ldexp(u, -depth) : 1 - std::ldexp(u, -depth);
      default: {
        const double k = static_cast<double>(bits >> 60) + 0.5;
        switch ((bits >> 6) % 8) {
          case 0:
            return std::ldexp(k, -53);
          case 1:
            return 1 - std::ldexp(k, -53);
          case 2:
            return (bits >> 9) % 64 == 0 ? 0.0 : u;
          case 3:
            return (bits >> 9) % 64 == 0 ? 1.0 : u;
          case 4:
            return (bits >> 9) % 64 == 0 ? 0x1p-1060 : u;
          case 5:  // next to an edge of the logarithm's bins
            return std::nextafter(std::ldexp(1 + static_cast<double>((bits >> 9) % 257) / 256, -1 - depth % 8),
                                  bits & 128 ? 0.0 : 1.0);
          default:
            return u;
        }
      }
    }
  }

  // Inhibitions of every size and sign, 0 among them.
  double inhibition() {
    const std::uint64_t bits = random_.bits();
    const double u = random_.next();
    switch (bits % 16) {
      case 0:
        return 0;
      case 1:
        return -u;
      case 2:
        return u * 1e300;
      case 3:
        return u * 1e-300;
      default:
        return u * 10;
    }
  }

  // Doubles of ordinary sizes, either sign, for the simple operations.
  double value() {
    const std::uint64_t bits = random_.bits();
    const double x = std::ldexp(1 + random_.next(), static_cast<int>(bits % 16) - 8);
    return bits & 16 ? -x : x;
  }

 private:
  Xoshiro256Uniform random_{20261214};
  std::uint64_t count_ = 0;
};

ModelParameters parametersOf(double a0, double c0, double c1) {
  ModelParameters p;
  p.A = 5;
  p.a1 = 1;
  p.a0 = a0;
  p.c0 = c0;
  p.c1 = c1;
  p.y0 = 5;
  return p;
}

struct TermsCase {
  const char* name;
  double a0, c0, c1;
  double maxDoubt;  // the fraction of doubtful lanes the bounds allow here
  friend std::ostream& operator<<(std::ostream& out, const TermsCase& c) { return out << c.name; }
};

class LaneTermsTest : public LaneTest, public ::testing::WithParamInterface<TermsCase> {};

TEST_P(LaneTermsTest, EveryLaneNotDoubtfulIsTheReference) {
  const TermsCase& c = GetParam();
  const ModelParameters p = parametersOf(c.a0, c.c0, c.c1);
  const LaneTerms fast(p);
  const reference::LaneTerms exact(p);
  DrawMix mix;
  Tally work, rest;
  for (int v = 0; v < kVectors; ++v) {
    Doubles u, inhibition;
    for (int i = 0; i < kWidth; ++i) {
      u[i] = mix.next();
      inhibition[i] = mix.inhibition();
    }
    Mask doubt{}, exactDoubt{};
    const Doubles fastWork = fast.work(u, doubt);
    const Doubles exactWork = exact.work(u, exactDoubt);
    work.add(fastWork, exactWork, doubt, exactDoubt, [&](int i) { return "work, u = " + hex(u[i]); });
    doubt = exactDoubt = Mask{};
    const Doubles fastRest = fast.rest(u, inhibition, doubt);
    const Doubles exactRest = exact.rest(u, inhibition, exactDoubt);
    rest.add(fastRest, exactRest, doubt, exactDoubt,
             [&](int i) { return "rest, u = " + hex(u[i]) + ", inhibition = " + hex(inhibition[i]); });
  }
  EXPECT_EQ(work.wrong, 0);
  EXPECT_EQ(rest.wrong, 0);
  // A kernel that doubted everything would pass the above: on the
  // generator's draws and ordinary inhibitions, doubtful lanes stay few.
  Xoshiro256Uniform random(20261216);
  Tally ordinaryWork, ordinaryRest;
  for (int v = 0; v < kVectors / 4; ++v) {
    Doubles u, inhibition;
    for (int i = 0; i < kWidth; ++i) {
      u[i] = random.next();
      inhibition[i] = 1 + 10 * random.next();
    }
    Mask doubt{}, restDoubt{}, exactDoubt{}, exactRestDoubt{};
    ordinaryWork.add(fast.work(u, doubt), exact.work(u, exactDoubt), doubt, exactDoubt, [](int) { return ""; });
    ordinaryRest.add(fast.rest(u, inhibition, restDoubt), exact.rest(u, inhibition, exactRestDoubt), restDoubt,
                     exactRestDoubt, [](int) { return ""; });
  }
  EXPECT_LT(ordinaryWork.doubtFraction(), c.maxDoubt) << ordinaryWork.doubtful << " of " << ordinaryWork.lanes;
  EXPECT_LT(ordinaryRest.doubtFraction(), c.maxDoubt) << ordinaryRest.doubtful << " of " << ordinaryRest.lanes;
}

// The defaults and the benchmark's sets, the whole exponents (exact
// emulation), right beside them, tiny and huge exponents, and parameters
// whose terms overflow or vanish below the normal range.
INSTANTIATE_TEST_SUITE_P(
    Parameters, LaneTermsTest,
    ::testing::Values(TermsCase{"ExponentOne", 1, 1, 1, 0.01}, TermsCase{"C0Is0_3", 1, 0.3, 0.5, 0.01},
                      TermsCase{"C0Is0_7", 1, 0.7, 2, 0.01}, TermsCase{"A0Is1_5", 1.5, 1, 1, 0.01},
                      TermsCase{"ExponentTwo", 1, 0.5, 1, 0.01}, TermsCase{"ExponentThree", 1.5, 0.5, 1, 0.01},
                      TermsCase{"JustBelowThree", 3, std::nextafter(1.0, 2.0), 1, 0.01},
                      TermsCase{"JustAboveOne", 1, std::nextafter(1.0, 0.0), 1, 0.01},
                      TermsCase{"Tiny", 1, 1e6, 1, 1.01}, TermsCase{"Huge", 1, 1e-6, 1, 0.01},
                      TermsCase{"Enormous", 1, 1e-300, 1, 0.01},
                      TermsCase{"Overflowing", 1e-300, 3e-301, 1e-308, 1.01},
                      // 1/a0 below the normal range, a survivor times 1/a0 below
                      // it, and an exponent next to it: the terms themselves
                      // are ordinary where the inhibitions are huge.
                      TermsCase{"A0NearTheTop", 0x1.7ffffffffffffp+1021, 1, 0x1p-8, 1.01},
                      TermsCase{"A0NearTheTopExponentOne", 0x1.7ffffffffffffp+1021, 0x1.7ffffffffffffp+1021, 1, 1.01},
                      TermsCase{"TinyScaleTimesTinySurvivor", 0x1p1000, 0x1p1023, 1, 1.01},
                      TermsCase{"WholeExponentSmallScale", 0x1p950, 0x1p950, 1, 1.01},
                      TermsCase{"SurvivorBelowTheNormalRange", 0x1p-100, 0x1p920, 1, 1.01},
                      TermsCase{"ExponentAtTheNormalRangesEdge", 0x1p-100, 0x1p910, 1, 1.01},
                      TermsCase{"C1NearTheTop", 1, 1, 0x1.8p1022, 1.01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaneTest, SimpleOperationsAreTheReference) {
  DrawMix mix;
  Tally adds, subtracts, products, differences, exactAdds, exactProducts;
  for (int v = 0; v < kVectors; ++v) {
    Doubles a, b, c;
    for (int i = 0; i < kWidth; ++i) {
      a[i] = mix.value();
      b[i] = mix.value();
      c[i] = mix.value();
    }
    // Now and then operands that cancel, or a zero.
    if (v % 7 == 0) b = -a;
    if (v % 11 == 0) c = -(a * b);
    if (v % 13 == 0) a[0] = 0;
    if (v % 17 == 0) a[kWidth - 1] = c[kWidth - 1] = -0.0;
    const auto context = [&](int i) { return "a = " + hex(a[i]) + ", b = " + hex(b[i]) + ", c = " + hex(c[i]); };
    // Each result before its doubt is read.
    Mask doubt{}, exactDoubt{};
    Doubles fast = add(a, b, doubt), exact = reference::add(a, b, exactDoubt);
    adds.add(fast, exact, doubt, exactDoubt, context);
    doubt = exactDoubt = Mask{};
    fast = subtract(a, b, doubt);
    exact = reference::subtract(a, b, exactDoubt);
    subtracts.add(fast, exact, doubt, exactDoubt, context);
    doubt = exactDoubt = Mask{};
    fast = multiplyAdd(a, b, c, doubt);
    exact = reference::multiplyAdd(a, b, c, exactDoubt);
    products.add(fast, exact, doubt, exactDoubt, context);
    doubt = exactDoubt = Mask{};
    fast = subtractProduct(c, a, b, doubt);
    exact = reference::subtractProduct(c, a, b, exactDoubt);
    differences.add(fast, exact, doubt, exactDoubt, context);
    // The exact emulations behind them, which they take only now and then.
    doubt = exactDoubt = Mask{};
    fast = kernels::exactAdd(kernels::twoSum(a, b), doubt);
    exact = reference::add(a, b, exactDoubt);
    exactAdds.add(fast, exact, doubt, exactDoubt, context);
    doubt = exactDoubt = Mask{};
    fast = kernels::exactMultiplyAdd(a, b, c, doubt);
    exact = reference::multiplyAdd(a, b, c, exactDoubt);
    exactProducts.add(fast, exact, doubt, exactDoubt, context);
  }
  for (const Tally* t : {&adds, &subtracts, &products, &differences, &exactAdds, &exactProducts}) {
    EXPECT_EQ(t->wrong, 0);
    EXPECT_LT(t->doubtFraction(), 0.001) << t->doubtful << " of " << t->lanes;
  }
}

// Sums and products whose extended rounding lands exactly on a midpoint
// between doubles, which the plain double operation rounds the other way:
// the emulation must give the extended result, and it is exact, so not doubtful.
TEST_F(LaneTest, DoubleRoundingThroughTheExtendedFormatIsFollowed) {
  struct Case {
    double a, b, c;
  };
  const Case cases[] = {
      {1, 0x1p-53 + 0x1p-70, 0},                  // 1 + 2^-53 + 2^-70 → 1 + 2^-53 → 1
      {-1, -(0x1p-53 + 0x1p-70), 0},              // and negative
      {0x1.0000000000001p0, 0x1p-53 + 0x1p-75, 0}, // → a midpoint rounding up to even
      {1 + 0x1p-26 + 0x1p-45, 1 + 0x1p-27, 0},    // a product: 2^-53 + 2^-72 past 1 + 2^-26 + 2^-27 + 2^-45
      {1 + 0x1p-26 + 0x1p-45, 1 + 0x1p-27, 1},    // the same plus 1
  };
  for (const Case& c : cases) {
    Doubles a = Doubles{} + c.a, b = Doubles{} + c.b, z = Doubles{} + c.c;
    Mask doubt{}, ignored{};
    const Doubles sum = add(a, b, doubt);
    const Doubles product = multiplyAdd(a, b, z, doubt);
    EXPECT_EQ(sum[0], reference::add(a, b, ignored)[0]) << hex(c.a) << " + " << hex(c.b);
    EXPECT_EQ(product[0], reference::multiplyAdd(a, b, z, ignored)[0]) << hex(c.a) << " * " << hex(c.b);
    EXPECT_EQ(doubt[0], 0);
  }
  // The first case really is one where double rounding matters.
  EXPECT_NE(1 + (0x1p-53 + 0x1p-70), static_cast<double>(1.0L + (0x1p-53L + 0x1p-70L)));
}

// Whether an extended value is a midpoint between two adjacent doubles.
bool isMidpoint(long double x) {
  const double d = static_cast<double>(x);
  const double other = std::nextafter(d, x > d ? INFINITY : -INFINITY);
  return x != d && x == (static_cast<long double>(d) + other) / 2;
}

// Draws whose extended work or rest term lies exactly on a midpoint between
// doubles, or within a few of its last places of one: a kernel can never vouch
// for the exact midpoints (the library could give either side) and must not
// be wrong next to them.
TEST_F(LaneTest, TermsAtAMidpointAreDoubtful) {
  for (const TermsCase& c : {TermsCase{"defaults", 1, 1, 1, 0}, TermsCase{"c0 = 0.3", 1, 0.3, 0.7, 0}}) {
    const ModelParameters p = parametersOf(c.a0, c.c0, c.c1);
    const LaneTerms fast(p);
    const reference::LaneTerms exact(p);
    const long double workScale = 1 / static_cast<long double>(p.c1);
    Xoshiro256Uniform random(7);
    int workMidpoints = 0, near = 0;
    Tally tally;
    while (workMidpoints < 64) {
      const double u = random.next();
      const long double term = 0 - std::log(static_cast<long double>(u)) * workScale;
      const long double last = std::ldexp(1.0L, std::ilogb(term) - 63);
      const bool midpoint = isMidpoint(term);
      bool close = false;
      for (int k = -4; k <= 4; ++k) close = close || isMidpoint(term + k * last);
      if (!close) continue;
      Doubles lanes = Doubles{} + 0.5;
      lanes[kWidth - 1] = u;
      Mask doubt{}, exactDoubt{};
      const Doubles fastTerm = fast.work(lanes, doubt);
      tally.add(fastTerm, exact.work(lanes, exactDoubt), doubt, exactDoubt, [&](int) { return "u = " + hex(u); });
      if (midpoint) {
        ++workMidpoints;
        EXPECT_NE(doubt[kWidth - 1], 0) << c.name << ", u = " << hex(u);
      } else {
        ++near;
      }
      EXPECT_EQ(doubt[0], 0);  // the other lanes are decided on their own
    }
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_GT(near, 0);
  }
}

// The same for rest terms, at a fractional exponent and at a whole one.
TEST_F(LaneTest, RestTermsAtAMidpointAreDoubtful) {
  for (const double c0 : {0.3, 0.5}) {
    const ModelParameters p = parametersOf(1, c0, 1);
    const LaneTerms fast(p);
    const reference::LaneTerms exact(p);
    const long double exponent = 1.0L / c0;
    Xoshiro256Uniform random(8);
    int midpoints = 0;
    Tally tally;
    while (midpoints < 64) {
      const double u = random.next();
      const double inhibition = 1 + random.next();
      const long double term = (1 - std::pow(static_cast<long double>(u), exponent)) * 1.0L * inhibition;
      if (!isMidpoint(term)) continue;
      ++midpoints;
      const Doubles lanes = Doubles{} + u, inhibitions = Doubles{} + inhibition;
      Mask doubt{}, exactDoubt{};
      const Doubles fastTerm = fast.rest(lanes, inhibitions, doubt);
      tally.add(fastTerm, exact.rest(lanes, inhibitions, exactDoubt), doubt, exactDoubt,
                [&](int) { return "u = " + hex(u); });
      EXPECT_NE(doubt[0], 0) << "c0 = " << c0 << ", u = " << hex(u) << ", inhibition = " << hex(inhibition);
    }
    EXPECT_EQ(tally.wrong, 0);
  }
}

// Lanes that cannot be computed, beside ordinary ones: only they are doubtful,
// a lane already doubtful stays so, and the others are the reference.
TEST_F(LaneTest, MixedLanesAreDecidedOneByOne) {
  const ModelParameters p = parametersOf(1, 0.3, 1);
  const LaneTerms fast(p);
  const reference::LaneTerms exact(p);
  const double bad[] = {0, 1, -0.5, 0x1p-1060, NAN, INFINITY};
  for (const double b : bad) {
    Doubles u;
    for (int i = 0; i < kWidth; ++i) u[i] = i % 2 ? b : 0.1 * (i + 1);
    Mask doubt{};
    doubt[kWidth - 2] = -1;
    const Doubles inhibition = Doubles{} + 2;
    const Doubles work = fast.work(u, doubt);
    Mask restDoubt{};
    const Doubles rest = fast.rest(u, inhibition, restDoubt);
    Mask ignored{};
    const Doubles exactWork = exact.work(u, ignored);
    const Doubles exactRest = exact.rest(u, inhibition, ignored);
    for (int i = 0; i < kWidth; ++i) {
      if (i % 2) {
        EXPECT_NE(doubt[i], 0) << "u = " << b;
        EXPECT_NE(restDoubt[i], 0) << "u = " << b;
      } else {
        EXPECT_EQ(doubt[i] != 0, i == kWidth - 2);
        if (i != kWidth - 2) {
          EXPECT_EQ(work[i], exactWork[i]);
        }
        EXPECT_EQ(restDoubt[i], 0);
        EXPECT_EQ(rest[i], exactRest[i]);
      }
    }
  }
}

// Results the scalar path reports as errors (not finite) are doubtful, so
// that it raises them; a zero inhibition gives a zero of its sign.
TEST_F(LaneTest, NonFiniteResultsAreDoubtful) {
  Mask doubt{};
  add(Doubles{} + 0x1.fffffffffffffp1023, Doubles{} + 0x1.fffffffffffffp1023, doubt);
  EXPECT_NE(doubt[0], 0);
  doubt = Mask{};
  multiplyAdd(Doubles{} + 1e200, Doubles{} + 1e200, Doubles{} + 1, doubt);
  EXPECT_NE(doubt[0], 0);
  doubt = Mask{};
  const LaneTerms overflowing(parametersOf(1e-300, 1, 1e-310));
  overflowing.work(Doubles{} + 1e-300, doubt);
  EXPECT_NE(doubt[0], 0);
  doubt = Mask{};
  overflowing.rest(Doubles{} + 0.5, Doubles{} + 1e300, doubt);
  EXPECT_NE(doubt[0], 0);
  doubt = Mask{};
  Doubles negativeZero;
  for (int i = 0; i < kWidth; ++i) negativeZero[i] = -0.0;
  const Doubles zero = overflowing.rest(Doubles{} + 0.5, negativeZero, doubt);
  EXPECT_EQ(doubt[0], 0);
  EXPECT_TRUE(std::signbit(zero[0]));
}

// A zero product (a1 = 0 makes every one) adds a zero of its sign to c,
// exactly: never doubtful, so such parameters keep the vector path.
TEST_F(LaneTest, ZeroProductsAreExact) {
  Doubles a{}, b = Doubles{} + 0.7, c = Doubles{} + 2.5;
  a[1] = -0.0;
  c[1] = -0.0;
  c[2] = 0x1p-1070;
  Mask doubt{}, ignored{};
  const Doubles r = multiplyAdd(a, b, c, doubt);
  const Doubles exact = reference::multiplyAdd(a, b, c, ignored);
  for (int i = 0; i < kWidth; ++i) {
    EXPECT_EQ(doubt[i], 0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r[i]), std::bit_cast<std::uint64_t>(exact[i])) << i;
  }
  EXPECT_TRUE(std::signbit(r[1]));
}

TEST_F(LaneTest, TheStartUpCheckHoldsOnThisMachine) { EXPECT_TRUE(laneArithmeticHolds()); }

}  // namespace
