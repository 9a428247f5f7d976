#ifndef RTSIM_MODEL_STEP_TERMS_H
#define RTSIM_MODEL_STEP_TERMS_H

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "model/checked.h"
#include "model/extended_exp2.h"
#include "model/extended_log.h"
#include "model/parameters.h"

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
/// each bracket's assumed error bound, less its margin, must hold there.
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

  // Bounds of the approximations against the library's results, in units of
  // 2^-64; each constant is at least 1.25 times the bound it covers.
  // ln: extended_log::lnBelowOne errs by at most 3.52 relative (its kBound),
  // logl by at most 1 ulp (glibc's table of known errors), 2 relative: 5.52.
  static constexpr checked::Ext kLogBound = 7 * 0x1p-64L;
  // u^e = 2^t with t = e·log2(u) = lnBelowOne(u) · (e · log2(e)): t errs by
  // at most 3.52 (the logarithm) + 1 (log2(e) rounded) + 1 + 1 (the two
  // products) = 6.52 relative, which makes at most that relative error in
  // 2^t − 1 for t ≤ 0 (as 1 − 2^t ≥ ln2·|t|·2^t) and ln2·|t| times it in 2^t.
  // powl errs by at most 1 ulp (glibc's table of known errors): 1 absolute
  // for a result in [0.5, 1), 2 relative for any.
  // - t in [-1 + 2^-7, 0]: 1 − u^e = −(2^t − 1) directly, against 1 − powl's
  //   (exact there): (4.39 + 6.52) relative (extended_exp2, t) and
  //   0.03 + 1 absolute (extended_exp2, powl).
  static constexpr checked::Ext kNearOneRelative = 14 * 0x1p-64L;
  static constexpr checked::Ext kNearOneAbsolute = 1.5L * 0x1p-64L;
  // - below: u^e = 2^n · 2^w with 2^n exact, against powl's: 2.05 + 4.52·|t|
  //   + 2 relative (extended_exp2, t, powl).
  //   Below 2^-66 (t < -66) 1 − u^e rounds to 1 for any value the library
  //   could give, so there t is clamped at -100 and the bound does not matter.
  static checked::Ext powerBound(checked::Ext t) { return (std::fabs(t) + 1) * 6 * 0x1p-64L; }
  // The check of termsSupport() takes the bounds less their margin.
  static constexpr checked::Ext kMargin = 1.25L;

  double work(double u) const {
    if (const std::optional<double> term = fastWork(u)) return *term;
    return ReferenceTerms::work(u);
  }

  double rest(double u, double inhibition) const {
    if (const std::optional<double> term = fastRest(u, inhibition)) return *term;
    return ReferenceTerms::rest(u, inhibition);
  }

  /// The work term by the shortcut, or nothing where the reference decides.
  std::optional<double> fastWork(double u) const {
    // Draws are normal and below 1; anything else is left to the reference.
    if (fastLog_ && extended_log::takes(u)) {
      const checked::Ext ln = extended_log::lnBelowOne(u);
      const checked::Ext margin = std::fabs(ln) * kLogBound;
      const double low = static_cast<double>(0 - (ln + margin) * workScale_);
      const double high = static_cast<double>(0 - (ln - margin) * workScale_);
      if (sameFinite(low, high)) return low;
    }
    return std::nullopt;
  }

  /// The rest term by the shortcut, or nothing where the reference decides.
  std::optional<double> fastRest(double u, double inhibition) const {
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
        if (!extended_log::takes(u)) break;
        Ext t = extended_log::lnBelowOne(u) * log2Exponent_;
        if (t < -100) t = -100;
        const extended_exp2::Split power = extended_exp2::split(t);
        double low, high;
        if (power.n == 0) {
          const Ext oneMinus = -power.minusOne;
          const Ext margin = oneMinus * kNearOneRelative + kNearOneAbsolute;
          low = unchecked(oneMinus - margin, inhibition);
          high = unchecked(oneMinus + margin, inhibition);
        } else {
          // 2^n as a double: exact, n ≥ -100.
          const Ext survives = power.power * std::bit_cast<double>(std::uint64_t(1023 + power.n) << 52);
          const Ext margin = survives * powerBound(t);
          low = unchecked(1 - (survives + margin), inhibition);
          high = unchecked(1 - (survives - margin), inhibition);
        }
        if (sameFinite(low, high)) return low;
        break;
      }
      case Rest::Reference:
        break;
    }
    return std::nullopt;
  }

 private:
  // The rest term's formula without its checks, for the ends of a bracket,
  // from 1 − u^(a0/c0).
  double unchecked(checked::Ext oneMinusSurvives, double inhibition) const {
    return static_cast<double>(oneMinusSurvives * restScale_ * inhibition);
  }

  // Same bits (so 0 and -0 differ) and finite (an error is left to the reference).
  static bool sameFinite(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) && std::isfinite(a);
  }

  bool fastLog_ = false;
  Rest rest_ = Rest::Reference;
  checked::Ext log2Exponent_ = 0;  // (a0/c0) · log2(e)
};

#endif
