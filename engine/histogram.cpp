/*
 * Counts values in equal fine bins laid out at construction, then answers quantiles and coarser
 * bars from the counts alone; the values themselves are not kept. add() puts a value in exactly
 * one of a bin, below_ or above_ and raises total_ with it, and quantile() relies on that sum when
 * it walks upward. freedmanDiaconisBars() derives a bar width from two quantiles and groups whole
 * fine bins, so a bin's count is never split between bars.
 */
#include "engine/histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

Histogram::Histogram(double low, double high, std::size_t bins)
    : low_(low), high_(high), width_((high - low) / static_cast<double>(bins)), counts_(bins) {
  // With no bins, width_ came from a floating-point division, which gives infinity or NaN instead
  // of trapping. The negated comparisons refuse NaN as well.
  if (bins == 0 || !(low < high) || !std::isfinite(low) || !std::isfinite(high) || !(width_ > 0))
    throw std::invalid_argument("a histogram needs a finite range and at least one bin");
}

Histogram Histogram::around(double mean, double spread) {
  if (!std::isfinite(mean)) mean = 0;
  // A mean of 400 with a NaN spread gives a spread of 100, and so the range 0 to 2400.
  if (!(spread > 0) || !std::isfinite(spread)) spread = mean != 0 ? std::fabs(mean) / 4 : 1;
  const double low = std::max(0.0, mean - 10 * spread);
  double high = mean + 20 * spread;
  // A spread far below the mean's last digit would leave no room for bins.
  if (!((high - low) / static_cast<double>(kFineBins) > 0)) high = std::max(low + 1, low * 2);
  if (!std::isfinite(high)) high = std::numeric_limits<double>::max();
  return Histogram(low, high, kFineBins);
}

void Histogram::add(double x) {
  ++total_;
  if (x < low_) {
    ++below_;
    return;
  }
  // Also catches NaN, for which every comparison is false.
  if (!(x < high_)) {
    ++above_;
    return;
  }
  // The division can round a value just below high up to the bin count.
  const auto bin = std::min(static_cast<std::size_t>((x - low_) / width_), counts_.size() - 1);
  ++counts_[bin];
}

void Histogram::merge(const Histogram& other) {
  if (other.counts_.size() != counts_.size() || other.low_ != low_ || other.high_ != high_)
    throw std::invalid_argument("histograms of different bins cannot be merged");
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  below_ += other.below_;
  above_ += other.above_;
  total_ += other.total_;
}

double Histogram::quantile(double p) const {
  if (total_ == 0) return std::numeric_limits<double>::quiet_NaN();
  const double target = std::clamp(p, 0.0, 1.0) * static_cast<double>(total_);
  double passed = static_cast<double>(below_);
  // With p = 0 this returns low_, even when the smallest value lies far above it.
  if (target <= passed) return low_;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    const double count = static_cast<double>(counts_[i]);
    // Here target is above passed, so the fraction is above 0 and at most 1. Two bins of 2 values
    // each and p = 0.75 give target 3: the first bin passes 2, and the second yields low_ + 1.5 *
    // width_.
    if (count > 0 && target <= passed + count) return low_ + (static_cast<double>(i) + (target - passed) / count) * width_;
    passed += count;
  }
  return high_;
}

HistogramBars freedmanDiaconisBars(const Histogram& histogram, std::size_t maxBars) {
  HistogramBars bars;
  const std::vector<std::uint64_t>& counts = histogram.counts();
  const auto first = std::find_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; });
  if (first == counts.end()) return bars;
  const auto last = std::find_if(counts.rbegin(), counts.rend(), [](std::uint64_t c) { return c != 0; }).base() - 1;
  const auto firstBin = static_cast<std::size_t>(first - counts.begin());
  const auto lastBin = static_cast<std::size_t>(last - counts.begin());

  const double interquartile = histogram.quantile(0.75) - histogram.quantile(0.25);
  const double n = static_cast<double>(histogram.total());
  const double width = 2 * interquartile / std::cbrt(n);
  // An interquartile range of 100 over 1000 values gives a width of 20, or 40 fine bins of 0.5. A
  // range of 0 rounds to 0 bins, which the next line raises to 1.
  std::size_t perBar = std::isfinite(width) ? static_cast<std::size_t>(std::llround(width / histogram.binWidth())) : 1;
  perBar = std::max<std::size_t>(perBar, 1);
  // Bars start on multiples of their width from the range's low end, so the
  // same fine bins always share a bar.
  // Starting on a multiple can add a bar at either end; stay within maxBars.
  maxBars = std::max<std::size_t>(maxBars, 1);
  // Rounded up: bins 3 to 12 in at most 2 bars need 5 per bar. Those bars would start at bins 0, 5
  // and 10, one too many, so the loop goes on to 7.
  perBar = std::max(perBar, (lastBin - firstBin + 1 + maxBars - 1) / maxBars);
  while (lastBin / perBar - firstBin / perBar + 1 > maxBars) ++perBar;

  const std::size_t firstBar = firstBin / perBar;
  const std::size_t lastBar = lastBin / perBar;
  bars.width = histogram.binWidth() * static_cast<double>(perBar);
  bars.start = histogram.low() + static_cast<double>(firstBar * perBar) * histogram.binWidth();
  bars.counts.assign(lastBar - firstBar + 1, 0);
  for (std::size_t i = firstBin; i <= lastBin; ++i) bars.counts[i / perBar - firstBar] += counts[i];
  return bars;
}
