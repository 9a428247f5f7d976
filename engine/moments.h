#ifndef RTSIM_ENGINE_MOMENTS_H
#define RTSIM_ENGINE_MOMENTS_H

#include <cstdint>

/// Count, mean and sum of squared deviations from the mean of a sample, built
/// a value at a time (Welford) or by merging samples (Chan et al.), both
/// without the cancellation of a sum of squares. Deviations are taken from
/// the first value, and kept with their squares in extended precision, whose
/// range holds the square of every double: any finite sample of one sign has
/// a finite standard deviation, accurate however close together its values
/// are. The same values added and merged in the same order give the same bits.
struct Moments {
  std::uint64_t count = 0;
  double shift = 0;              ///< the first value
  long double offset = 0;        ///< of the mean from `shift`
  long double squaredDeviations = 0;

  void add(double x);
  /// As if every value of `other` had been added after these.
  void merge(const Moments& other);
  double mean() const { return static_cast<double>(shift + offset); }
  /// The sample standard deviation (divisor count - 1); NaN below two values.
  double standardDeviation() const;
};

#endif
