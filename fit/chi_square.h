#ifndef RTSIM_FIT_CHI_SQUARE_H
#define RTSIM_FIT_CHI_SQUARE_H

/// P(X >= x) for X chi-square distributed with `df` degrees of freedom
/// (df >= 1, x >= 0), to about 1e-12.
double chiSquareUpperTail(double x, int df);

#endif
