#include "fit/estimator.h"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "engine/observation.h"
#include "fit/bootstrap_spread.h"
#include "fit/chi_square.h"
#include "fit/likelihood_fit.h"
#include "fit/objective.h"
#include "fit/optimiser.h"
#include "fit/parallel_tasks.h"
#include "fit/search_space.h"
#include "model/checked.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Parameters that make a reaction this many work steps on average are far
// from any data (and slow to simulate): the search is kept away from them.
constexpr double kMostWorkSteps = 500;
constexpr double kFar = 1e30;
constexpr std::uint32_t kFirstWeightDataSets = 100;
constexpr std::uint32_t kWeightDataSets = 200;
constexpr std::uint64_t kEvaluationsPerSearch = 180;  // for the progress bar only: about 850 in all

// Independent streams of seeds drawn from the fit's seed.
enum Stream : std::uint64_t {
  CommonNumbers = 1,
  FirstWeight,
  Weight,
  Starts,
  BootstrapData,
  BootstrapNumbers,
  RecoveryData,
  RecoveryFits,
  RecoveryMissing,
};

std::uint64_t streamSeed(std::uint64_t seed, Stream stream, std::uint64_t index = 0) {
  return seriesSeed(seriesSeed(seed, stream), index);
}

// What the threads of a fit share: the counters that progress reports, and
// how tasks run (on threads with `poll` on the calling thread, or in order
// on the current thread when `poll` is empty).
struct Runner {
  std::uint32_t threads = 1;
  std::function<void()> poll;
  std::atomic<std::uint64_t> evaluations{0};
  std::atomic<std::uint64_t> replicatesDone{0};
  std::atomic<int> stage{0};
  std::uint64_t evaluationsTotal = 0;
  std::uint64_t replicatesTotal = 0;

  void run(std::size_t count, const std::function<void(std::size_t)>& task) { runTasks(count, threads, task, poll); }
};

std::string figure(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

// The data of one fit and what every search over it shares. The times are
// those measured less t0, NaN where a trial is missing.
struct Problem {
  Design design;
  std::vector<double> times;
  std::vector<Statistic> statistics;
  std::vector<double> observed;
  double dataSD = 1;
  bool blurred = false;     // noise or contaminants: no point mass in the times
  double low = 0, high = 0;  // the observed range, where contaminants fall
};

bool blurredBy(const FitOptions& options) {
  return options.freeSigma || options.freePc || options.observation.blurred();
}

Problem problemOf(Design design, std::vector<double> times, bool blurred, double t0 = 0) {
  Problem problem;
  problem.design = std::move(design);
  problem.times = std::move(times);
  problem.blurred = blurred;
  std::size_t observed = 0;
  for (double& t : problem.times) {
    if (std::isnan(t)) continue;
    ++observed;
    if (!std::isfinite(t) || (!blurred && t <= 0))
      throw std::invalid_argument("a reaction time is not a finite number above 0");
    // Noise or a contaminant may carry a time below t0; without them no
    // model time is 0 or less.
    if (t0 != 0 && !blurred && t <= t0)
      throw std::invalid_argument("a reaction time of " + figure(t) + " is not above t0 = " + figure(t0) +
                                  ", the non-decision time that every time includes");
    if (t0 != 0) t = static_cast<double>(static_cast<long double>(t) - t0);
  }
  if (observed < kMinimumReactionTimes)
    throw std::invalid_argument("too few reaction times to fit: " + std::to_string(observed) + ", at least " +
                                std::to_string(kMinimumReactionTimes) + " are needed");
  bool first = true;
  for (double t : problem.times) {
    if (std::isnan(t)) continue;
    problem.low = first ? t : std::min(problem.low, t);
    problem.high = first ? t : std::max(problem.high, t);
    first = false;
  }
  const bool missing = observed < problem.times.size();
  const std::span<const double> pattern = missing ? std::span<const double>(problem.times) : std::span<const double>();
  problem.statistics = statisticsFor(problem.design, blurred, pattern);
  std::vector<double> scratch;
  problem.observed = sampleStatistics(problem.times, problem.design, problem.statistics, scratch);
  for (std::size_t i = 0; i < problem.statistics.size(); ++i)
    if (problem.statistics[i] == Statistic::SD) problem.dataSD = std::max(problem.observed[i], 1e-12);
  return problem;
}

Problem problemOf(const ObservedSeries& data, const FitOptions& options) {
  checkObservation(options.observation);
  Design design;
  std::vector<double> times;
  for (const auto& series : data) {
    if (series.empty()) continue;
    design.push_back(series.size());
    times.insert(times.end(), series.begin(), series.end());
  }
  return problemOf(std::move(design), std::move(times), blurredBy(options), options.observation.t0);
}

// The simulated-moments model of a problem's design, its missing trials and
// the range of its contaminants.
SimulatedMoments modelOf(const Problem& problem, const std::vector<Statistic>& statistics, std::uint32_t replicates,
                         std::uint64_t seed, const std::atomic<bool>* cancel, std::uint32_t threads = 1) {
  SimulatedMoments model(problem.design, statistics, replicates, seed, cancel, threads);
  model.setMissing(problem.times);
  model.setContaminantRange(problem.low, problem.high);
  return model;
}

// The observation that the simulated data sets are seen through: the data
// have had t0 taken off.
Observation withoutT0(Observation observation) {
  observation.t0 = 0;
  return observation;
}

// The replicates behind each evaluation: as asked, or enough for about
// kSimulatedReactions reaction times (at least 5), because the objective's
// roughness, which traps the simplex, shrinks as more are averaged.
constexpr std::size_t kSimulatedReactions = 5000;
std::uint32_t replicatesFor(const Problem& problem, const FitOptions& options) {
  if (options.replicates > 0) return options.replicates;
  // Over the design's times, missing ones included: they are simulated too.
  const std::size_t wanted = (kSimulatedReactions + problem.times.size() - 1) / problem.times.size();
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(wanted, 5, 50));
}

