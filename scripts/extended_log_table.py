#!/usr/bin/env python3
"""Prints the table of model/extended_log.cpp and the error bound of
extended_log::lnBelowOne (needs python3-mpmath; not part of the build).

u = m * 2^E with m in [1, 2); bin j is the top 8 bits of m's fraction. From
bin kHalve on, m is halved and E raised by one, so that m lies in about
[0.707, 1.414). Each bin has a divisor inverse `inv` of 11 significant bits
near 1/(bin centre) (1 for the two bins just below 1), so r = m*inv - 1 is
exact in the extended format, and -ln(inv) rounded to the nearest extended
value. ln u = E ln2 + (-ln inv) + ln1p(r).
"""
import mpmath as mp

mp.mp.prec = 300
BINS = 256
HALVE = 106
LN2 = mp.log(2)


def ext_hex(x):
    """x rounded to nearest 64-bit significand, as a C++ long double literal."""
    if x == 0:
        return "0.0L"
    sign = "-" if x < 0 else ""
    x = abs(x)
    e = int(mp.floor(mp.log(x, 2)))
    m = int(mp.nint(x * mp.mpf(2) ** (63 - e)))
    if m == 2**64:
        m, e = m // 2, e + 1
    assert 2**63 <= m < 2**64
    return "%s0x%016xp%dL" % (sign, m, e - 63)


def double_hex(x):
    assert mp.nint(x * 2**60) == x * 2**60
    return float(x).hex()


rows = []
max_r = 0
worst = 0  # the relative error bound, in units of 2^-64
for j in range(BINS):
    lo, hi = 1 + mp.mpf(j) / BINS, 1 + mp.mpf(j + 1) / BINS
    if j >= HALVE:
        lo, hi = lo / 2, hi / 2
    if j >= BINS - 2:
        inv = mp.mpf(1)
    else:
        x = 2 / (lo + hi)
        e = mp.floor(mp.log(x, 2))
        inv = mp.nint(x * 2 ** (10 - e)) / 2 ** (10 - e)
        assert inv * 2 ** (10 - e) < 2**11
    t = -mp.log(inv)
    r_max = max(abs(lo * inv - 1), abs(hi * inv - 1))
    max_r = max(max_r, r_max)
    p_max = -mp.log(1 - r_max)
    # The polynomial's own roundings, absolute in units of 2^-64: r*r and
    # r - r*r/2 in the extended format; the tail (1/3 - r/4 + ...) in doubles
    # from r within 2^-53 (m*inv - 1 in doubles), its coefficients rounded and
    # nine operations (with r's error, which moves it by at most 0.8 * 2^-53
    # relative, below 16 roundings of 2^-53 of a term below |r|^3/3 * 1.01),
    # r*r*r and its product with the tail (3 roundings of the same term); the
    # final sum; and the series cut after r^8 (alternating or not, below
    # |r|^9/9/(1-|r|)).
    poly = r_max**2 / 2 + r_max + (16 * 2**11 + 3) * r_max**3 / 3 * mp.mpf(1.01) + p_max
    cut = r_max**9 / 9 / (1 - r_max) * mp.mpf(2) ** 64
    for ep in ([0] if j >= HALVE else []) + [-1, -2, -3, -4, -8, -1022]:
        ls = [abs(ep * LN2 + mp.log(lo)), abs(ep * LN2 + mp.log(hi))]
        if inv == 1 and ep == 0:
            # ln u = ln1p(r) alone: every error scales with |r| <= |ln u|/(1-|r|)
            ratio = (poly + p_max) / r_max / (1 - r_max) + cut / r_max / (1 - r_max) ** 2
        else:
            # the table value, E ln2 + table, E ln2_lo + polynomial, the final sum
            num = abs(t) + (abs(ep * LN2 + t) if ep else 0) + p_max + max(ls)
            num += poly + cut + abs(ep) * mp.mpf(2) ** -44  # E * ln2_lo, ln2_lo a double
            ratio = num / min(ls)
        worst = max(worst, ratio)
    rows.append((inv, t))

ln2_hi = mp.nint(LN2 * 2**53) / 2**53
print("// |r| <= 2^%.3f; relative error <= %.3f * 2^-64 = 2^%.3f"
      % (float(mp.log(max_r, 2)), float(worst), float(mp.log(worst, 2) - 64)))
print("// ln2 hi %s lo %s" % (double_hex(ln2_hi), float(LN2 - ln2_hi).hex()))
for inv, t in rows:
    print("    {%s, %s}," % (double_hex(inv), ext_hex(t)))
