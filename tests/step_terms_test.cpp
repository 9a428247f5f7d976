#include "model/step_terms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "model/random.h"

namespace {

// Every comparison runs this many draws. The sanitizer build checks memory and
// undefined behaviour of the same code, which a tenth of them exercises just as
// well; the Release suite runs them all.
#ifdef RTSIM_SANITIZED
constexpr std::int64_t kDraws = 1'000'000;
#else
constexpr std::int64_t kDraws = 10'000'000;
#endif

// Draws in turn from the generator, near 0, near 1, and at the very ends
// (the generator's extreme values, 0 and the largest double below 1).
class DrawMix {
 public:
  double next() {
    const std::uint64_t bits = random_.bits();
    const double u = random_.next();
    const int depth = static_cast<int>(bits % 64);
    switch (count_++ % 4) {
      case 0:
        return u;
      case 1:
        return std::ldexp(u, -depth);
      case 2:
        return 1 - std::ldexp(u, -depth);
      default: {
        const double k = static_cast<double>(bits >> 60) + 0.5;
        switch ((bits >> 6) % 5) {
          case 0:
            return std::ldexp(k, -53);
          case 1:
            return 1 - std::ldexp(k, -53);
          case 2:
            return 0;
          case 3:
            return std::nextafter(1.0, 0.0);
          default:
            return std::ldexp(1.0, -depth);
        }
      }
    }
  }

  // Inhibitions of every size, 0 and denormal ones included.
  double inhibition() {
    const std::uint64_t bits = random_.bits();
    const double u = random_.next();
    switch (bits % 8) {
      case 0:
        return 0;
      case 1:
        return u * 1e300;
      case 2:
        return u * 1e-310;
      default:
        return u * 10;
    }
  }

 private:
  Xoshiro256Uniform random_{20261214};
  std::uint64_t count_ = 0;
};

// Draws next to the switch points of the fast arithmetic: a few ulps either
// side of an edge between the logarithm's bins (at scales down to 2^-60), or
// of a draw whose power u^e lies at an edge between the power's bins.
class EdgeDraws {
 public:
  double nearLogarithmEdge() {
    const std::uint64_t bits = random_.bits();
    const double edge = std::ldexp(1 + static_cast<double>(bits % 257) / 256, -1 - static_cast<int>((bits >> 9) % 60));
    return nudge(edge, bits >> 16);
  }

  double nearPowerEdge(long double e) {
    const std::uint64_t bits = random_.bits();
    const long double k = static_cast<long double>(bits % 129) + 1;
    return nudge(static_cast<double>(std::exp2(-k / (128 * e))), bits >> 8);
  }

 private:
  // u moved by up to 8 ulps either way, kept inside (0, 1).
  static double nudge(double u, std::uint64_t bits) {
    const int steps = static_cast<int>(bits % 17) - 8;
    for (int i = 0; i < std::abs(steps); ++i) {
      const double next = std::nextafter(u, steps < 0 ? 0.0 : 1.0);
      if (next <= 0 || next >= 1) break;
      u = next;
    }
    return u;
  }