// One search of the simulated-moments distance from `start`. With `threads`
// above 1 each evaluation simulates its replicates on that many threads.
// `polls`: the search runs on the calling thread, which reports progress.
Minimum search(const Problem& problem, std::span<const double> observed, const SearchSpace& space,
               const Matrix& weight, std::uint64_t numbersSeed, const std::vector<double>& start,
               const FitOptions& options, Runner& runner, int restarts, std::uint32_t threads = 1,
               bool polls = false) {
  SimulatedMoments model =
      modelOf(problem, problem.statistics, replicatesFor(problem, options), numbersSeed, options.cancel, threads);
  auto polled = std::chrono::steady_clock::now();
  auto objective = [&](const std::vector<double>& logs) {
    runner.evaluations.fetch_add(1, std::memory_order_relaxed);
    if (polls && runner.poll && std::chrono::steady_clock::now() - polled >= std::chrono::milliseconds(100)) {
      runner.poll();
      polled = std::chrono::steady_clock::now();
    }
    const ModelParameters p = space.at(logs);
    if (p.c1 * p.A > kMostWorkSteps) return kFar;
    try {
      return distance(observed, model.expected(p, withoutT0(space.observationAt(logs))), weight);
    } catch (const checked::ArithmeticError&) {
      return kFar;
    }
  };
  SearchBox box;
  box.start = start;
  box.lower = space.lower;
  box.upper = space.upper;
  box.restarts = restarts;
  return minimiseNelderMead(objective, box);
}

// Data are simulated only where a reaction is at most kMostWorkSteps work
// steps long on average (c1·A): the search keeps away from longer ones, and
// a start there, which only fixed values can give, is refused before the
// first simulation, naming them.
void checkStart(const SearchSpace& space, const std::array<std::optional<double>, 6>& fixed) {
  const ModelParameters& p = space.base;
  const double steps = p.c1 * p.A;
  if (steps <= kMostWorkSteps) return;
  const bool fixedA = fixed[static_cast<int>(Parameter::A)].has_value();
  const bool fixedC1 = fixed[static_cast<int>(Parameter::c1)].has_value();
  // A start that far out with neither of them fixed comes from the data
  // alone (times in an extreme unit): the search keeps away from it, and
  // says so when it finds nothing within the bound.
  if (!fixedA && !fixedC1) return;
  const std::string length = std::isfinite(steps) ? "about " + figure(steps) : "more than " + figure(DBL_MAX);
  const std::string tail = "; a fit allows at most " + figure(kMostWorkSteps);
  if (fixedA && fixedC1)
    throw std::invalid_argument("the fixed values of A and c1 make a reaction " + length + " work steps long (c1·A)" +
                                tail);
  const char* name = fixedA ? "A" : "c1";
  const char* other = fixedA ? "c1" : "A";
  throw std::invalid_argument(std::string("the fixed value of ") + name + " makes a reaction " + length +
                              " work steps long (c1·A, with " + other + " = " + figure(fixedA ? p.c1 : p.A) +
                              " guessed from the data)" + tail + ": fix " + name + " at " +
                              figure(kMostWorkSteps / (fixedA ? p.c1 : p.A)) + " or below");
}

