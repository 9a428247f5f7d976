/*
 * Turns model parameters into the logarithms that a search moves in, and back, and builds the
 * start and bounds of that search from observed statistics. A coordinate vector holds the free
 * parameters in the order of `free`, then sigma, then pc, the last two only when they are free.
 * The conversions both ways and the bounds all depend on this order and on the same choice of
 * multiplying a1 and c1 by A.
 */
#include "fit/search_space.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Indexed by the value of Parameter, so the order must match the enum.
const std::array<const char*, 6> kParameterNames = {"A", "a1", "a0", "c1", "c0", "y0"};
const std::array<const char*, 5> kDerivedNames = {"MeanRT", "SD", "q", "work_step", "rest_step"};

namespace {

constexpr double kReach = 6.907755278982137;  // ln 1000
// pc is searched as ln(pc) / kContaminantScale: the objective changes in
// steps as contaminants come and go, and a simplex of the usual size in
// ln(pc) barely leaves its start.
constexpr double kContaminantScale = 3;

bool isScale(Parameter p) {
  return p == Parameter::a1 || p == Parameter::a0 || p == Parameter::c0 || p == Parameter::y0;
}

// `observed` runs parallel to `statistics`; the first match counts, and `otherwise` stands in for
// a statistic that was not given.
double valueOf(const std::vector<Statistic>& statistics, std::span<const double> observed, Statistic wanted,
               double otherwise) {
  for (std::size_t i = 0; i < statistics.size(); ++i)
    if (statistics[i] == wanted) return observed[i];
  return otherwise;
}

}  // namespace

namespace {

bool relativeToA(Parameter p) { return p == Parameter::a1 || p == Parameter::c1; }

}  // namespace

// With timesA the coordinates of a1 and c1 hold their products with A, so the division waits until
// the first loop has set A. A product of 0.08 at A = 0.2 gives a1 = 0.4.
ModelParameters SearchSpace::at(std::span<const double> logs) const {
  ModelParameters p = base;
  for (std::size_t i = 0; i < free.size(); ++i) p[free[i]] = std::exp(logs[i]);
  if (timesA)
    for (Parameter r : free)
      if (relativeToA(r)) p[r] /= p.A;
  return p;
}

// pc comes directly after the parameters when sigma is not free, hence the running index.
Observation SearchSpace::observationAt(std::span<const double> logs) const {
  Observation o = observation;
  std::size_t i = free.size();
  if (freeSigma) o.sigma = std::exp(logs[i++]);
  if (freePc) o.pc = std::exp(kContaminantScale * logs[i]);
  return o;
}

// The inverse of at() and observationAt(); without `observed` it takes the space's own
// observation. Free values must be above 0 to have a finite logarithm.
std::vector<double> SearchSpace::logsOf(const ModelParameters& parameters, const Observation* observed) const {
  std::vector<double> logs;
  for (Parameter p : free)
    logs.push_back(std::log(timesA && relativeToA(p) ? parameters[p] * parameters.A : parameters[p]));
  const Observation& o = observed ? *observed : observation;
  if (freeSigma) logs.push_back(std::log(o.sigma));
  if (freePc) logs.push_back(std::log(o.pc) / kContaminantScale);
  return logs;
}

void checkFixed(const std::array<std::optional<double>, 6>& fixed) {
  bool anyFree = false;
  bool scaleSet = false;
  for (int i = 0; i < 6; ++i) {
    const auto p = static_cast<Parameter>(i);
    if (!fixed[i]) {
      anyFree = true;
      continue;
    }
    const double value = *fixed[i];
    const bool allowed = p == Parameter::y0 ? value >= 0 : value > 0;
    if (!std::isfinite(value) || !allowed)
      throw std::invalid_argument(std::string("the fixed value of ") + kParameterNames[i] +
                                  (p == Parameter::y0 ? " must be 0 or above" : " must be above 0"));
    // A y0 fixed at 0 is allowed but sets no scale, since 0 times any factor stays 0.
    if (isScale(p) && value > 0) scaleSet = true;
  }
  if (!anyFree) throw std::invalid_argument("every parameter is fixed: nothing is left to estimate");
  if (!scaleSet)
    throw std::invalid_argument(
        "a1, a0, c0 and y0 scaled together give the same reaction times: fix one of a1, a0 and c0, or y0 above 0");
}

