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
  if (!x87::kAvailable) return support;

  support.logarithm = true;
  for (const double u : draws) support.logarithm =
        support.logarithm && within(x87::ln(u), std::log(Ext(u)), FastTerms::kLogBound / 4);

  // Exponents of ordinary parameters, next to the whole ones, tiny and huge.
  const Ext exponents[] = {0.5L, Ext(1 / 0.7), Ext(1 / 0.3), Ext(3 + 0x1p-51), Ext(2 - 0x1p-51), 4, 7, 1e-3L, 1e3L};
  support.fractionalPowers = true;
  for (const Ext e : exponents) {
    for (const double u : draws) {
      const Ext t = x87::yLog2X(e, u);
      // Below 2^-66 the bound is not needed (see powerBound).
      if (t < -66) continue;
      support.fractionalPowers =
          support.fractionalPowers && within(x87::exp2(t), std::pow(Ext(u), e), FastTerms::powerBound(t) / 2);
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
  if (support.wholePowers && restExponent_ == 1) {
    rest_ = Rest::Identity;
  } else if (support.wholePowers && restExponent_ == 2) {
    rest_ = Rest::Square;
  } else if (support.wholePowers && restExponent_ == 3) {
    rest_ = Rest::Cube;
  } else if (support.fractionalPowers) {
    rest_ = Rest::Bracketed;
  }
}