// Where every search value was too far to compare (kFar), the best point
// may lie beyond the bound: nothing is simulated there. A point that is no
// number goes on to the simulation, whose arithmetic error says what broke.
void checkWithinBound(const ModelParameters& p) {
  if (p.c1 * p.A > kMostWorkSteps)
    throw std::invalid_argument("no estimate found: the search ended where a reaction is about " +
                                figure(p.c1 * p.A) + " work steps long (c1·A); a fit allows at most " +
                                figure(kMostWorkSteps));
}

// The covariance of the statistics over simulated data sets at `parameters`.
Matrix simulatedCovariance(const Problem& problem, const ModelParameters& parameters, const Observation& observation,
                           std::uint32_t count, std::uint64_t seed, const FitOptions& options, Runner& runner) {
  checkWithinBound(parameters);
  std::vector<std::vector<double>> samples(count);
  runner.run(count, [&](std::size_t i) {
    SimulatedMoments model = modelOf(problem, problem.statistics, 1, seed, options.cancel);
    samples[i] = model.simulatedStatistics(parameters, seed, i, withoutT0(observation));
  });
  return sampleCovariance(samples);
}

struct PointEstimate {
  SearchSpace space;
  Matrix weight;
  Matrix covariance;  // of the statistics at the first estimate, behind the weight
  std::vector<double> guess;  // where the searches started from
  Minimum best;
  std::uint64_t evaluations = 0;
};

// The statistics that the model's own times would have, for the first
// guess: the contaminants (a share pc, uniform over [low, high]) taken out
// of the mean, the mean of reaction 1, the SD and the autocorrelations, and
// the noise's variance out of the SD. Contaminants spread the data: a guess
// from the statistics as they are puts c0 and y0 far too high, and the
// search, along which the objective is nearly flat there, stays near it.
std::vector<double> modelPartOf(const Problem& problem, const Observation& observation) {
  std::vector<double> part = problem.observed;
  const double pc = observation.pc;
  const double sigma = observation.sigma;
  if (pc == 0 && sigma == 0) return part;
  const double middle = 0.5 * (problem.low + problem.high);
  const double uniform = (problem.high - problem.low) * (problem.high - problem.low) / 12;
  double mean = 0;
  for (std::size_t i = 0; i < part.size(); ++i)
    if (problem.statistics[i] == Statistic::Mean) mean = (part[i] - pc * middle) / (1 - pc);
  double ratio = 1;  // observed variance over the model's
  for (std::size_t i = 0; i < part.size(); ++i) {
    const Statistic statistic = problem.statistics[i];
    if (statistic == Statistic::Mean || statistic == Statistic::FirstMean) {
      part[i] = (part[i] - pc * middle) / (1 - pc);
    } else if (statistic == Statistic::SD) {
      const double observed = part[i] * part[i];
      const double model = (observed - pc * uniform - pc * (1 - pc) * (mean - middle) * (mean - middle)) / (1 - pc) -
                           sigma * sigma;
      if (model > 0.05 * observed) {
        part[i] = std::sqrt(model);
        ratio = observed / model;
      }
    }
  }
  // A pair's covariance survives only where neither time is a contaminant.
  for (std::size_t i = 0; i < part.size(); ++i)
    if (problem.statistics[i] == Statistic::Lag1 || problem.statistics[i] == Statistic::Lag2)
      part[i] = std::clamp(part[i] * ratio / ((1 - pc) * (1 - pc)), -0.49, 0.49);
  return part;
}

