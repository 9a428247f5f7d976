#!/usr/bin/env python3
"""Prints the tables of model/lane_tables.cpp and the error bounds of the
double-double logarithm and power of two in model/lane_kernels.h (needs
python3-mpmath; not part of the build).

Logarithm: u = m * 2^E, bin j the top 8 bits of u's fraction; from bin HALVE
on m is halved and E raised by one (m in about [0.707, 1.414)). Each bin has
an inverse `inv` with 9 fraction bits (8 in the halved bins, where inv >= 1),
so that r = m*inv - 1 is a double exactly (an FMA): m's last place is 2^-52
(2^-53 halved), inv's 2^-9 (2^-8), so r is a multiple of 2^-61 below 2^-8
in size, 53 bits. -ln(inv) is stored as a sum of two doubles.
  ln u = E ln2 + (-ln inv) + r - r^2/2 + r^3 Q(r),
  Q(r) = 1/3 - r/4 + r^2/5 - r^3/6 + r^4/7 - r^5/8 + r^6/9   (doubles)
Q in Estrin's form, (1/3 - r/4) + s((1/5 - r/6) + s((1/7 - r/8) + s/9)) with
s = r^2 rounded: the pairs side by side, then three steps in s. r^2 is exact
as two doubles; the rest are double-double sums (exact) whose low parts are
added in doubles.

Power of two: t = k/64 + f, k = 64 n + j with j in [0, 63], |f| <= 2^-7,
g = f ln2 (double-double), 2^t = 2^n T_j (1 + expm1 g), T_j = 2^(j/64) as two
doubles, expm1 g = g + g^2/2 + g^3 R(g),
  R(g) = 1/6 + g/24 + g^2/120 + g^3/720 + g^4/5040 + g^5/40320   (doubles),
in Estrin's form as Q, (1/6 + g/24) + s((1/120 + g/720) + s(1/5040 + g/40320)).
"""
import mpmath as mp

mp.mp.prec = 300
BINS = 256
HALVE = 106
U = mp.mpf(2) ** -53  # a double's unit roundoff
LN2 = mp.log(2)


def split(x):
    """x as hi + lo, each rounded to nearest double."""
    hi = mp.mpf(float(x))
    lo = mp.mpf(float(x - hi))
    return hi, lo


def hexd(x):
    return float(x).hex()


def ulps64(x):
    return float(x / mp.mpf(2) ** -64)


# --- the logarithm -----------------------------------------------------------
log_rows = []
r_all = 0
log_worst = 0  # relative error bound of ln u
for j in range(BINS):
    lo, hi = 1 + mp.mpf(j) / BINS, 1 + mp.mpf(j + 1) / BINS
    bits = 9
    if j >= HALVE:
        lo, hi = lo / 2, hi / 2
        bits = 8
    inv = mp.nint(2 / (lo + hi) * 2**bits) / 2**bits
    r_max = max(abs(lo * inv - 1), abs(hi * inv - 1))
    assert r_max < mp.mpf(2) ** -8  # r is exact in a double
    r_all = max(r_all, r_max)
    t = -mp.log(inv)
    th, tl = split(t)
    # Errors, absolute: the table (2^-53 of tl); the tail r^3 Q(r): Q's
    # coefficients and Estrin steps (the roundings of 1/3 - r/4 and of the
    # last step, both at Q's size; those inside are scaled by s < 2^-16),
    # r*r^2 (r^2's high part rounded) and the product, and the sums of low
    # parts it enters (at most 9 roundings of 2^-53 of a term below
    # |r|^3/3 * 1.01); the cut after r^9 (below
    # |r|^10/10/(1-|r|)); the other low parts' sum (six additions of terms
    # each below 2^-52 of the result, at 2^-53 each).
    tail = r_max**3 / 3 * mp.mpf(1.01)
    base = 9 * U * tail + r_max**10 / 10 / (1 - r_max) + abs(tl) * U
    for e in ([0] if j >= HALVE else []) + [-1, -2, -1022]:
        least = min(abs(e * LN2 + mp.log(lo)), abs(e * LN2 + mp.log(hi)))
        if inv == 1 and e == 0:
            continue  # below
        # E ln2: ln2 = L2h + L2l + (below 2^-97 ln2), E L2l rounded (2^-53)
        ln2_err = abs(e) * (mp.mpf(2) ** -97 + U * mp.mpf(2) ** -42)
        sums = 6 * U * 4 * U * (abs(e) * LN2 + abs(t) + r_max)
        ratio = (base + ln2_err + sums) / least
        log_worst = max(log_worst, ratio)
    # The ratio in the first bins above the halving line and bin 255 (inv = 1,
    # E = 0, ln u = r + ...): every error term scales with |r|^3 or smaller
    # against |ln u| >= |r| (1 - |r|), so its worst case is r_max.
    if inv == 1:
        ratio = (9 * U * r_max**2 / 3 * mp.mpf(1.01) + r_max**9 / 10 / (1 - r_max)) / (1 - r_max)
        log_worst = max(log_worst, ratio)
    log_rows.append((inv, th, tl))

