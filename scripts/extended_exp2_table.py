#!/usr/bin/env python3
"""Prints the table of model/extended_exp2.cpp and the error bound of
extended_exp2::split (needs python3-mpmath; not part of the build).

t = n + w with w = j/64 + f, j in [-63, 0], |f| <= 1/128 (+2^-46 for the
rounding of t to a double when finding j, |t| <= 100). 2^w - 1 = D_j + T_j * expm1(f ln2)
and 2^w = T_j + T_j * expm1(f ln2), with T_j = 2^(j/64) and D_j = T_j - 1 each
rounded to nearest 64-bit significand.
"""
import mpmath as mp

mp.mp.prec = 300
U = mp.mpf(2) ** -64  # the extended format's unit roundoff


def ext(x):
    if x == 0:
        return mp.mpf(0)
    e = int(mp.floor(mp.log(abs(x), 2)))
    return mp.nint(x * mp.mpf(2) ** (63 - e)) / mp.mpf(2) ** (63 - e)


def ext_hex(x):
    if x == 0:
        return "0.0L"
    sign = "-" if x < 0 else ""
    x = abs(x)
    e = int(mp.floor(mp.log(x, 2)))
    m = int(mp.nint(x * mp.mpf(2) ** (63 - e)))
    if m == 2**64:
        m, e = m // 2, e + 1
    return "%s0x%016xp%dL" % (sign, m, e - 63)


LN2 = mp.log(2)
f_max = mp.mpf(1) / 128 + mp.mpf(2) ** -46
g_max = f_max * LN2 * (1 + 2 * U)


def expm1_relative_error(t_max):
    """Relative error bound of expm1(g) from f (exact), for |t| <= t_max.

    g = f * ln2 with ln2 rounded and the product rounded (2U of g); g*g and
    g + g*g/2 rounded (U g^2/2 + U g); the tail (1/6 + g/24 + ...) in doubles:
    14 roundings of 2^-53 (five coefficients, nine operations), and its
    argument off by up to 2^-52 |g| + 2^-53 ln2 t_max (from t rounded to a
    double), which moves it by at most 0.26 times that relative; g*g*g and its
    product with the tail (3U of a term below g^3/6 * 1.01); the final sum
    (U |E|); the series cut after g^7 (below g^8/8! * 1.01); |E| >= |g| (1 - |g|/2).
    """
    e_max = mp.expm1(g_max)
    tail = 14 * mp.mpf(2) ** -53 + 0.26 * (mp.mpf(2) ** -52 * g_max + mp.mpf(2) ** -53 * LN2 * t_max) * 6
    abs_e = (2 * U * g_max * (1 + g_max) + U * g_max**2 / 2 + U * g_max * (1 + g_max / 2)
             + (tail + 3 * U) * g_max**3 / 6 * mp.mpf(1.01) + U * e_max
             + g_max**8 / 40320 * mp.mpf(1.01))
    return abs_e / (g_max * (1 - g_max / 2))


# 2^w - 1 is used for t in [-1, 0], 2^w for t in [-100, 0].
rel_near = expm1_relative_error(1)
rel_far = expm1_relative_error(100)
print("// expm1 relative error <= %.3f U (|t| <= 1), %.3f U (|t| <= 100)"
      % (float(rel_near / U), float(rel_far / U)))

worst_minus_one = 0
worst_mantissa = 0
rows = []
minus_one_errors = []  # (j, |2^w - 1|, its error bound)
for j in range(-63, 1):
    t_j = mp.mpf(2) ** (mp.mpf(j) / 64)
    d_j = t_j - 1
    rows.append((ext(t_j), ext(d_j)))
    for f in [-f_max, f_max]:
        e = mp.expm1(f * LN2)
        te = abs(t_j * e)
        m = d_j + t_j * e
        v = t_j + t_j * e
        if j == 0:
            # D = 0, T = 1: 2^w - 1 = E exactly as computed
            err_m = rel_near * abs(e)
        else:
            # D_j and T_j rounded, T_j * E rounded, the sum rounded, E's error
            err_m = U * abs(d_j) + 2 * U * te + U * abs(m) + rel_near * te
        err_v = U * t_j + 2 * U * te + U * abs(v) + rel_far * te
        worst_minus_one = max(worst_minus_one, err_m / abs(m))
        minus_one_errors.append((j, abs(m), err_m))
        worst_mantissa = max(worst_mantissa, err_v / v)
print("// 2^w - 1 relative error <= %.3f U; 2^w relative error <= %.3f U"
      % (float(worst_minus_one / U), float(worst_mantissa / U)))
# The same as A |2^w - 1| + C: A the worst relative bound outside bin -1, C
# what bin -1 (where |2^w - 1| < 0.0163) needs beyond A |2^w - 1|.
a = max(err / m for j, m, err in minus_one_errors if j != -1)
c = max(max(err - a * m for j, m, err in minus_one_errors), 0)
print("// 2^w - 1 error <= %.3f U |2^w - 1| + %.3f U" % (float(a / U), float(c / U)))
for t_j, d_j in rows:
    print("    {%s, %s}," % (ext_hex(t_j), ext_hex(d_j)))
