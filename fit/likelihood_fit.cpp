#include "fit/likelihood_fit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/csv_tables.h"
#include "engine/observation.h"
#include "fit/bootstrap_spread.h"
#include "fit/chi_square.h"
#include "fit/inhibition_path.h"
#include "fit/likelihood.h"
#include "fit/objective.h"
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
constexpr std::uint64_t kBootstrapDataStream = 0x626f6f7473747261ULL;
constexpr std::uint64_t kBootstrapFitStream = 0x626f6f7473666974ULL;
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

// The filter's time steps per reaction (LikelihoodOptions::filterSteps)
// where noise, contaminants or a gap need it: the search at 32, the polish,
// the reported value and nothing else at the filter's default of 48. Its
// log-likelihood is rough in the parameters (docs/fitting.md: SD about 0.23
// over small moves of a1 at 32 steps, 0.12 at 48), so the searches stop on
// a value tolerance above that roughness (kRoughSearch, kRoughPolish)
// rather than on a simplex shrunk into it.
constexpr std::uint32_t kSearchFilterSteps = 32;
constexpr std::uint32_t kPolishFilterSteps = 48;
constexpr double kRoughSearch = 0.5;
constexpr double kRoughPolish = 0.1;

// The observation of the options: t0 known (the times less t0 are the
// model's), sigma and pc held at their values unless free.
Observation observationOf(const FitOptions& options) { return options.observation; }

// The data of one likelihood fit and what every search over it shares.
struct Problem {
  const ObservedSeries* data = nullptr;
  Observation observation;
  ObservedSeries shifted;  // the complete series less t0
  std::vector<double> laidOut;  // every time less t0 as the design lays them out, NaN where missing
  double low = 0, high = 0;     // the observed range less t0, where contaminants fall
  Design design;
  std::size_t times = 0;   // observed (not missing) reaction times
  double fastest = 0;      // the fastest observed time less t0
  bool tied = false;       // the fastest time is repeated
  bool blurred = false;    // sigma or pc free or above 0: A is searched
  bool filtered = false;   // blurred or a trial missing: the filter computes ℓ
  std::uint32_t coarse = 0, fine = 0;
  SearchSpace space;       // A, when free and not blurred, held at `fastest`
  SearchSpace profiled;    // the same coordinates, each parameter's own logarithm (no a1·A, c1·A)
  bool freeA = false;
};