// The search space from a guess that takes a share `pc` of contaminants
// out of the data's statistics (the held share unless pc is free).
SearchSpace spaceFor(const Problem& problem, const FitOptions& options, double pc) {
  Observation start = withoutT0(options.observation);
  if (options.freePc) start.pc = pc;
  SearchSpace space = makeSearchSpace(problem.statistics, modelPartOf(problem, start), options.fixed,
                                      withoutT0(options.observation), options.freeSigma, options.freePc);
  if (options.freePc) space.observation.pc = pc;
  return space;
}

// With pc free, the objective is nearly flat along pc and the parameters
// its guess shifts (c0, y0): a search stays near the share it starts from.
// So it starts from the share, of a few, whose guess fits the data best
// under `weight`, one evaluation each.
constexpr double kContaminantStarts[] = {0.003, kContaminantsStart, 0.03, 0.1};

SearchSpace startingSpace(const Problem& problem, const FitOptions& options, const Matrix& weight,
                          std::uint64_t numbersSeed, SearchSpace space) {
  if (!options.freePc) return space;
  SimulatedMoments model =
      modelOf(problem, problem.statistics, replicatesFor(problem, options), numbersSeed, options.cancel);
  double best = kFar;
  SearchSpace chosen = space;
  for (double pc : kContaminantStarts) {
    SearchSpace candidate = pc == kContaminantsStart ? space : spaceFor(problem, options, pc);
    const ModelParameters& p = candidate.base;
    if (p.c1 * p.A > kMostWorkSteps) continue;
    double value = kFar;
    try {
      value = distance(problem.observed, model.expected(p, withoutT0(candidate.observation)), weight);
    } catch (const checked::ArithmeticError&) {
    }
    if (value < best) {
      best = value;
      chosen = std::move(candidate);
    }
  }
  return chosen;
}

PointEstimate estimatePoint(const Problem& problem, const FitOptions& options, Runner& runner) {
  PointEstimate estimate;
  estimate.space = spaceFor(problem, options, kContaminantsStart);
  const SearchSpace& space = estimate.space;
  checkStart(space, options.fixed);
  const std::uint64_t numbers = streamSeed(options.seed, CommonNumbers);

  // Step 1: weights from the statistics' simulated variances at the guess.
  const Matrix firstWeight =
      weightMatrix(simulatedCovariance(problem, space.base, space.observation, kFirstWeightDataSets,
                                       streamSeed(options.seed, FirstWeight), options, runner),
                   problem.statistics, replicatesFor(problem, options), problem.dataSD, true);
  estimate.space = startingSpace(problem, options, firstWeight, numbers, estimate.space);
  estimate.guess = space.logsOf(space.base);
  const std::uint32_t starts = std::max<std::uint32_t>(1, options.starts);
  std::vector<std::vector<double>> startLogs(starts, space.logsOf(space.base));
  Xoshiro256Uniform random(streamSeed(options.seed, Starts));
  for (std::uint32_t s = 1; s < starts; ++s)
    for (std::size_t i = 0; i < space.dimensions(); ++i)
      startLogs[s][i] = std::clamp(startLogs[s][i] + (2 * random.next() - 1) * std::log(3.0), space.lower[i],
                                   space.upper[i]);
  std::vector<Minimum> first(starts);
  runner.run(starts, [&](std::size_t s) {
    first[s] = search(problem, problem.observed, space, firstWeight, numbers, startLogs[s], options, runner, 0);
  });
  std::vector<std::size_t> order(starts);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return first[a].value < first[b].value; });

  // Step 2: the full covariance at the first estimate, so that J is
  // chi-square; searched again from there, restarted while that helps.
  estimate.covariance =
      simulatedCovariance(problem, space.at(first[order[0]].x), space.observationAt(first[order[0]].x),
                          kWeightDataSets, streamSeed(options.seed, Weight), options, runner);
  estimate.weight =
      weightMatrix(estimate.covariance, problem.statistics, replicatesFor(problem, options), problem.dataSD, false);
  // A single search: its evaluations use the threads instead.
  estimate.best = search(problem, problem.observed, space, estimate.weight, numbers, first[order[0]].x, options,
                         runner, 2, runner.poll ? runner.threads : 1, true);
  for (const Minimum& m : first) estimate.evaluations += m.evaluations;
  estimate.evaluations += estimate.best.evaluations;
  return estimate;
}

