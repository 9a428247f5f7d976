#include "fit/likelihood_fit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/csv_tables.h"
#include "engine/observation.h"
#include "fit/chi_square.h"
#include "fit/inhibition_path.h"
#include "fit/likelihood.h"
#include "fit/optimiser.h"
#include "fit/parallel_tasks.h"
#include "fit/search_space.h"
#include "fit/statistics.h"
#include "model/checked.h"
#include "model/random.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// What the search sees where the likelihood is 0 (an impossible series) or
// cannot be computed: Nelder–Mead only compares values.
constexpr double kFar = 1e30;
// Half the 95 % point of χ²₁: the profile's drop at an interval's end.
constexpr double kProfileDrop = 3.841458820694124 / 2;
constexpr std::uint64_t kStartsSeedStream = 0x6c696b656c69686fULL;
// The kernel holds cells of width a1·A/steps up to the largest start value
// of a transition, so its cost grows with that value in units of a1·A (the
// stationary mean is g/(c1·A) of them, 0.6 at the defaults). Parameters that
// put an inhibition above this many are far from any data and are kept out
// of the search, as the moment fit keeps out reactions of over 500 work steps.
constexpr double kMostGrowths = 200;
constexpr double kZ95 = 1.959963984540054;
constexpr std::size_t kFewSeries = 5;
constexpr double kWideFactor = 4;

// The error of the log-likelihood of n times is about −0.48·n/steps²
// (docs/fitting.md: −480/steps² per 1000 times of the defaults).
std::uint32_t stepsFor(std::size_t times, double accuracy, std::uint32_t least, std::uint32_t most) {
  const double wanted = std::ceil(std::sqrt(0.48 * static_cast<double>(times) / accuracy));
  return static_cast<std::uint32_t>(std::clamp(wanted, static_cast<double>(least), static_cast<double>(most)));
}

// The observation of the options: t0 subtracted; noise or contaminants,
// free or held, are refused below until the search takes them.
Observation observationOf(const FitOptions& options) { return options.observation; }

// The data of one likelihood fit and what every search over it shares.
struct Problem {
  const ObservedSeries* data = nullptr;
  Observation observation;
  ObservedSeries shifted;  // the complete series less t0
  Design design;
  std::size_t times = 0;   // observed (not missing) reaction times
  double fastest = 0;      // the fastest observed time less t0
  bool tied = false;       // the fastest time is repeated
  std::uint32_t coarse = 0, fine = 0;
  SearchSpace space;       // A, when free, held at `fastest`
  bool freeA = false;
};

Problem problemOf(const ObservedSeries& data, const FitOptions& options) {
  Problem problem;
  problem.data = &data;
  problem.observation = observationOf(options);
  checkObservation(problem.observation);
  std::vector<double> laidOut;
  double fastest = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& series : data) {
    if (series.empty()) continue;
    problem.design.push_back(series.size());
    for (const double t : series) {
      laidOut.push_back(t);
      if (std::isnan(t)) continue;
      if (!std::isfinite(t) || t <= 0) throw std::invalid_argument("a reaction time is not a finite number above 0");
      ++problem.times;
      fastest = std::min(fastest, t);
    }
  }
  if (problem.times < kMinimumReactionTimes)
    throw std::invalid_argument("too few reaction times to fit: " + std::to_string(problem.times) + ", at least " +
                                std::to_string(kMinimumReactionTimes) + " are needed");
  problem.fastest = fastest - problem.observation.t0;
  if (!(problem.fastest > 0))
    throw std::invalid_argument("t0 must be below the fastest reaction time, " + roundTripText(fastest));
  std::size_t atFastest = 0;
  for (const double t : laidOut)
    if (!std::isnan(t) && t - problem.observation.t0 <= problem.fastest * (1 + kAtMinimumTolerance)) ++atFastest;
  problem.tied = atFastest > 1;
  for (const std::vector<double>& series : data) {
    if (std::any_of(series.begin(), series.end(), [](double t) { return std::isnan(t); })) continue;
    std::vector<double>& shifted = problem.shifted.emplace_back(series);
    for (double& t : shifted) t -= problem.observation.t0;
  }
  problem.coarse = searchSteps(problem.times);
  problem.fine = polishSteps(problem.times);

  // Without noise A is the fastest time, not searched. (With noise or
  // contaminants the likelihood is positive above it too, and A must join
  // the search with sigma and pc.)
  if (problem.observation.blurred() || options.freeSigma || options.freePc)
    throw std::invalid_argument("the likelihood fit with noise or contaminants is not built yet");
  std::array<std::optional<double>, 6> fixed = options.fixed;
  auto& a = fixed[static_cast<int>(Parameter::A)];
  problem.freeA = !a.has_value();
  if (problem.freeA) a = problem.fastest;
  if (*a > problem.fastest * (1 + kAtMinimumTolerance))
    throw std::invalid_argument("the fixed value of A, " + roundTripText(*a) + ", is above the fastest reaction time" +
                                (problem.observation.t0 > 0 ? " less t0, " : ", ") + roundTripText(problem.fastest) +
                                ": no reaction can be that fast under the model");
  std::vector<double> observedTimes;
  for (double t : laidOut) observedTimes.push_back(std::isnan(t) ? t : t - problem.observation.t0);
  const std::vector<Statistic> statistics = statisticsFor(problem.design);
  std::vector<double> scratch;
  problem.space =
      makeSearchSpace(statistics, sampleStatistics(observedTimes, problem.design, statistics, scratch), fixed);
  return problem;
}