Problem problemOf(const ObservedSeries& data, const FitOptions& options) {
  Problem problem;
  problem.data = &data;
  problem.observation = observationOf(options);
  checkObservation(problem.observation);
  problem.blurred = options.freeSigma || options.freePc || problem.observation.blurred();
  std::vector<double> laidOut;
  double fastest = std::numeric_limits<double>::infinity();
  bool missing = false;
  for (const std::vector<double>& series : data) {
    if (series.empty()) continue;
    problem.design.push_back(series.size());
    for (const double t : series) {
      laidOut.push_back(t);
      if (std::isnan(t)) {
        missing = true;
        continue;
      }
      if (!std::isfinite(t) || t <= 0) throw std::invalid_argument("a reaction time is not a finite number above 0");
      ++problem.times;
      fastest = std::min(fastest, t);
    }
  }
  problem.filtered = problem.blurred || missing;
  if (problem.times < kMinimumReactionTimes)
    throw std::invalid_argument("too few reaction times to fit: " + std::to_string(problem.times) + ", at least " +
                                std::to_string(kMinimumReactionTimes) + " are needed");
  problem.fastest = fastest - problem.observation.t0;
  // Noise or a contaminant can carry a time below t0.
  if (!problem.blurred && !(problem.fastest > 0))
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

  // Without noise A is the fastest time, not searched. With noise or
  // contaminants the likelihood is positive above it too, and A joins the
  // search with sigma and pc.
  std::array<std::optional<double>, 6> fixed = options.fixed;
  auto& a = fixed[static_cast<int>(Parameter::A)];
  problem.freeA = !a.has_value();
  if (!problem.blurred) {
    if (problem.freeA) a = problem.fastest;
    if (*a > problem.fastest * (1 + kAtMinimumTolerance))
      throw std::invalid_argument("the fixed value of A, " + roundTripText(*a) +
                                  ", is above the fastest reaction time" +
                                  (problem.observation.t0 > 0 ? " less t0, " : ", ") + roundTripText(problem.fastest) +
                                  ": no reaction can be that fast under the model");
  }
  std::vector<double>& observedTimes = problem.laidOut;
  for (double t : laidOut) observedTimes.push_back(std::isnan(t) ? t : t - problem.observation.t0);
  problem.low = fastest - problem.observation.t0;
  problem.high = -std::numeric_limits<double>::infinity();
  for (double t : observedTimes)
    if (!std::isnan(t)) problem.high = std::max(problem.high, t);
  const std::span<const double> pattern =
      missing ? std::span<const double>(observedTimes) : std::span<const double>();
  const std::vector<Statistic> statistics = statisticsFor(problem.design, problem.blurred, pattern);
  std::vector<double> scratch;
  problem.space = makeSearchSpace(statistics, sampleStatistics(observedTimes, problem.design, statistics, scratch),
                                  fixed, problem.observation, options.freeSigma, options.freePc);
  // The profiles hold one parameter at a time: a1 and c1 are then their
  // own coordinates, not a1·A and c1·A.
  problem.profiled = problem.space;
  if (problem.space.timesA) {
    problem.profiled.timesA = false;
    for (std::size_t i = 0; i < problem.space.free.size(); ++i)
      if (problem.space.free[i] == Parameter::a1 || problem.space.free[i] == Parameter::c1) {
        problem.profiled.lower[i] -= std::log(problem.space.base.A);
        problem.profiled.upper[i] -= std::log(problem.space.base.A);
      }
  }
  return problem;
}

// Evaluations of −ℓ at one number of steps, counted, cancellable, and with
// progress told from the calling thread.
class Objective {
 public:
  Objective(const Problem& problem, std::uint32_t steps, std::uint32_t filterSteps, std::uint32_t threads,
            const FitOptions& options, std::atomic<std::uint64_t>& evaluations, const std::function<void()>& tell)
      : problem_(problem), options_{steps, threads, false, filterSteps}, cancel_(options.cancel),
        evaluations_(evaluations), tell_(tell) {}

  double operator()(const ModelParameters& p, const Observation& observation) const {
    if (cancel_ && cancel_->load()) throw FitCancelled();
    evaluations_.fetch_add(1, std::memory_order_relaxed);
    if (tell_) tell_();
    for (int i = 0; i < 6; ++i)
      if (!std::isfinite(p[static_cast<Parameter>(i)])) return kFar;
    if (!std::isfinite(observation.sigma) || !std::isfinite(observation.pc) || observation.pc >= 0.5) return kFar;
    if (tooTall(p)) return kFar;
    try {
      const double value = observedLogLikelihood(*problem_.data, p, observation, options_);
      return std::isfinite(value) ? -value : kFar;
    } catch (const checked::ArithmeticError&) {
      return kFar;
    }
  }
  // At the coordinates `x` of `space`.
  double operator()(const SearchSpace& space, std::span<const double> x) const {
    return (*this)(space.at(x), space.observationAt(x));
  }

