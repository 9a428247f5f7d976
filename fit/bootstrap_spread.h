#ifndef RTSIM_FIT_BOOTSTRAP_SPREAD_H
#define RTSIM_FIT_BOOTSTRAP_SPREAD_H

#include <vector>

#include "fit/estimator.h"

/// Sets the quantity's se to the sample SD of its bootstrap replicates'
/// values and its interval to their 2.5 % and 97.5 % quantiles (the
/// percentile interval); all three NaN without values (the quantity fixed,
/// or no bootstrap), se NaN with one.
void addSpread(FitQuantity& quantity, std::vector<double> values);

#endif