// Evaluations of −ℓ at one number of steps, counted, cancellable, and with
// progress told from the calling thread.
class Objective {
 public:
  Objective(const Problem& problem, std::uint32_t steps, std::uint32_t threads, const FitOptions& options,
            std::atomic<std::uint64_t>& evaluations, const std::function<void()>& tell)
      : problem_(problem), options_{steps, threads, false}, cancel_(options.cancel), evaluations_(evaluations),
        tell_(tell) {}

  double operator()(const ModelParameters& p) const {
    if (cancel_ && cancel_->load()) throw FitCancelled();
    evaluations_.fetch_add(1, std::memory_order_relaxed);
    if (tell_) tell_();
    for (int i = 0; i < 6; ++i)
      if (!std::isfinite(p[static_cast<Parameter>(i)])) return kFar;
    if (tooTall(p)) return kFar;
    try {
      const double value = observedLogLikelihood(*problem_.data, p, problem_.observation, options_);
      return std::isfinite(value) ? -value : kFar;
    } catch (const checked::ArithmeticError&) {
      return kFar;
    }
  }

 private:
  // Some inhibition of the series above kMostGrowths·a1·A (series with a
  // missing time are left to the likelihood).
  bool tooTall(const ModelParameters& p) const {
    const double most = kMostGrowths * p.a1 * p.A;
    if (p.y0 > most) return true;
    for (const std::vector<double>& series : problem_.shifted) {
      const InhibitionPath path = inhibitionPath(series, p);
      for (const double i : path.inhibition)
        if (i > most) return true;
    }
    return false;
  }

  const Problem& problem_;
  LikelihoodOptions options_;
  const std::atomic<bool>* cancel_;
  std::atomic<std::uint64_t>& evaluations_;
  const std::function<void()>& tell_;
};

// A start the data make possible: where some I_n ≤ 0 the likelihood is 0
// everywhere near, and a search there has nothing to compare. y0 (or else
// a1) is raised until the series are possible; the check costs only the
// inhibition paths.
std::vector<double> possibleStart(const Problem& problem, std::vector<double> logs) {
  const SearchSpace& space = problem.space;
  const auto slotOf = [&](Parameter p) -> std::ptrdiff_t {
    const auto it = std::find(space.free.begin(), space.free.end(), p);
    return it == space.free.end() ? -1 : it - space.free.begin();
  };
  const std::ptrdiff_t y0 = slotOf(Parameter::y0), a1 = slotOf(Parameter::a1);
  const std::ptrdiff_t raised = y0 >= 0 ? y0 : a1;
  const auto possible = [&](const std::vector<double>& x) {
    const ModelParameters p = space.at(x);
    for (const std::vector<double>& series : problem.shifted)
      if (!inhibitionPath(series, p).possible) return false;
    return true;
  };
  if (raised < 0) return logs;
  const auto r = static_cast<std::size_t>(raised);
  for (int i = 0; i < 40 && !possible(logs) && logs[r] < space.upper[r]; ++i)
    logs[r] = std::min(space.upper[r], logs[r] + (raised == y0 ? std::log(2.0) : std::log(1.1)));
  return logs;
}

Minimum searchFrom(const Objective& objective, const SearchSpace& space, const std::vector<double>& start,
                   double step, double tolerance, int restarts, SearchMethod method = SearchMethod::NelderMead,
                   double valueTolerance = 0) {
  SearchBox box;
  box.method = method;
  box.valueTolerance = valueTolerance;
  box.start = start;
  box.lower = space.lower;
  box.upper = space.upper;
  box.step = step;
  box.tolerance = tolerance;
  box.restarts = restarts;
  box.maxEvaluations = 4000;
  return minimiseNelderMead([&](const std::vector<double>& x) { return objective(space.at(x)); }, box);
}

