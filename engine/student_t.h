#ifndef RTSIM_ENGINE_STUDENT_T_H
#define RTSIM_ENGINE_STUDENT_T_H

#include <cstdint>

/// The 0.975 quantile of Student's t distribution with `degreesOfFreedom`
/// (at least 1) degrees of freedom: the factor of the standard error in the
/// half-width of a two-sided 95 % confidence interval of a mean. Accurate to
/// about 1e-12 relative.
double studentT975(std::uint64_t degreesOfFreedom);

#endif