  Xoshiro256Uniform random_{20261215};
};

// A result as its bits, or the error it raised.
struct Outcome {
  std::uint64_t bits = 0;
  std::string error;
  bool operator==(const Outcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (!o.error.empty()) return out << o.error;
    return out << std::bit_cast<double>(o.bits);
  }
};

template <class F>
Outcome outcomeOf(F f) {
  try {
    return {std::bit_cast<std::uint64_t>(f()), {}};
  } catch (const checked::ArithmeticError& e) {
    return {0, e.what()};
  }
}

ModelParameters parametersOf(double a0, double c0, double c1) {
  ModelParameters p;
  p.A = 5;
  p.a1 = 1;
  p.a0 = a0;
  p.c1 = c1;
  p.c0 = c0;
  p.y0 = 5;
  return p;
}

TEST(TermsSupport, TheLibraryOfThisMachineAllowsEveryShortcut) {
  const TermsSupport support = checkTermsSupport();
  EXPECT_TRUE(support.logarithm);
  EXPECT_TRUE(support.wholePowers);
  EXPECT_TRUE(support.fractionalPowers);
}

struct RestCase {
  const char* name;
  double a0, c0;
  FastTerms::Rest method;
  friend std::ostream& operator<<(std::ostream& out, const RestCase& c) { return out << c.name; }
};

class RestTerms : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestTerms, FastGivesTheReferenceBitForBit) {
  const RestCase& c = GetParam();
  const ModelParameters p = parametersOf(c.a0, c.c0, 0.5);
  const ReferenceTerms reference(p);
  const FastTerms fast(p);
  ASSERT_EQ(fast.restMethod(), c.method);
  DrawMix mix;
  EdgeDraws edges;
  std::int64_t mismatches = 0;
  // Every fourth draw is followed by one next to a switch point.
  for (std::int64_t i = 0; i < kDraws + kDraws / 4; ++i) {
    const double u = i % 5 == 4 ? edges.nearPowerEdge(fast.restExponent()) : mix.next();
    const double inhibition = mix.inhibition();
    const Outcome expected = outcomeOf([&] { return reference.rest(u, inhibition); });
    const Outcome actual = outcomeOf([&] { return fast.rest(u, inhibition); });
    if (actual != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "u = " << std::hexfloat << u << ", inhibition = " << inhibition << ": " << actual
                    << " instead of " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

using R = FastTerms::Rest;

// Exponents a0/c0 with a shortcut of their own, right beside them, typical,
// tiny and huge; one set whose rest terms overflow now and then.
INSTANTIATE_TEST_SUITE_P(
    Exponents, RestTerms,
    ::testing::Values(RestCase{"One", 1, 1, R::Identity}, RestCase{"Two", 1, 0.5, R::Square},
                      RestCase{"Three", 1.5, 0.5, R::Cube},
                      RestCase{"JustAboveOne", 1, std::nextafter(1.0, 0.0), R::Bracketed},
                      RestCase{"JustBelowTwo", 2, std::nextafter(1.0, 2.0), R::Bracketed},
                      RestCase{"JustBelowThree", 3, std::nextafter(1.0, 2.0), R::Bracketed},
                      RestCase{"JustAboveThree", 3, std::nextafter(1.0, 0.0), R::Bracketed},
                      RestCase{"Four", 4, 1, R::Bracketed}, RestCase{"Half", 0.5, 1, R::Bracketed},
                      RestCase{"C0Is0_3", 1, 0.3, R::Bracketed}, RestCase{"C0Is0_7", 1, 0.7, R::Bracketed},
                      RestCase{"Tiny", 1, 1000, R::Bracketed}, RestCase{"Huge", 1, 1e-3, R::Bracketed},
                      RestCase{"Enormous", 1, 1e-300, R::Bracketed},
                      RestCase{"TinyA0Overflows", 1e-300, 3e-301, R::Bracketed}),
    [](const auto& info) { return std::string(info.param.name); });

struct WorkCase {
  const char* name;
  double c1;
  friend std::ostream& operator<<(std::ostream& out, const WorkCase& c) { return out << c.name; }
};

class WorkTerms : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkTerms, FastGivesTheReferenceBitForBit) {
  const ModelParameters p = parametersOf(1, 0.5, GetParam().c1);
  const ReferenceTerms reference(p);
  const FastTerms fast(p);
  DrawMix mix;
  EdgeDraws edges;
  std::int64_t mismatches = 0;
  // Every fourth draw is followed by one next to a switch point.
  for (std::int64_t i = 0; i < kDraws + kDraws / 4; ++i) {
    const double u = i % 5 == 4 ? edges.nearLogarithmEdge() : mix.next();
    const Outcome expected = outcomeOf([&] { return reference.work(u); });
    const Outcome actual = outcomeOf([&] { return fast.work(u); });
    if (actual != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "u = " << std::hexfloat << u << ": " << actual << " instead of " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Rates whose work terms are ordinary, denormal, or overflow now and then.
INSTANTIATE_TEST_SUITE_P(Rates, WorkTerms,
                         ::testing::Values(WorkCase{"Ordinary", 0.5}, WorkCase{"Huge", 1e300},
                                           WorkCase{"TinyOverflows", 2.3e-307}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
