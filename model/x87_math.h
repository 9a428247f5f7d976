#ifndef RTSIM_MODEL_X87_MATH_H
#define RTSIM_MODEL_X87_MATH_H

/// Extended-precision functions made of the x87 unit's own instructions, a few
/// each, for the fast step terms. Accuracy (Intel SDM vol. 1, "Transcendental
/// instruction accuracy"): FYL2X and F2XM1 each err by less than 1 ulp of
/// their result when rounding to nearest; FLDLN2 is ln 2 rounded to nearest.
/// Where there is no x87 unit, `kAvailable` is false and the functions give NaN.
namespace x87 {

#if defined(__x86_64__) || defined(__i386__)

inline constexpr bool kAvailable = true;

/// ln(x) as FLDLN2 then FYL2X: ln 2 · log2(x).
inline long double ln(long double x) {
  long double result;
  asm("fldln2\n\tfxch\n\tfyl2x" : "=t"(result) : "0"(x) : "st(1)");
  return result;
}

/// y · log2(x), one FYL2X.
inline long double yLog2X(long double y, long double x) {
  long double result;
  asm("fyl2x" : "=t"(result) : "0"(x), "u"(y) : "st(1)");
  return result;
}

/// 2^t: t split exactly into the nearest whole number n and f = t − n, then
/// (F2XM1(f) + 1) scaled by 2^n (exact, short of an extended denormal).
inline long double exp2(long double t) {
  long double result;
  asm("fld %%st(0)\n\t"       // t, t
      "frndint\n\t"           // n, t
      "fxch\n\t"              // t, n
      "fsub %%st(1), %%st\n\t"  // f, n
      "f2xm1\n\t"             // 2^f - 1, n
      "fld1\n\t"
      "faddp\n\t"             // 2^f, n
      "fscale\n\t"            // 2^f * 2^n, n
      "fstp %%st(1)"
      : "=t"(result)
      : "0"(t)
      : "st(1)", "st(2)");
  return result;
}

#else

inline constexpr bool kAvailable = false;
inline long double ln(long double) { return __builtin_nanl(""); }
inline long double yLog2X(long double, long double) { return __builtin_nanl(""); }
inline long double exp2(long double) { return __builtin_nanl(""); }

#endif

}  // namespace x87

#endif