SearchSpace makeSearchSpace(const std::vector<Statistic>& statistics, std::span<const double> observed,
                            const std::array<std::optional<double>, 6>& fixed, const Observation& observation,
                            bool freeSigma, bool freePc) {
  const double mean = valueOf(statistics, observed, Statistic::Mean, 1);
  const double first = valueOf(statistics, observed, Statistic::FirstMean, mean);
  // The floor keeps `spread` and the logarithms of the sigma bounds usable when the SD is 0 or not
  // given.
  const double sd = std::max(valueOf(statistics, observed, Statistic::SD, 0), 1e-3 * mean);
  const double lag1 = valueOf(statistics, observed, Statistic::Lag1, -0.35);
  const double low =
      valueOf(statistics, observed, Statistic::Minimum, valueOf(statistics, observed, Statistic::Q05, 0.5 * mean));

  // In units of a0 = 1 first.
  ModelParameters guess;
  guess.a0 = 1;
  guess.A = std::clamp(low, 0.05 * mean, 0.95 * mean);
  guess.a1 = std::max(0.05, mean / guess.A - 1);
  // A lag-1 correlation of -0.35 gives q = 0.3. The clamp keeps ln q below 0 and 1 - q above 0 for
  // the divisions that follow.
  const double q = std::clamp(1 + 2 * lag1, 0.05, 0.9);
  const double r = -std::log(q) / guess.A;             // c1 / g
  const double spread = sd * sd / (2 * (1 - q));       // (a1/c1)^2 g
  // g at most 50 keeps c1·A = g·(−ln q), the work steps per reaction, modest.
  const double g = std::clamp(guess.a1 * guess.a1 / (spread * r) / r, 1.2, 50.0);
  // For mean 0.6, lowest time 0.3, SD 0.1 and q = 0.3, A is 0.3, a1 is 1 and r about 4.01, so g
  // comes to about 8.7 and c1 to about 35. As g is at least 1.2, c0 stays above 0.
  guess.c1 = g * r;
  guess.c0 = g - 1;
  const double stationary = guess.a1 * g / guess.c1;  // mean inhibition
  // A first reaction slower than the mean raises y0 above the stationary level; the floor keeps it
  // positive when the first is much faster.
  guess.y0 = std::max(0.05 * stationary, (first - mean) / (1 - q) + stationary);

  // Carry the scale to the parameter that fixes it.
  for (Parameter p : {Parameter::a0, Parameter::a1, Parameter::c0, Parameter::y0}) {
    // The first of these fixed above 0 sets the factor for all four: a1 fixed at 2 against a guess
    // of 1 doubles each. Other fixed values overwrite the guess afterwards.
    const auto& value = fixed[static_cast<int>(p)];
    if (value && *value > 0) {
      const double factor = *value / guess[p];
      for (Parameter s : {Parameter::a1, Parameter::a0, Parameter::c0, Parameter::y0}) guess[s] *= factor;
      break;
    }
  }

  SearchSpace space;
  space.base = guess;
  space.timesA = !fixed[static_cast<int>(Parameter::A)];
  for (int i = 0; i < 6; ++i) {
    const auto p = static_cast<Parameter>(i);
    if (fixed[i]) space.base[p] = *fixed[i];
  }
  for (int i = 0; i < 6; ++i) {
    const auto p = static_cast<Parameter>(i);
    if (fixed[i]) continue;
    space.free.push_back(p);
    // The same transform as in logsOf, so the guess lies within its bounds.
    const double centre = std::log(space.timesA && relativeToA(p) ? space.base[p] * space.base.A : space.base[p]);
    // Other parameters may move by a factor of 1000 either way; y0 may fall by a million, as it
    // can lie close to 0.
    space.lower.push_back(centre - (p == Parameter::y0 ? 2 * kReach : kReach));
    space.upper.push_back(centre + kReach);
  }
  space.observation = observation;
  space.freeSigma = freeSigma;
  space.freePc = freePc;
  if (freeSigma) {
    // Between the 1 % and the 5 % quantile lie 1.3 SDs of a normal lower
    // tail; the point mass at A, where there is one, is blurred by sigma.
    const double q01 = valueOf(statistics, observed, Statistic::Q01, low);
    const double q05 = valueOf(statistics, observed, Statistic::Q05, low);
    const double start = std::clamp((q05 - q01) / 1.3, 1e-3 * sd, 0.5 * sd);
    space.observation.sigma = start;
    // The start is clamped to 0.001 to 0.5 SDs, strictly inside these bounds.
    space.lower.push_back(std::log(1e-4 * sd));
    space.upper.push_back(std::log(2 * sd));
  }
  if (freePc) {
    space.observation.pc = kContaminantsStart;
    // Bounds are divided by the scale like the coordinate itself, here about -3.07 to -0.24.
    space.lower.push_back(std::log(1e-4) / kContaminantScale);
    space.upper.push_back(std::log(0.49) / kContaminantScale);
  }
  return space;
}

// The order must match kDerivedNames; the SD is what MeanPlusSD() adds to the mean.
std::array<double, 5> derivedQuantities(const ModelParameters& p) {
  const double meanRT = p.MeanRT();
  return {meanRT, p.MeanPlusSD() - meanRT, p.q(), 1 / p.c1, p.a1 / p.a0 / p.c1};
}