struct Replicate {
  ModelParameters parameters;
  Observation observation;
  double J = 0;
};

std::vector<Replicate> bootstrap(const Problem& problem, const PointEstimate& estimate, const FitOptions& options,
                                 Runner& runner) {
  const ModelParameters at = estimate.space.at(estimate.best.x);
  const Observation seen = withoutT0(estimate.space.observationAt(estimate.best.x));
  checkWithinBound(at);
  std::vector<Replicate> replicates(options.bootstrap);
  runner.run(options.bootstrap, [&](std::size_t b) {
    // Each replicate is searched from its own closed-form guess with its own
    // common numbers: a search that started at the estimate would stay near
    // it on the rough objective and give too narrow intervals, and the
    // spread must include the simulation's share of the error. The weight
    // is the estimate's: the replicates are simulated there, so it is the
    // covariance their statistics have, and it saves each replicate the
    // first step and both covariance simulations.
    // The replicate misses the data's trials and is seen through the
    // estimate's observation, its contaminants over the data's range.
    SimulatedMoments maker = modelOf(problem, {}, 1, 0, options.cancel);
    const Problem replicate = problemOf(problem.design,
                                        maker.simulatedTimes(at, streamSeed(options.seed, BootstrapData), b, seen),
                                        problem.blurred);
    FitOptions own = options;
    own.seed = streamSeed(options.seed, BootstrapNumbers, b);
    const SearchSpace space = startingSpace(replicate, own, estimate.weight, streamSeed(own.seed, CommonNumbers),
                                            spaceFor(replicate, own, kContaminantsStart));
    std::vector<double> start = space.logsOf(space.base);
    // Blurred times guess A and sigma from the low quantiles, which sit
    // above A by a share of sigma that depends on the parameters, and the
    // search stays near its start along the directions where the objective
    // is flat: replicates searched from their own guesses repeat that
    // offset and give intervals beside the estimate. Each starts from its
    // own guess moved as far as the data's search moved from the data's.
    if (problem.blurred)
      for (std::size_t i = 0; i < start.size(); ++i)
        start[i] = std::clamp(start[i] + estimate.best.x[i] - estimate.guess[i], space.lower[i], space.upper[i]);
    Runner inner;  // in order on this thread
    const Minimum refit = search(replicate, replicate.observed, space, estimate.weight,
                                 streamSeed(own.seed, CommonNumbers), start, own, inner, 2);
    replicates[b] = {space.at(refit.x), space.observationAt(refit.x), refit.value};
    runner.replicatesDone.fetch_add(1, std::memory_order_relaxed);
  });
  return replicates;
}

constexpr std::size_t kFewSeries = 5;
constexpr double kWideFactor = 4;

void markWeak(FitQuantity& quantity, bool free, double logValue, double lower, double upper) {
  if (free && (logValue - lower < 1e-3 || upper - logValue < 1e-3)) {
    quantity.weak = true;
    quantity.why = "the estimate lies at the edge of the search range";
  } else if (std::isfinite(quantity.lower) && !(quantity.upper < kWideFactor * quantity.lower)) {
    quantity.weak = true;
    quantity.why = "its 95 % interval spans more than a factor of 4";
  }
}

// The data's statistics against the model's at the estimate, with the
// common numbers of the search (so the model's values are those its last
// evaluation compared), and the SD of their difference from the covariance
// behind the weight, with the weight's floor of (1e-3 · scale)^2 but not its
// 1 % of each variance: the minimum on the point mass has no spread at all
// over the simulated data sets, and the fit takes differences below the
// floor as none.
std::vector<StatisticMisfit> misfitAt(const Problem& problem, const PointEstimate& estimate,
                                      const FitOptions& options) {
  const std::uint32_t replicates = replicatesFor(problem, options);
  SimulatedMoments model =
      modelOf(problem, problem.statistics, replicates, streamSeed(options.seed, CommonNumbers), options.cancel);
  const std::vector<double> expected = model.expected(estimate.space.at(estimate.best.x),
                                                      withoutT0(estimate.space.observationAt(estimate.best.x)));
  std::vector<StatisticMisfit> misfit;
  for (std::size_t i = 0; i < problem.statistics.size(); ++i) {
    const Statistic statistic = problem.statistics[i];
    StatisticMisfit m;
    m.name = statisticName(statistic);
    m.key = statisticKey(statistic);
    // Times where the data are: t0 back on every place, not on the spread.
    const double shift = isTime(statistic) && statistic != Statistic::SD ? options.observation.t0 : 0;
    m.observed = static_cast<double>(static_cast<long double>(problem.observed[i]) + shift);
    m.model = static_cast<double>(static_cast<long double>(expected[i]) + shift);
    const double scale = isTime(statistic) ? problem.dataSD : 1.0;
    const double variance = estimate.covariance(i, i) * (hasClosedForm(statistic) ? 1.0 : 1.0 + 1.0 / replicates) +
                            1e-6 * scale * scale;
    m.se = std::sqrt(std::max(variance, 0.0));
    m.z = m.se > 0 ? (problem.observed[i] - expected[i]) / m.se : kNaN;
    misfit.push_back(m);
  }
  return misfit;
}