// The profile's end on one side of parameter `slot`: where −ℓ, re-minimised
// over the others, is kProfileDrop above its minimum `best` at `at`.
struct ProfileEnd {
  double log = kNaN;     // the end, as the parameter's logarithm
  bool reached = false;  // false: the drop was not reached within the bounds (log is the bound)
};

ProfileEnd profileEnd(const Objective& objective, const SearchSpace& space, const std::vector<double>& at,
                      double best, std::size_t slot, double direction) {
  const std::size_t others = space.free.size() - 1;
  SearchSpace nuisance = space;  // the others' logs; the parameter held at `value`
  nuisance.lower.erase(nuisance.lower.begin() + static_cast<std::ptrdiff_t>(slot));
  nuisance.upper.erase(nuisance.upper.begin() + static_cast<std::ptrdiff_t>(slot));
  std::vector<double> start = at;
  start.erase(start.begin() + static_cast<std::ptrdiff_t>(slot));
  const double bound = direction > 0 ? space.upper[slot] : space.lower[slot];
  const auto drop = [&](double distance) {
    const double value = at[slot] + direction * distance;
    const auto full = [&](const std::vector<double>& rest) {
      std::vector<double> x = rest;
      x.insert(x.begin() + static_cast<std::ptrdiff_t>(slot), value);
      return objective(space.at(x));
    };
    if (others == 0) return full({}) - best;
    SearchBox box;
    box.start = start;
    box.lower = nuisance.lower;
    box.upper = nuisance.upper;
    box.step = 0.05;
    box.tolerance = 1e-3;
    // One restart: without it the profile's maximum fell short enough to
    // move an end of y0's interval by a tenth of its width; more restarts
    // or a tolerance of 1e-4 moved the ends by under 0.1 %.
    box.restarts = 1;
    box.maxEvaluations = 2000;
    const Minimum m = minimiseNelderMead(full, box);
    if (m.value < kFar) start = m.x;  // the next point starts from this one's nuisance values
    return m.value - best;
  };

  const double reach = std::fabs(bound - at[slot]);
  double low = 0, lowDrop = 0;
  double high = kNaN, highDrop = kNaN;
  double distance = std::min(0.1, reach);
  for (int i = 0; i < 30; ++i) {
    const double d = drop(distance);
    if (d < kProfileDrop) {
      low = distance;
      lowDrop = std::max(d, 0.0);
      if (distance >= reach) return {bound, false};
    } else {
      high = distance;
      highDrop = d;
    }
    if (std::isnan(high)) {
      // Not yet bracketed: a quadratic profile drops as distance², so its
      // root lies at distance·sqrt(drop/d); at least 1.5 and at most 4 times out.
      const double factor = lowDrop > 0 ? std::sqrt(kProfileDrop / lowDrop) : 4.0;
      distance = std::min(reach, low * std::clamp(factor, 1.5, 4.0));
      continue;
    }
    if (std::fabs(highDrop - kProfileDrop) < 0.02 || high - low < 1e-4) return {at[slot] + direction * high, true};
    if (std::fabs(lowDrop - kProfileDrop) < 0.02) return {at[slot] + direction * low, true};
    // Bracketed: the square root of the drop is near linear in the distance;
    // bisected where the upper side is far from quadratic (an impossible region).
    double next = (low + high) / 2;
    if (highDrop < 100) {
      const double sl = std::sqrt(lowDrop), sh = std::sqrt(highDrop), target = std::sqrt(kProfileDrop);
      next = low + (high - low) * (target - sl) / (sh - sl);
      next = std::clamp(next, low + 0.05 * (high - low), high - 0.05 * (high - low));
    }
    distance = next;
  }
  return std::isnan(high) ? ProfileEnd{bound, false} : ProfileEnd{at[slot] + direction * high, true};
}

void markWeak(FitQuantity& quantity, const std::string& why) {
  if (quantity.weak) return;
  quantity.weak = true;
  quantity.why = why;
}

}  // namespace

std::uint32_t searchSteps(std::size_t times) { return stepsFor(times, 1.0, 30, 60); }
std::uint32_t polishSteps(std::size_t times) { return stepsFor(times, 0.1, 60, 200); }

