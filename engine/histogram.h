#ifndef RTSIM_ENGINE_HISTOGRAM_H
#define RTSIM_ENGINE_HISTOGRAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

/// Counts of values in equal fine bins over a fixed range [low, high), with
/// one counter for the values below it and one for those above it (NaN
/// included). Its memory is fixed when it is made, however many values it
/// counts, and counts add up: merging in any order gives the same counts.
class Histogram {
 public:
  /// Fine bins of a histogram made by around().
  static constexpr std::size_t kFineBins = 8192;

  /// `bins` equal bins over [low, high); needs low < high, both finite, and
  /// at least one bin.
  Histogram(double low, double high, std::size_t bins);

  /// A histogram for reaction times whose model mean is `mean` and standard
  /// deviation `spread`: from 10 spreads below the mean (not below 0) to 20
  /// above it, in kFineBins bins. A spread that is not a positive finite
  /// number is taken as a quarter of the mean's size (or 1).
  static Histogram around(double mean, double spread);

  void add(double x);
  /// Adds the counts of `other`, which must have the same range and bins.
  void merge(const Histogram& other);

  double low() const { return low_; }
  double high() const { return high_; }
  double binWidth() const { return width_; }
  const std::vector<std::uint64_t>& counts() const { return counts_; }
  std::uint64_t below() const { return below_; }
  std::uint64_t above() const { return above_; }
  /// Every value added: the bins, below and above.
  std::uint64_t total() const { return total_; }

  /// The p-quantile (0 <= p <= 1) of the values, linear within a bin; values
  /// below the range count as `low`, values above it as `high`. NaN when empty.
  double quantile(double p) const;

 private:
  double low_;
  double high_;
  double width_;
  std::vector<std::uint64_t> counts_;
  std::uint64_t below_ = 0;
  std::uint64_t above_ = 0;
  std::uint64_t total_ = 0;
};

/// Bars to draw: `counts[i]` values lie in [start + i * width, start + (i + 1) * width).
struct HistogramBars {
  double start = 0;
  double width = 0;
  std::vector<std::uint64_t> counts;
};

/// The histogram's values in bars of the Freedman-Diaconis width (twice the
/// interquartile range over the cube root of the count), rounded to a whole
/// number of fine bins (at least one), but never more than `maxBars` bars
/// between the first and the last fine bin that holds a value. Values outside
/// the range are not in any bar. No bars when no value is in the range.
HistogramBars freedmanDiaconisBars(const Histogram& histogram, std::size_t maxBars = 400);

#endif