FitResult fitProblem(const Problem& problem, const FitOptions& options, Runner& runner) {
  checkFixed(options.fixed);
  runner.evaluationsTotal = (std::max<std::uint32_t>(1, options.starts) + 2) * kEvaluationsPerSearch;
  runner.replicatesTotal = options.bootstrap;
  const PointEstimate estimate = estimatePoint(problem, options, runner);
  runner.stage = 1;
  const std::vector<Replicate> replicates = bootstrap(problem, estimate, options, runner);

  FitResult result;
  result.parameters = estimate.space.at(estimate.best.x);
  result.J = estimate.best.value;
  result.df = static_cast<int>(problem.statistics.size() - estimate.space.dimensions());
  result.observation = estimate.space.observationAt(estimate.best.x);
  result.observation.t0 = options.observation.t0;
  result.p = result.df > 0 ? chiSquareUpperTail(result.J, result.df) : kNaN;
  result.evaluations = estimate.evaluations;
  result.converged = estimate.best.converged;
  result.bootstrap = options.bootstrap;
  for (const Replicate& r : replicates) result.replicates.push_back(r.parameters);
  if (options.freeSigma || options.freePc)
    for (const Replicate& r : replicates) result.replicateObservations.push_back(r.observation);
  result.pBootstrap = kNaN;
  if (!replicates.empty()) {
    const auto reaching =
        std::count_if(replicates.begin(), replicates.end(), [&](const Replicate& r) { return r.J >= result.J; });
    result.pBootstrap = static_cast<double>(reaching) / static_cast<double>(replicates.size());
  }

  const SearchSpace& space = estimate.space;
  for (int i = 0; i < 6; ++i) {
    const auto p = static_cast<Parameter>(i);
    FitQuantity quantity;
    quantity.name = kParameterNames[i];
    quantity.estimate = result.parameters[p];
    quantity.fixed = options.fixed[i].has_value();
    std::vector<double> values;
    if (!quantity.fixed)
      for (const Replicate& r : replicates) values.push_back(r.parameters[p]);
    addSpread(quantity, values);
    const auto slot = std::find(space.free.begin(), space.free.end(), p);
    if (slot != space.free.end()) {
      const auto k = static_cast<std::size_t>(slot - space.free.begin());
      markWeak(quantity, true, estimate.best.x[k], space.lower[k], space.upper[k]);
      if (p == Parameter::y0 && problem.design.size() < kFewSeries && !quantity.weak) {
        quantity.weak = true;
        quantity.why = "y0 shows only in the first reactions of each series, and the data have " +
                       std::to_string(problem.design.size()) + " series";
      }
    }
    result.quantities.push_back(quantity);
  }
  // sigma and pc after y0, where they are free or held away from 0.
  const std::pair<bool, double Observation::*> extras[] = {{options.freeSigma, &Observation::sigma},
                                                           {options.freePc, &Observation::pc}};
  std::size_t slot = space.free.size();
  for (const auto& [free, member] : extras) {
    if (!free && options.observation.*member == 0) continue;
    FitQuantity quantity;
    quantity.name = member == &Observation::sigma ? "sigma" : "pc";
    quantity.estimate = result.observation.*member;
    quantity.fixed = !free;
    std::vector<double> values;
    if (free)
      for (const Replicate& r : replicates) values.push_back(r.observation.*member);
    addSpread(quantity, values);
    if (free) {
      markWeak(quantity, true, estimate.best.x[slot], space.lower[slot], space.upper[slot]);
      ++slot;
    }
    result.quantities.push_back(quantity);
  }
  result.misfit = misfitAt(problem, estimate, options);
  const auto derived = derivedQuantities(result.parameters);
  for (std::size_t d = 0; d < derived.size(); ++d) {
    FitQuantity quantity;
    quantity.name = kDerivedNames[d];
    quantity.estimate = derived[d];
    std::vector<double> values;
    for (const Replicate& r : replicates) values.push_back(derivedQuantities(r.parameters)[d]);
    addSpread(quantity, values);
    markWeak(quantity, false, 0, 0, 0);
    result.quantities.push_back(quantity);
  }
  return result;
}