FitResult fitLikelihood(const ObservedSeries& data, const FitOptions& options, const FitProgressCallback& progress,
                        bool intervals) {
  checkFixed(options.fixed);
  const Problem problem = problemOf(data, options);
  const SearchSpace& space = problem.space;
  const std::uint32_t threads = std::max<std::uint32_t>(1, options.threads);

  std::atomic<std::uint64_t> evaluations{0};
  const auto started = std::this_thread::get_id();
  auto told = std::chrono::steady_clock::now();
  const std::uint64_t expected = 400 * std::max<std::uint32_t>(1, options.starts) + 400;
  const std::function<void()> tell = [&] {
    if (!progress || std::this_thread::get_id() != started) return;
    if (std::chrono::steady_clock::now() - told < std::chrono::milliseconds(100)) return;
    told = std::chrono::steady_clock::now();
    const std::uint64_t done = evaluations.load();
    progress({FitProgress::Stage::Estimating, done, std::max(expected, done)});
  };

  // The point estimate: every start searched loosely at the coarse steps,
  // the best searched again to 1e-4 and polished at the fine steps.
  const Objective coarse(problem, problem.coarse, threads, options, evaluations, tell);
  const Objective fine(problem, problem.fine, threads, options, evaluations, tell);
  FitResult result;
  result.observation = problem.observation;
  std::array<std::optional<std::array<ProfileEnd, 2>>, 6> profiles;
  if (space.free.empty()) {
    result.parameters = space.base;
    result.converged = true;
  } else {
    const std::uint32_t starts = std::max<std::uint32_t>(1, options.starts);
    std::vector<std::vector<double>> startLogs(starts, space.logsOf(space.base));
    Xoshiro256Uniform random(seriesSeed(options.seed, kStartsSeedStream));
    for (std::uint32_t s = 1; s < starts; ++s)
      for (std::size_t i = 0; i < space.free.size(); ++i)
        startLogs[s][i] = std::clamp(startLogs[s][i] + (2 * random.next() - 1) * std::log(3.0), space.lower[i],
                                     space.upper[i]);
    Minimum best;
    best.value = std::numeric_limits<double>::infinity();
    for (const std::vector<double>& start : startLogs) {
      const Minimum m = searchFrom(coarse, space, possibleStart(problem, start), 0.3, 1e-2, 0);
      if (m.value < best.value) best = m;
    }
    if (!(best.value < kFar))
      throw std::invalid_argument(
          "no estimate found: the times are impossible under every parameter the search tried (some inhibition "
          "at or below 0)");
    const Minimum refined = searchFrom(coarse, space, best.x, 0.05, 1e-4, 1);
    const Minimum polished = searchFrom(fine, space, refined.x, 0.01, 1e-5, 0, SearchMethod::Bobyqa, 1e-4);
    result.parameters = space.at(polished.x);
    result.converged = polished.converged;

    if (intervals) {
      // Each side of each profile is its own task, its evaluations on one
      // thread: the result does not depend on the thread count.
      std::atomic<std::uint64_t> profileEvaluations{0};
      const std::function<void()> none;
      const Objective single(problem, problem.coarse, 1, options, profileEvaluations, none);
      const std::size_t k = space.free.size();
      std::vector<ProfileEnd> ends(2 * k);
      const auto poll = [&] {
        if (options.cancel && options.cancel->load()) throw FitCancelled();
        const std::uint64_t done = evaluations.load() + profileEvaluations.load();
        if (progress) progress({FitProgress::Stage::Estimating, done, std::max(expected, done)});
      };
      runTasks(
          2 * k, threads,
          [&](std::size_t task) {
            ends[task] = profileEnd(single, space, refined.x, refined.value, task / 2, task % 2 == 0 ? -1.0 : 1.0);
          },
          poll);
      for (std::size_t i = 0; i < k; ++i) profiles[static_cast<int>(space.free[i])] = {ends[2 * i], ends[2 * i + 1]};
    }
  }

  for (int i = 0; i < 6; ++i) {
    const auto p = static_cast<Parameter>(i);
    FitQuantity quantity;
    quantity.name = kParameterNames[i];
    quantity.estimate = result.parameters[p];
    quantity.fixed = options.fixed[i].has_value();
    quantity.se = quantity.lower = quantity.upper = kNaN;
    if (profiles[i]) {
      // The searched coordinates are the parameters' logarithms (A is not among them).
      const auto& [down, up] = *profiles[i];
      quantity.lower = std::exp(down.log);
      quantity.upper = std::exp(up.log);
      quantity.se = (quantity.upper - quantity.lower) / (2 * kZ95);
      if (!down.reached || !up.reached)
        markWeak(quantity, "its profile likelihood does not fall by 1.92 within the search range");
      else if (!(quantity.upper < kWideFactor * quantity.lower))
        markWeak(quantity, "its 95 % interval spans more than a factor of 4");
    }
    result.quantities.push_back(quantity);
  }
  // A at the fastest time: a boundary estimate, exact when the model's point
  // mass at A shows as a repeated fastest time.
  if (problem.freeA) {
    FitQuantity& a = result.quantities[static_cast<int>(Parameter::A)];
    a.fixed = false;
    if (intervals) {
      a.upper = problem.fastest * (1 + kAtMinimumTolerance);
      if (problem.tied) {
        a.lower = problem.fastest * (1 - kAtMinimumTolerance);
        a.se = (a.upper - a.lower) / (2 * kZ95);
      } else {
        markWeak(a, "the fastest time is not repeated: A is at most that time, and the data set no lower bound");
      }
    }
  }
  for (int i = 0; i < 6; ++i) {
    FitQuantity& q = result.quantities[i];
    if (!q.fixed && static_cast<Parameter>(i) != Parameter::A) {
      const auto slot = std::find(space.free.begin(), space.free.end(), static_cast<Parameter>(i));
      const auto s = static_cast<std::size_t>(slot - space.free.begin());
      const double x = std::log(q.estimate);
      if (x - space.lower[s] < 1e-3 || space.upper[s] - x < 1e-3) {
        q.weak = true;
        q.why = "the estimate lies at the edge of the search range";
      }
    }
    if (static_cast<Parameter>(i) == Parameter::y0 && !q.fixed && problem.design.size() < kFewSeries)
      markWeak(q, "y0 shows only in the first reactions of each series, and the data have " +
                      std::to_string(problem.design.size()) + " series");
  }
  const auto derived = derivedQuantities(result.parameters);
  for (std::size_t d = 0; d < derived.size(); ++d) {
    FitQuantity quantity;
    quantity.name = kDerivedNames[d];
    quantity.estimate = derived[d];
    quantity.se = quantity.lower = quantity.upper = kNaN;
    // work_step = 1/c1: the profile interval of c1, turned over.
    const FitQuantity& c1 = result.quantities[static_cast<int>(Parameter::c1)];
    if (quantity.name == std::string("work_step") && !c1.fixed && std::isfinite(c1.lower)) {
      quantity.lower = 1 / c1.upper;
      quantity.upper = 1 / c1.lower;
      quantity.se = (quantity.upper - quantity.lower) / (2 * kZ95);
      if (!(quantity.upper < kWideFactor * quantity.lower))
        markWeak(quantity, "its 95 % interval spans more than a factor of 4");
    }
    result.quantities.push_back(quantity);
  }

  result.logLikelihood = -fine(result.parameters);
  const auto k = static_cast<double>(space.free.size() + (problem.freeA ? 1 : 0));
  result.aic = 2 * k - 2 * result.logLikelihood;
  result.bic = k * std::log(static_cast<double>(problem.times)) - 2 * result.logLikelihood;
  result.J = kNaN;
  result.df = 0;
  result.p = kNaN;
  result.pBootstrap = kNaN;
  result.bootstrap = 0;
  result.evaluations = evaluations.load();
  return result;
}