# ln2 with 42 bits in the high part, so that E * L2h is exact for |E| < 2^11.
l2h = mp.floor(LN2 * 2**42) / 2**42
l2l = mp.mpf(float(LN2 - l2h))

# --- the power of two --------------------------------------------------------
exp_rows = []
for j in range(64):
    exp_rows.append(split(mp.mpf(2) ** (mp.mpf(j) / 64)))
# |f| <= 2^-7 (k the nearest integer to 64 t_hi; t_lo below 2^-46 adds to f).
g_max = LN2 * (mp.mpf(2) ** -7 + mp.mpf(2) ** -46)
# expm1 g relative to |expm1 g| >= |g| (1 - |g|/2): the tail g^3 R(g): R's
# coefficients and Estrin steps, two products and the sums it enters (10
# roundings of 2^-53 of a term below |g|^3/6 * 1.01: as for Q, the Estrin
# form rounds twice at R's size, 1/6 + g/24 and the last step); g's own error as two
# doubles (f ln2: the product's low part and t_lo ln2, 3 roundings of 2^-53
# of a term below 2^-52 |g|, where |t| < 2^-7 and t_lo is below 2^-53 |t|;
# elsewhere 1 - 2^t is above 0.005 and the same roundings are below 2^-99);
# the cut after g^8 (below |g|^9/9!/(1-|g|)); the low parts' sum.
exp_num = (10 * U * g_max**3 / 6 * mp.mpf(1.01) + 3 * U * mp.mpf(2) ** -52 * g_max
           + g_max**9 / mp.factorial(9) / (1 - g_max) + 4 * U * 2 * U * g_max)
exp_rel = exp_num / (g_max * (1 - g_max / 2))
# The same ratio at smaller g only falls (every term is of order g^2 or more
# against g, or fixed relative).
# 1 - 2^t = 1 - 2^n T_j - 2^n T_j expm1 g: relative to 1 - 2^t it errs by at
# most the error of expm1 g times |2^n T_j expm1 g| / |1 - 2^t| (the "near"
# factor below: 1 at k = 0, less at k = -1 and beyond), the table's 2^-106
# and the sums' 2^-104.
f_max = mp.mpf(2) ** -7 + mp.mpf(2) ** -46
near = max(mp.mpf(1), max(mp.mpf(2) ** (mp.mpf(k) / 64) * abs(mp.expm1(f * LN2)) / (1 - mp.mpf(2) ** (mp.mpf(k) / 64 + f))
                          for k in range(-4, 0) for f in (f_max, -f_max)))
one_minus_rel = exp_rel * near + mp.mpf(2) ** -100

print("// Printed by scripts/lane_tables.py")
print("// log: |r| <= 2^%.3f, relative error <= %.4f * 2^-64 = 2^%.3f"
      % (float(mp.log(r_all, 2)), ulps64(log_worst), float(mp.log(log_worst, 2))))
print("// exp2: |g| <= 2^%.3f, expm1 relative error <= %.4f * 2^-64, 1 - 2^t relative <= %.4f * 2^-64 (near factor %.3f)"
      % (float(mp.log(g_max, 2)), ulps64(exp_rel), ulps64(one_minus_rel), float(near)))
print("// ln2 high %s low %s" % (hexd(l2h), hexd(l2l)))
log2e_h, log2e_l = split(1 / LN2)
ln2_h, ln2_l = split(LN2)
print("// log2(e) %s %s; ln2 %s %s" % (hexd(log2e_h), hexd(log2e_l), hexd(ln2_h), hexd(ln2_l)))
print("const double kLogInverse[256] = {")
print("\n".join("    %s," % hexd(r[0]) for r in log_rows))
print("};")
print("const double kMinusLogHigh[256] = {")
print("\n".join("    %s," % hexd(r[1]) for r in log_rows))
print("};")
print("const double kMinusLogLow[256] = {")
print("\n".join("    %s," % hexd(r[2]) for r in log_rows))
print("};")
print("const double kExp2High[64] = {")
print("\n".join("    %s," % hexd(r[0]) for r in exp_rows))
print("};")
print("const double kExp2Low[64] = {")
print("\n".join("    %s," % hexd(r[1]) for r in exp_rows))
print("};")
