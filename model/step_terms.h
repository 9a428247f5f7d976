#ifndef RTSIM_MODEL_STEP_TERMS_H
#define RTSIM_MODEL_STEP_TERMS_H

#include <bit>
#include <cmath>
#include <cstdint>

#include "model/checked.h"
#include "model/parameters.h"
#include "model/x87_math.h"

/// The durations of the two kinds of step, from their uniform draws u:
///   work: WTerm = 0 − ln(u) · (1/c1)
///   rest: DTerm = (1 − u^(a0/c0)) · (1/a0) · inhibition
/// each formula evaluated in the extended format and stored as a double, with
/// the model's errors where they arise.
class ReferenceTerms {
 public:
  /// `parameters` must have passed ReadParameters: a0, c0 and c1 positive.
  explicit ReferenceTerms(const ModelParameters& parameters)
      : workScale_(checked::divide(1, parameters.c1)),
        restExponent_(checked::divide(parameters.a0, parameters.c0)),
        restScale_(checked::divide(1, parameters.a0)) {}

  double work(double u) const { return checked::store(0 - checked::ln(u) * workScale_); }

  double rest(double u, double inhibition) const { return restFromSurvivor(checked::power(u, restExponent_), inhibition); }

  checked::Ext restExponent() const { return restExponent_; }

 protected:
  /// The rest term when u^(a0/c0) = `survives`.
  double restFromSurvivor(checked::Ext survives, double inhibition) const {
    return checked::store((1 - survives) * restScale_ * inhibition);
  }

  const checked::Ext workScale_;     // 1/c1
  const checked::Ext restExponent_;  // a0/c0
  const checked::Ext restScale_;     // 1/a0
};

/// Which shortcuts agree with this machine's library and processor, by the
/// check of termsSupport().
struct TermsSupport {
  bool logarithm = false;        ///< the bracketed logarithm of the work term
  bool wholePowers = false;      ///< u^1, u^2, u^3 as products
  bool fractionalPowers = false; ///< the bracketed power of the rest term
};

/// Compares the shortcuts with the library on a fixed sample of draws and
/// exponents (a few milliseconds): the whole powers must match exactly, and
/// each bracket's assumed error bound must hold there with a margin (4 for the
/// logarithm, 2 for the power where its bound matters).
TermsSupport checkTermsSupport();

/// checkTermsSupport(), run once per process.
const TermsSupport& termsSupport();

/// The same doubles and errors as ReferenceTerms, faster:
/// - rest exponent 1, 2 or 3: u, u·u, u·u·u in the extended format, which is
///   exactly what the library's powl gives for these exponents;
/// - other exponents, and the logarithm: a fast extended approximation with a
///   stated error bound, the term evaluated at both ends of that bound, taken
///   when both ends give the same double (the term only grows or only falls
///   with the approximated value, so the library's value gives it too), and
///   otherwise the reference.
/// A shortcut that termsSupport() rejects is not used.
class FastTerms : private ReferenceTerms {
 public:
  enum class Rest { Reference, Identity, Square, Cube, Bracketed };

  explicit FastTerms(const ModelParameters& parameters, const TermsSupport& support = termsSupport());

  using ReferenceTerms::restExponent;

  /// How rest terms are computed with these parameters.
  Rest restMethod() const { return rest_; }

  // Bounds of the approximations against the library's results, relative.
  // ln: x87 FLDLN2·FYL2X errs by at most 1 ulp (FYL2X) + 1/4 ulp (the rounded
  // ln 2), logl by at most 1 ulp (glibc's table of known errors): 2.25 ulp
  // < 2^-61.8 in all; 2^-60 keeps a margin of 3.5.
  static constexpr checked::Ext kLogBound = 0x1p-60L;
  // u^e = 2^t, t = e·log2(u), in units of 2^-63 relative: FYL2X's 1 ulp in t
  // makes ln2·|t| in 2^t; F2XM1's 1 ulp of a result below 0.42 adds 0.6, the
  // addition of 1 another 0.5, powl's own 1 ulp (glibc's table) 1: in all
  // 0.7·|t| + 2.1, below (|t| + 4)·2^-63 with a margin of 1.4. Below 2^-66
  // (t < -66), where extended denormals may break the bound, 1 - u^e rounds
  // to 1 for any value the library could give, so the bound does not matter.
  static checked::Ext powerBound(checked::Ext t) { return (std::fabs(t) + 4) * 0x1p-63L; }

  double work(double u) const {
    if (fastLog_) {
      const checked::Ext ln = x87::ln(u);
      const checked::Ext margin = std::fabs(ln) * kLogBound;
      const double low = static_cast<double>(0 - (ln + margin) * workScale_);
      const double high = static_cast<double>(0 - (ln - margin) * workScale_);
      if (sameFinite(low, high)) return low;
    }
    return ReferenceTerms::work(u);
  }

  double rest(double u, double inhibition) const {
    using checked::Ext;
    switch (rest_) {
      case Rest::Identity:
        return restFromSurvivor(Ext(u), inhibition);
      case Rest::Square: {
        const Ext x = u;
        return restFromSurvivor(x * x, inhibition);
      }
      case Rest::Cube: {
        const Ext x = u;
        return restFromSurvivor(x * x * x, inhibition);
      }
      case Rest::Bracketed: {
        const Ext t = x87::yLog2X(restExponent_, u);
        const Ext survives = x87::exp2(t);
        const Ext margin = survives * powerBound(t);
        const double low = unchecked(survives + margin, inhibition);
        const double high = unchecked(survives - margin, inhibition);
        if (sameFinite(low, high)) return low;
        return ReferenceTerms::rest(u, inhibition);
      }
      case Rest::Reference:
        break;
    }
    return ReferenceTerms::rest(u, inhibition);
  }

 private:
  // The rest term's formula without its checks, for the ends of a bracket.
  double unchecked(checked::Ext survives, double inhibition) const {
    return static_cast<double>((1 - survives) * restScale_ * inhibition);
  }

  // Same bits (so 0 and -0 differ) and finite (an error is left to the reference).
  static bool sameFinite(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) && std::isfinite(a);
  }

  bool fastLog_ = false;
  Rest rest_ = Rest::Reference;
};

#endif