LikelihoodRatioTest likelihoodRatioTest(const ObservedSeries& data, const FitOptions& options, const FitResult& free,
                                        const std::array<std::optional<double>, 6>& null) {
  LikelihoodRatioTest test;
  FitOptions restricted = options;
  for (int i = 0; i < 6; ++i) {
    if (!null[i]) continue;
    if (options.fixed[i])
      throw std::invalid_argument(std::string("the test holds ") + kParameterNames[i] +
                                  ", which the fit holds already");
    restricted.fixed[i] = null[i];
    if (!test.hypothesis.empty()) test.hypothesis += ',';
    test.hypothesis += std::string(kParameterNames[i]) + '=' + roundTripText(*null[i]);
    ++test.df;
  }
  if (test.df == 0) throw std::invalid_argument("the test holds no parameter");
  const FitResult fitted = fitLikelihood(data, restricted, {}, false);
  test.nullLogLikelihood = fitted.logLikelihood;
  // The restricted search can end a little below the free one's maximum;
  // a statistic below 0 is that search error.
  test.statistic = std::isfinite(fitted.logLikelihood) ? std::max(0.0, 2 * (free.logLikelihood - fitted.logLikelihood))
                                                        : std::numeric_limits<double>::infinity();
  test.p = std::isfinite(test.statistic) ? chiSquareUpperTail(test.statistic, test.df) : 0;
  return test;
}