// Polls for the calling thread: progress about every 0.1 s.
std::function<void()> pollOf(Runner& runner, const FitProgressCallback& progress) {
  return [&runner, progress] {
    if (!progress) return;
    FitProgress report;
    if (runner.stage == 0) {
      report.stage = FitProgress::Stage::Estimating;
      report.done = runner.evaluations;
      report.total = std::max(runner.evaluationsTotal, report.done);
    } else {
      report.stage = FitProgress::Stage::Bootstrapping;
      report.done = runner.replicatesDone;
      report.total = runner.replicatesTotal;
    }
    progress(report);
  };
}

}  // namespace

std::uint64_t itemSeed(std::uint64_t runSeed, std::uint64_t index) { return seriesSeed(runSeed, index); }

FitResult fitModel(const ObservedSeries& data, const FitOptions& options, const FitProgressCallback& progress) {
  if (options.method == FitMethod::Likelihood) return fitLikelihood(data, options, progress);
  const Problem problem = problemOf(data, options);
  Runner runner;
  runner.threads = std::max<std::uint32_t>(1, options.threads);
  runner.poll = pollOf(runner, progress);
  return fitProblem(problem, options, runner);
}

std::vector<RecoveryRow> recoverParameters(const ModelParameters& truth, std::uint64_t series, std::int32_t reactions,
                                           std::uint32_t datasets, const FitOptions& options,
                                           const FitProgressCallback& progress, double missing) {
  return recoveryRows(recoverDataSets(truth, series, reactions, datasets, options, progress, 0, missing), options);
}

Recovery recoverDataSets(const ModelParameters& truth, std::uint64_t series, std::int32_t reactions,
                         std::uint32_t datasets, const FitOptions& options, const FitProgressCallback& progress,
                         std::uint32_t first, double missing) {
  checkFixed(options.fixed);
  checkObservation(options.observation);
  if (!(missing >= 0 && missing < 1))
    throw std::invalid_argument("missing = " + figure(missing) +
                                ": the share of missing trials must be at least 0 and below 1");
  if (series == 0 || reactions < 1 || datasets == 0)
    throw std::invalid_argument("recovery needs at least one series, one reaction and one data set");
  const Design design(series, static_cast<std::size_t>(reactions));
  if (series * static_cast<std::uint64_t>(reactions) < kMinimumReactionTimes)
    throw std::invalid_argument("too few reaction times to fit: " + std::to_string(series * reactions) +
                                ", at least " + std::to_string(kMinimumReactionTimes) + " are needed");

  // The truth in the scale the fit reports: that of the parameter fixed to set it.
  ModelParameters scaled = truth;
  for (Parameter p : {Parameter::a0, Parameter::a1, Parameter::c0, Parameter::y0}) {
    const auto& value = options.fixed[static_cast<int>(p)];
    if (value && *value > 0 && truth[p] > 0) {
      const double factor = *value / truth[p];
      for (Parameter s : {Parameter::a1, Parameter::a0, Parameter::c0, Parameter::y0}) scaled[s] *= factor;
      break;
    }
  }

  Runner outer;
  outer.threads = std::max<std::uint32_t>(1, options.threads);
  std::atomic<std::uint64_t> fitted{0};
  outer.poll = [&] {
    if (progress) progress({FitProgress::Stage::Estimating, fitted.load(), datasets});
  };
  std::vector<FitResult> results(datasets);
  outer.run(datasets, [&](std::size_t d) {
    SimulatedMoments maker(design, {}, 1, 0, options.cancel);
    const std::uint64_t dataSeed = streamSeed(options.seed, RecoveryData);
    std::vector<double> times = maker.simulatedTimes(truth, dataSeed, first + d);
    if (!options.observation.none()) {
      // Contaminants over the range of the data set's model times plus t0,
      // about the range that the fit then finds.
      const auto [low, high] = std::minmax_element(times.begin(), times.end());
      const double t0 = options.observation.t0;
      const double from = *low + t0, to = *high + t0;
      for (std::uint64_t s = 0; s < series; ++s)
        observeSeries(options.observation, from, to, dataSeed, (first + d) * series + s,
                      std::span<double>(times).subspan(s * static_cast<std::size_t>(reactions),
                                                       static_cast<std::size_t>(reactions)));
    }
    Xoshiro256Uniform gaps(streamSeed(options.seed, RecoveryMissing, first + d));
    ObservedSeries data;
    for (std::uint64_t s = 0; s < series; ++s) {
      data.emplace_back(times.begin() + static_cast<std::ptrdiff_t>(s * reactions),
                        times.begin() + static_cast<std::ptrdiff_t>((s + 1) * reactions));
      if (missing == 0) continue;
      for (double& t : data.back())
        if (gaps.next() < missing) t = kNaN;
      while (!data.back().empty() && std::isnan(data.back().back())) data.back().pop_back();
    }
    FitOptions one = options;
    one.seed = streamSeed(options.seed, RecoveryFits, first + d);
    Runner inner;  // in order on this thread
    if (options.method == FitMethod::Likelihood) {
      one.threads = 1;
      results[d] = fitLikelihood(data, one);
    } else {
      results[d] = fitProblem(problemOf(data, one), one, inner);
    }
    ++fitted;
  });
  return {scaled, std::move(results)};
}

