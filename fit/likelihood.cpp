#include "fit/likelihood.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/inhibition_filter.h"
#include "fit/inhibition_path.h"
#include "fit/parallel_tasks.h"
#include "fit/transition_kernel.h"

namespace {

// The logarithms of the transitions' densities are summed in blocks of this
// many, so that the sum's order is fixed.
constexpr std::size_t kBlock = 64;

// A value as it was given, every digit of the double.
std::string text(double value) {
  std::ostringstream out;
  out << std::setprecision(17) << value;
  return out.str();
}

// Only y0 may be 0. The finiteness test comes first, so NaN and infinities are refused for all
// six.
void checkParameters(const ModelParameters& p) {
  const struct {
    const char* name;
    double value;
    bool zeroAllowed;
  } values[] = {{"A", p.A, false},   {"a1", p.a1, false}, {"a0", p.a0, false},
                {"c1", p.c1, false}, {"c0", p.c0, false}, {"y0", p.y0, true}};
  for (const auto& v : values) {
    const bool ok = std::isfinite(v.value) && (v.zeroAllowed ? v.value >= 0 : v.value > 0);
    if (!ok)
      throw std::invalid_argument(std::string(v.name) + " must be a finite number " +
                                  (v.zeroAllowed ? "of at least 0" : "above 0") + ", not " + text(v.value));
  }
}

void checkData(const ObservedSeries& data) {
  for (std::size_t s = 0; s < data.size(); ++s)
    for (std::size_t r = 0; r < data[s].size(); ++r)
      if (!std::isfinite(data[s][r]) || data[s][r] <= 0)
        throw std::invalid_argument("reaction time " + std::to_string(r + 1) + " of series " + std::to_string(s + 1) +
                                    " is not a finite number above 0: " + text(data[s][r]));
}

struct Transition {
  double from, to;
};

}  // namespace

double logLikelihood(const ObservedSeries& data, const ModelParameters& parameters, const LikelihoodOptions& options) {
  checkParameters(parameters);
  checkData(data);
  if (options.threads < 1)
    throw std::invalid_argument("threads must be at least 1, not " + std::to_string(options.threads));
  if (options.steps < 1) throw std::invalid_argument("steps must be at least 1, not " + std::to_string(options.steps));

  // The paths first: they are cheap, and an impossible series ends the work.
  std::vector<Transition> transitions;
  std::size_t restless = 0;
  for (const std::vector<double>& series : data) {
    const InhibitionPath path = inhibitionPath(series, parameters);
    if (!path.possible) return -std::numeric_limits<double>::infinity();
    double before = parameters.y0;
    for (std::size_t n = 0; n < path.inhibition.size(); ++n) {
      if (path.restless[n])
        ++restless;
      else
        transitions.push_back({before, path.inhibition[n]});
      before = path.inhibition[n];
    }
  }

  double largestStart = parameters.y0;
  for (const Transition& t : transitions) largestStart = std::max(largestStart, t.from);
  const TransitionKernel kernel(parameters, options.steps, largestStart);
  // The error of a log-density falls as C/steps², so with n2 = steps and
  // n1 = 4/5 of it, (n2²·log p2 − n1²·log p1)/(n2² − n1²) cancels C.
  const std::uint32_t coarse = std::max<std::uint32_t>(1, options.steps * 4 / 5);
  const bool extrapolate = options.extrapolate && coarse < options.steps;
  const TransitionKernel coarseKernel(parameters, extrapolate ? coarse : 1, largestStart);
  const long double fine2 = static_cast<long double>(options.steps) * options.steps, coarse2 = static_cast<long double>(coarse) * coarse;
  const long double fineWeight = fine2 / (fine2 - coarse2), coarseWeight = coarse2 / (fine2 - coarse2);

  // Every density first, on all threads (the kernel evolves several side by
  // side), then their logarithms summed in blocks of a fixed order.
  std::vector<double> from(transitions.size()), to(transitions.size());
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    from[i] = transitions[i].from;
    to[i] = transitions[i].to;
  }
  std::vector<double> fineDensity(transitions.size()), coarseDensity(extrapolate ? transitions.size() : 0);
  kernel.densities(from, to, fineDensity, options.threads);
  if (extrapolate) coarseKernel.densities(from, to, coarseDensity, options.threads);
  const std::size_t blocks = (transitions.size() + kBlock - 1) / kBlock;
  std::vector<long double> sums(blocks, 0.0L);
  for (std::size_t b = 0; b < blocks; ++b) {
    long double sum = 0;
    const std::size_t end = std::min(transitions.size(), (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) {
      const long double fine = std::log(static_cast<long double>(fineDensity[i]));
      if (extrapolate)
        sum += fineWeight * fine - coarseWeight * std::log(static_cast<long double>(coarseDensity[i]));
      else
        sum += fine;
    }
    sums[b] = sum;
  }

  long double total = static_cast<long double>(restless) * -(static_cast<long double>(parameters.c1) * parameters.A) +
                      static_cast<long double>(transitions.size()) * std::log(static_cast<long double>(parameters.a0));
  for (const long double sum : sums) total += sum;
  return static_cast<double>(total);
}

double observedLogLikelihood(const ObservedSeries& data, const ModelParameters& parameters,
                             const Observation& observation, const LikelihoodOptions& options) {
  checkParameters(parameters);
  checkObservation(observation);
  if (options.threads < 1)
    throw std::invalid_argument("threads must be at least 1, not " + std::to_string(options.threads));
  if (options.steps < 1) throw std::invalid_argument("steps must be at least 1, not " + std::to_string(options.steps));
  if (options.filterSteps < 1)
    throw std::invalid_argument("filterSteps must be at least 1, not " + std::to_string(options.filterSteps));
  bool missing = false;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::size_t s = 0; s < data.size(); ++s)
    for (std::size_t r = 0; r < data[s].size(); ++r) {
      const double time = data[s][r];
      if (std::isnan(time)) {
        missing = true;
        continue;
      }
      if (!std::isfinite(time) || time <= 0)
        throw std::invalid_argument("reaction time " + std::to_string(r + 1) + " of series " + std::to_string(s + 1) +
                                    " is not a finite number above 0: " + text(time));
      low = std::min(low, time);
      high = std::max(high, time);
    }
  // Without noise, contaminants or a gap the times less t0 give the path
  // of the inhibition itself: the product of pairs, exact and fastest. A
  // gap leaves the inhibition after it unknown, so the series needs the
  // filter even without noise (docs/fitting.md).
  if (!observation.blurred() && !missing) {
    ObservedSeries shifted = data;
    for (std::vector<double>& series : shifted)
      for (double& time : series) {
        time -= observation.t0;
        if (!(time > 0)) return -std::numeric_limits<double>::infinity();
      }
    return logLikelihood(shifted, parameters, options);
  }
  return filteredLogLikelihood(data, parameters, observation, low, high, {options.filterSteps, options.threads});
}