 private:
  // Some inhibition of the series above kMostGrowths·a1·A. Without the
  // filter the path is exact; with it, the path the times imply (a missing
  // trial as no change), as the filter's grid reaches it.
  bool tooTall(const ModelParameters& p) const {
    const double most = kMostGrowths * p.a1 * p.A;
    if (p.y0 > most) return true;
    if (!problem_.filtered) {
      for (const std::vector<double>& series : problem_.shifted) {
        const InhibitionPath path = inhibitionPath(series, p);
        for (const double i : path.inhibition)
          if (i > most) return true;
      }
      return false;
    }
    const double t0 = problem_.observation.t0;
    for (const std::vector<double>& series : *problem_.data) {
      double level = p.y0;
      for (const double t : series) {
        if (std::isnan(t)) continue;
        level += p.a1 * p.A - p.a0 * (t - t0 - p.A);
        if (level > most) return true;
      }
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
  if (raised < 0 || problem.blurred) return logs;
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
  return minimiseNelderMead([&](const std::vector<double>& x) { return objective(space, x); }, box);
}

// The profile's end on one side of parameter `slot`: where −ℓ, re-minimised
// over the others, is kProfileDrop above its minimum `best` at `at`.
struct ProfileEnd {
  double log = kNaN;     // the end, as the parameter's logarithm
  bool reached = false;  // false: the drop was not reached within the bounds (log is the bound)
};

// How closely a profile's end is found: within `drop` of kProfileDrop, or
// a bracket narrower than `width` in the coordinate; the re-maximisation
// over the others to `tolerance` in theirs and `value` in −ℓ (0: none).
struct ProfileAccuracy {
  double drop = 0.02;
  double width = 1e-4;
  double tolerance = 1e-3;
  double value = 0;
};

ProfileEnd profileEnd(const Objective& objective, const SearchSpace& space, const std::vector<double>& at,
                      double best, std::size_t slot, double direction, const ProfileAccuracy& accuracy) {
  const std::size_t others = space.dimensions() - 1;
  SearchSpace nuisance = space;  // the others' logs; the parameter held at `value`
  nuisance.lower.erase(nuisance.lower.begin() + static_cast<std::ptrdiff_t>(slot));
  nuisance.upper.erase(nuisance.upper.begin() + static_cast<std::ptrdiff_t>(slot));
  // The others are re-maximised from their values at the point nearest the
  // end found inside the interval (at first the maximum's). Starting from
  // the last point tried instead, often one far outside, the search stayed
  // on the cusp of a1 and y0 there and found drops of more than 1.92 just
  // beside the maximum: a1's interval ended just above the estimate in 6
  // of 40 data sets of 10 × 30 (its coverage was 79 %).
  std::vector<double> inside = at;
  inside.erase(inside.begin() + static_cast<std::ptrdiff_t>(slot));
  std::vector<double> last;
  const double bound = direction > 0 ? space.upper[slot] : space.lower[slot];
  const auto drop = [&](double distance) {
    const double value = at[slot] + direction * distance;
    const auto full = [&](const std::vector<double>& rest) {
      std::vector<double> x = rest;
      x.insert(x.begin() + static_cast<std::ptrdiff_t>(slot), value);
      return objective(space, x);
    };
    if (others == 0) return full({}) - best;
    SearchBox box;
    box.start = inside;
    box.lower = nuisance.lower;
    box.upper = nuisance.upper;
    box.step = 0.05;
    box.tolerance = accuracy.tolerance;
    box.valueTolerance = accuracy.value;
    // One restart: without it the profile's maximum fell short enough to
    // move an end of y0's interval by a tenth of its width; more restarts
    // or a tolerance of 1e-4 moved the ends by under 0.1 %.
    box.restarts = 1;
    box.maxEvaluations = 2000;
    const Minimum m = minimiseNelderMead(full, box);
    last = m.x;
    return m.value - best;
  };

  const double reach = std::fabs(bound - at[slot]);
  double low = 0, lowDrop = 0;
  double high = kNaN, highDrop = kNaN;
  double distance = std::min(0.1, reach);
  for (int i = 0; i < 30; ++i) {
    const double d = drop(distance);
    if (d < kProfileDrop) {
      if (others > 0) inside = last;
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
    if (std::fabs(highDrop - kProfileDrop) < accuracy.drop || high - low < accuracy.width)
      return {at[slot] + direction * high, true};
    if (std::fabs(lowDrop - kProfileDrop) < accuracy.drop) return {at[slot] + direction * low, true};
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

// The parametric bootstrap: data sets of the data's design, missing the
// data's trials, simulated at the estimate and seen through its observation
// (contaminants over the data's range), each fitted as the data were (the
// point estimate only) on a thread of its own, so that no replicate depends
// on the thread count. A replicate whose fit finds no possible start is left
// out rather than failing the fit.
struct Replicates {
  std::vector<ModelParameters> parameters;
  std::vector<Observation> observations;
};

Replicates bootstrapReplicates(const Problem& problem, const FitOptions& options, const FitResult& estimate,
                               const FitProgressCallback& progress) {
  Observation seen = estimate.observation;
  seen.t0 = 0;
  const std::uint64_t dataSeed = seriesSeed(options.seed, kBootstrapDataStream);
  std::vector<std::optional<std::pair<ModelParameters, Observation>>> fits(options.bootstrap);
  std::atomic<std::uint64_t> done{0};
  const auto poll = [&] {
    if (options.cancel && options.cancel->load()) throw FitCancelled();
    if (progress) progress({FitProgress::Stage::Bootstrapping, done.load(), options.bootstrap});
  };
  runTasks(
      options.bootstrap, std::max<std::uint32_t>(1, options.threads),
      [&](std::size_t b) {
        SimulatedMoments maker(problem.design, {}, 1, 0, options.cancel);
        maker.setMissing(problem.laidOut);
        maker.setContaminantRange(problem.low, problem.high);
        std::vector<double> times = maker.simulatedTimes(estimate.parameters, dataSeed, b, seen);
        // With t0 back on, as the data have it: a contaminant drawn over the
        // range less t0 can fall below 0 where the data's fastest time is
        // below t0, and would make the replicate unfit to be fitted.
        for (double& t : times) t += options.observation.t0;
        ObservedSeries replicate;
        std::size_t begin = 0;
        for (const std::size_t length : problem.design) {
          replicate.emplace_back(times.begin() + static_cast<std::ptrdiff_t>(begin),
                                 times.begin() + static_cast<std::ptrdiff_t>(begin + length));
          begin += length;
        }
        FitOptions own = options;
        own.threads = 1;
        own.seed = seriesSeed(seriesSeed(options.seed, kBootstrapFitStream), b);
        try {
          const FitResult fit = fitLikelihood(replicate, own, {}, false);
          fits[b] = {fit.parameters, fit.observation};
        } catch (const std::invalid_argument&) {
        }
        done.fetch_add(1, std::memory_order_relaxed);
      },
      poll);
  Replicates replicates;
  for (const auto& fit : fits) {
    if (!fit) continue;
    replicates.parameters.push_back(fit->first);
    replicates.observations.push_back(fit->second);
  }
  return replicates;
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
  const bool bootstrapped = intervals && options.intervals == IntervalMethod::Bootstrap;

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
  // the best searched again to 1e-4 and polished at the fine steps. With
  // the filter (noise, contaminants or a gap) the log-likelihood is rough
  // in the parameters, by about 0.2 at the search's 32 filter steps and 0.1
  // at the polish's 48: BOBYQA's quadratic models chase that roughness, and
  // a simplex shrunk to 1e-4 only measures it. So there every stage is
  // Nelder–Mead, which only compares values, stopped when its simplex's
  // values differ by less than kRoughSearch at the search (a fraction of
  // the profile's 1.92 and twice the roughness) and kRoughPolish at the
  // polish, each coordinate to at most 1e-3.
  const bool filtered = problem.filtered;
  const Objective coarse(problem, problem.coarse, kSearchFilterSteps, threads, options, evaluations, tell);
  const Objective fine(problem, problem.fine, kPolishFilterSteps, threads, options, evaluations, tell);
  FitResult result;
  result.observation = problem.observation;
  const std::size_t dimensions = space.dimensions();
  std::vector<std::optional<std::array<ProfileEnd, 2>>> profiles(dimensions);
  std::vector<double> profiledAt;  // where the profiles start, in problem.profiled's coordinates
  if (dimensions == 0) {
    result.parameters = space.base;
    result.converged = true;
  } else {
    const std::uint32_t starts = std::max<std::uint32_t>(1, options.starts);
    std::vector<std::vector<double>> startLogs(starts, space.logsOf(space.base));
    Xoshiro256Uniform random(seriesSeed(options.seed, kStartsSeedStream));
    for (std::uint32_t s = 1; s < starts; ++s)
      for (std::size_t i = 0; i < dimensions; ++i)
        startLogs[s][i] = std::clamp(startLogs[s][i] + (2 * random.next() - 1) * std::log(3.0), space.lower[i],
                                     space.upper[i]);
    Minimum best;
    best.value = std::numeric_limits<double>::infinity();
    for (const std::vector<double>& start : startLogs) {
      const Minimum m = filtered ? searchFrom(coarse, space, start, 0.3, 1e-2, 0, SearchMethod::NelderMead, kRoughSearch)
                                 : searchFrom(coarse, space, possibleStart(problem, start), 0.3, 1e-2, 0);
      if (m.value < best.value) best = m;
    }
    if (!(best.value < kFar))
      throw std::invalid_argument(
          "no estimate found: the times are impossible under every parameter the search tried (some inhibition "
          "at or below 0)");
    const Minimum refined = filtered ? searchFrom(coarse, space, best.x, 0.05, 1e-3, 1, SearchMethod::NelderMead,
                                                  kRoughSearch / 2)
                                     : searchFrom(coarse, space, best.x, 0.05, 1e-4, 1);
    const Minimum polished =
        filtered ? searchFrom(fine, space, refined.x, 0.02, 1e-3, 0, SearchMethod::NelderMead, kRoughPolish)
                 : searchFrom(fine, space, refined.x, 0.01, 1e-5, 0, SearchMethod::Bobyqa, 1e-4);
    result.parameters = space.at(polished.x);
    result.observation = space.observationAt(polished.x);
    result.converged = polished.converged;
    profiledAt = refined.x;
    if (space.timesA) {
      const Observation there = space.observationAt(refined.x);
      profiledAt = problem.profiled.logsOf(space.at(refined.x), &there);
    }

    if (intervals && !bootstrapped) {
      // Each side of each profile is its own task, its evaluations on one
      // thread: the result does not depend on the thread count. With the
      // filter an end is found to within 0.1 of the drop (the roughness)
      // and the others re-maximised until their values differ by 0.1.
      std::atomic<std::uint64_t> profileEvaluations{0};
      const std::function<void()> none;
      const Objective single(problem, problem.coarse, kSearchFilterSteps, 1, options, profileEvaluations, none);
      const ProfileAccuracy accuracy = filtered ? ProfileAccuracy{0.1, 1e-3, 1e-2, kRoughPolish} : ProfileAccuracy{};
      std::vector<ProfileEnd> ends(2 * dimensions);
      const auto poll = [&] {
        if (options.cancel && options.cancel->load()) throw FitCancelled();
        const std::uint64_t done = evaluations.load() + profileEvaluations.load();
        if (progress) progress({FitProgress::Stage::Estimating, done, std::max(expected, done)});
      };
      runTasks(
          2 * dimensions, threads,
          [&](std::size_t task) {
            ends[task] = profileEnd(single, problem.profiled, profiledAt, refined.value, task / 2,
                                    task % 2 == 0 ? -1.0 : 1.0, accuracy);
          },
          poll);
      for (std::size_t i = 0; i < dimensions; ++i) profiles[i] = {ends[2 * i], ends[2 * i + 1]};
    }
  }

  // The value of the quantity of coordinate `slot` where that coordinate
  // is `x` and the others are at the profiles' start.
  const SearchSpace& profiled = problem.profiled;
  const auto valueAt = [&](std::size_t slot, double x) {
    std::vector<double> point = profiledAt;
    point[slot] = x;
    if (slot < profiled.free.size()) return profiled.at(point)[profiled.free[slot]];
    const Observation o = profiled.observationAt(point);
    return slot == profiled.free.size() && profiled.freeSigma ? o.sigma : o.pc;
  };
  const std::vector<double> estimateLogs =
      dimensions == 0 ? std::vector<double>() : profiled.logsOf(result.parameters, &result.observation);
  const auto fill = [&](FitQuantity& quantity, std::size_t slot) {
    if (profiles[slot]) {
      const auto& [down, up] = *profiles[slot];
      quantity.lower = valueAt(slot, down.log);
      quantity.upper = valueAt(slot, up.log);
      quantity.se = (quantity.upper - quantity.lower) / (2 * kZ95);
      if (!down.reached || !up.reached)
        markWeak(quantity, "its profile likelihood does not fall by 1.92 within the search range");
      else if (!(quantity.upper < kWideFactor * quantity.lower))
        markWeak(quantity, "its 95 % interval spans more than a factor of 4");
    }
    const double x = estimateLogs[slot];
    if (x - profiled.lower[slot] < 1e-3 || profiled.upper[slot] - x < 1e-3) {
      quantity.weak = true;
      quantity.why = "the estimate lies at the edge of the search range";
    }
  };
  for (int i = 0; i < 6; ++i) {
    const auto p = static_cast<Parameter>(i);
    FitQuantity quantity;
    quantity.name = kParameterNames[i];
    quantity.estimate = result.parameters[p];
    quantity.fixed = options.fixed[i].has_value();
    quantity.se = quantity.lower = quantity.upper = kNaN;
    const auto slot = std::find(profiled.free.begin(), profiled.free.end(), p);
    if (slot != profiled.free.end()) fill(quantity, static_cast<std::size_t>(slot - profiled.free.begin()));
    result.quantities.push_back(quantity);
  }
  // A at the fastest time: a boundary estimate, exact when the model's point
  // mass at A shows as a repeated fastest time.
  if (problem.freeA && !problem.blurred) {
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
  {
    FitQuantity& y0 = result.quantities[static_cast<int>(Parameter::y0)];
    if (!y0.fixed && problem.design.size() < kFewSeries)
      markWeak(y0, "y0 shows only in the first reactions of each series, and the data have " +
                       std::to_string(problem.design.size()) + " series");
  }
  // sigma and pc after y0, where they are free or held away from 0.
  std::size_t extra = profiled.free.size();
  const std::pair<bool, double Observation::*> extras[] = {{options.freeSigma, &Observation::sigma},
                                                           {options.freePc, &Observation::pc}};
  for (const auto& [free, member] : extras) {
    if (!free && options.observation.*member == 0) continue;
    FitQuantity quantity;
    quantity.name = member == &Observation::sigma ? "sigma" : "pc";
    quantity.estimate = result.observation.*member;
    quantity.fixed = !free;
    quantity.se = quantity.lower = quantity.upper = kNaN;
    if (free) fill(quantity, extra++);
    result.quantities.push_back(quantity);
  }
  const auto derived = derivedQuantities(result.parameters);
  for (std::size_t d = 0; d < derived.size(); ++d) {
    FitQuantity quantity;
    quantity.name = kDerivedNames[d];
    quantity.estimate = derived[d];
    quantity.se = quantity.lower = quantity.upper = kNaN;
    // work_step = 1/c1: the profile interval of c1, turned over.
    const FitQuantity& c1 = result.quantities[static_cast<int>(Parameter::c1)];
    if (!bootstrapped && quantity.name == std::string("work_step") && !c1.fixed && std::isfinite(c1.lower)) {
      quantity.lower = 1 / c1.upper;
      quantity.upper = 1 / c1.lower;
      quantity.se = (quantity.upper - quantity.lower) / (2 * kZ95);
      if (!(quantity.upper < kWideFactor * quantity.lower))
        markWeak(quantity, "its 95 % interval spans more than a factor of 4");
    }
    result.quantities.push_back(quantity);
  }

  if (bootstrapped && options.bootstrap > 0) {
    const Replicates replicates = bootstrapReplicates(problem, options, result, progress);
    result.bootstrap = static_cast<std::uint32_t>(replicates.parameters.size());
    result.replicates = replicates.parameters;
    if (options.freeSigma || options.freePc) result.replicateObservations = replicates.observations;
    // Every estimated quantity but A at the fastest time, whose exact
    // interval stands: the replicates' fastest times lie at or above the
    // estimate, so their percentiles would only restate it.
    for (FitQuantity& quantity : result.quantities) {
      if (quantity.fixed || (quantity.name == std::string("A") && !problem.blurred)) continue;
      std::vector<double> values;
      const auto derivedSlot = std::find(std::begin(kDerivedNames), std::end(kDerivedNames), quantity.name);
      for (std::size_t r = 0; r < replicates.parameters.size(); ++r) {
        if (quantity.name == std::string("sigma")) {
          values.push_back(replicates.observations[r].sigma);
        } else if (quantity.name == std::string("pc")) {
          values.push_back(replicates.observations[r].pc);
        } else if (derivedSlot != std::end(kDerivedNames)) {
          values.push_back(derivedQuantities(replicates.parameters[r])[static_cast<std::size_t>(
              derivedSlot - std::begin(kDerivedNames))]);
        } else {
          const auto p = std::find(std::begin(kParameterNames), std::end(kParameterNames), quantity.name);
          values.push_back(replicates.parameters[r][static_cast<Parameter>(p - std::begin(kParameterNames))]);
        }
      }
      addSpread(quantity, values);
      // The basic interval, in logarithms: the replicates' percentiles turned
      // about the estimate, so that a bias the replicates repeat moves the
      // interval away from it rather than doubling it. Over 100 data sets
      // of 10 × 30 (100 replicates) it covered c0/a0 in 98 % and y0/a0 in
      // 91 %, where the percentiles covered in 78 % and 64 %.
      if (quantity.estimate > 0 && quantity.lower > 0 && quantity.upper > 0) {
        const double lower = quantity.estimate * (quantity.estimate / quantity.upper);
        quantity.upper = quantity.estimate * (quantity.estimate / quantity.lower);
        quantity.lower = lower;
      }
      if (std::isfinite(quantity.lower) && !(quantity.upper < kWideFactor * quantity.lower))
        markWeak(quantity, "its 95 % interval spans more than a factor of 4");
    }
  }

  result.logLikelihood = -fine(result.parameters, result.observation);
  const auto k = static_cast<double>(dimensions + (problem.freeA && !problem.blurred ? 1 : 0));
  result.aic = 2 * k - 2 * result.logLikelihood;
  result.bic = k * std::log(static_cast<double>(problem.times)) - 2 * result.logLikelihood;
  result.J = kNaN;
  result.df = 0;
  result.p = kNaN;
  result.pBootstrap = kNaN;
  result.evaluations = evaluations.load();
  return result;
}

LikelihoodRatioTest likelihoodRatioTest(const ObservedSeries& data, const FitOptions& options, const FitResult& free,
                                        const std::array<std::optional<double>, 6>& null,
                                        const std::array<std::optional<double>, 2>& observation) {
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
  for (int o = 0; o < 2; ++o) {
    if (!observation[o]) continue;
    const char* name = o == 0 ? "sigma" : "pc";
    bool& freed = o == 0 ? restricted.freeSigma : restricted.freePc;
    if (!freed) throw std::invalid_argument(std::string("the test holds ") + name + ", which the fit holds already");
    freed = false;
    (o == 0 ? restricted.observation.sigma : restricted.observation.pc) = *observation[o];
    if (!test.hypothesis.empty()) test.hypothesis += ',';
    test.hypothesis += std::string(name) + '=' + roundTripText(*observation[o]);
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
