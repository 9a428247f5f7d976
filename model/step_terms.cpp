#include "model/step_terms.h"

#include <vector>

#include "model/random.h"

namespace {

using checked::Ext;

// Draws at the ends of (0, 1) where approximations are weakest, and a spread
// of ordinary ones.
std::vector<double> sampleDraws() {
  std::vector<double> draws;
  for (int k = 1; k <= 16; ++k) {
    draws.push_back(std::ldexp(k - 0.5, -53));            // the generator's smallest
    draws.push_back(1 - std::ldexp(k - 0.5, -53));        // and largest draws
    draws.push_back(std::ldexp(1.0, -k * 3));             // powers of two below 1
    draws.push_back(1 - std::ldexp(1.0, -k * 3));
  }
  Xoshiro256Uniform random(20261214);
  for (int i = 0; i < 192; ++i) draws.push_back(random.next());
  for (int i = 0; i < 64; ++i) draws.push_back(1 - random.next() * 0x1p-20);
  for (int i = 0; i < 64; ++i) draws.push_back(random.next() * 0x1p-30);
  return draws;
}

// The draws, and each edge of the logarithm's bins, in both halves of
// [0.5, 1) and just above 0.25.
std::vector<double> logarithmDraws(std::vector<double> draws) {
  for (unsigned bin = 0; bin <= 256; ++bin) {
    const double edge = 1 + bin / 256.0;
    for (const int scale : {-1, -2}) {
      draws.push_back(std::nextafter(std::ldexp(edge, scale), 0.0));
      draws.push_back(std::ldexp(edge, scale));
    }
  }
  return draws;
}

// log2(e), rounded to nearest.
constexpr Ext kLog2E = 0xb8aa3b295c17f0bcp-63L;

// The draws, and those whose power u^e lies next to an edge of the power's
// bins: 2^t for t = -k/128, k = 1 ... 129.
std::vector<double> powerDraws(std::vector<double> draws, Ext e) {
  for (int k = 1; k <= 129; ++k) {
    const double u = static_cast<double>(std::exp2(-k / (128 * e)));
    draws.push_back(std::nextafter(u, 0.0));
    draws.push_back(u);
    draws.push_back(std::nextafter(u, 1.0));
  }
  return draws;
}

bool within(Ext approximation, Ext library, Ext relativeBound) {
  return std::fabs(approximation - library) <= std::fabs(approximation) * relativeBound;
}

}  // namespace

TermsSupport checkTermsSupport() {
  TermsSupport support;
  const std::vector<double> draws = sampleDraws();

  support.wholePowers = true;
  for (const double u : draws) {
    const Ext x = u;
    support.wholePowers = support.wholePowers && std::pow(x, Ext(1)) == x && std::pow(x, Ext(2)) == x * x &&
                          std::pow(x, Ext(3)) == x * x * x;
  }
  support.logarithm = true;
  for (const double u : logarithmDraws(draws)) {
    if (!extended_log::takes(u)) continue;
    support.logarithm =
        support.logarithm &&
        within(extended_log::lnBelowOne(u), std::log(Ext(u)), FastTerms::kLogBound / FastTerms::kMargin);
  }
  // Exponents of ordinary parameters, next to the whole ones, tiny and huge.
  const Ext exponents[] = {0.5L, Ext(1 / 0.7), Ext(1 / 0.3), Ext(3 + 0x1p-51), Ext(2 - 0x1p-51), 4, 7, 1e-3L, 1e3L};
  support.fractionalPowers = true;
  for (const Ext e : exponents) {
    for (const double u : powerDraws(draws, e)) {
      if (!extended_log::takes(u)) continue;
      const Ext t = extended_log::lnBelowOne(u) * (e * kLog2E);
      // Below 2^-66 the bound is not needed (see FastTerms::powerBound).
      if (t < -66) continue;
      const extended_exp2::Split power = extended_exp2::split(t);
      const Ext library = std::pow(Ext(u), e);
      bool holds;
      if (power.n == 0) {
        const Ext oneMinus = -power.minusOne;
        holds = std::fabs(oneMinus - (1 - library)) <=
                (oneMinus * FastTerms::kNearOneRelative + FastTerms::kNearOneAbsolute) / FastTerms::kMargin;
      } else {
        holds = within(std::ldexp(power.power, power.n), library, FastTerms::powerBound(t) / FastTerms::kMargin);
      }
      support.fractionalPowers = support.fractionalPowers && holds;
    }
  }
  return support;
}

const TermsSupport& termsSupport() {
  static const TermsSupport support = checkTermsSupport();
  return support;
}

FastTerms::FastTerms(const ModelParameters& parameters, const TermsSupport& support) : ReferenceTerms(parameters) {
  fastLog_ = support.logarithm;
  log2Exponent_ = restExponent_ * kLog2E;
  if (support.wholePowers && restExponent_ == 1) {
    rest_ = Rest::Identity;
  } else if (support.wholePowers && restExponent_ == 2) {
    rest_ = Rest::Square;
  } else if (support.wholePowers && restExponent_ == 3) {
    rest_ = Rest::Cube;
  } else if (support.logarithm && support.fractionalPowers) {
    rest_ = Rest::Bracketed;
  }
}