std::vector<RecoveryRow> recoveryRows(const Recovery& recovery, const FitOptions& options) {
  const std::vector<FitResult>& results = recovery.fits;
  const auto datasets = static_cast<double>(results.size());
  std::vector<RecoveryRow> rows;
  for (int i = 0; i < 6; ++i) {
    if (options.fixed[i]) continue;
    const auto p = static_cast<Parameter>(i);
    RecoveryRow row;
    row.name = kParameterNames[i];
    row.truth = recovery.truth[p];
    double sum = 0, squares = 0, covered = 0;
    for (const FitResult& r : results) {
      const FitQuantity& q = r.quantities[i];
      sum += q.estimate - row.truth;
      squares += (q.estimate - row.truth) * (q.estimate - row.truth);
      covered += q.lower <= row.truth && row.truth <= q.upper ? 1 : 0;
    }
    row.fits = static_cast<std::uint32_t>(results.size());
    row.bias = sum / datasets;
    row.rmse = std::sqrt(squares / datasets);
    // Likelihood fits have their profile intervals without a bootstrap.
    row.coverage = options.bootstrap > 0 || options.method == FitMethod::Likelihood ? covered / datasets : kNaN;
    rows.push_back(row);
  }
  const std::pair<bool, const char*> extras[] = {{options.freeSigma, "sigma"}, {options.freePc, "pc"}};
  for (const auto& [free, name] : extras) {
    if (!free) continue;
    RecoveryRow row;
    row.name = name;
    row.truth = row.name == "sigma" ? options.observation.sigma : options.observation.pc;
    double sum = 0, squares = 0, covered = 0;
    for (const FitResult& r : results) {
      const auto q = std::find_if(r.quantities.begin(), r.quantities.end(),
                                  [&](const FitQuantity& quantity) { return quantity.name == row.name; });
      if (q == r.quantities.end()) continue;
      sum += q->estimate - row.truth;
      squares += (q->estimate - row.truth) * (q->estimate - row.truth);
      covered += q->lower <= row.truth && row.truth <= q->upper ? 1 : 0;
    }
    row.fits = static_cast<std::uint32_t>(results.size());
    row.bias = sum / datasets;
    row.rmse = std::sqrt(squares / datasets);
    row.coverage = options.bootstrap > 0 || options.method == FitMethod::Likelihood ? covered / datasets : kNaN;
    rows.push_back(row);
  }
  return rows;
}
