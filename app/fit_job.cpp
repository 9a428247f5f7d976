#include "app/fit_job.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/many_series_run.h"
#include "fit/objective.h"
#include "fit/statistics.h"
#include "app/retired_threads.h"
#include "model/error_boundary.h"
#include "model/random.h"

namespace {

// About this many simulated reaction times draw the fitted distribution
// smoothly; fewer for a large design, which is smooth already.
constexpr std::size_t kSimulatedTimes = 20000;
constexpr std::size_t kMaxDataSets = 50;
constexpr int kLowerPriority = 5;

// Quantile `p` of sorted values, interpolated between order statistics.
double quantile(const std::vector<double>& sorted, double p) {
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

std::vector<double> percentiles(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::vector<double> values;
  for (int percent = 1; percent <= 99; ++percent) values.push_back(quantile(times, percent / 100.0));
  return values;
}

}  // namespace

FitJob::FitJob(ObservedSeries data, const FitOptions& options, const HistogramLayout& bars,
               std::function<void()> changed)
    : data_(std::move(data)),
      options_(options),
      bars_(bars),
      thread_([this, changed = std::move(changed)] { run(changed); }) {}

FitJob::~FitJob() {
  cancel();
  wait();
}

void FitJob::retire(std::unique_ptr<FitJob> job) {
  if (!job) return;
  job->cancel();
  keepUntilExit(std::thread([job = std::move(job)]() mutable { job.reset(); }));
}

void FitJob::wait() {
  if (thread_.joinable()) thread_.join();
}

FitProgress FitJob::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::string FitJob::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void FitJob::run(const std::function<void()>& changed) {
  // A little below the window's thread, as are the fit's workers, which
  // inherit it: on a busy machine the window still answers at once. Nothing
  // is lost when the priority cannot be lowered.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), getpriority(PRIO_PROCESS, 0) + kLowerPriority);
  State end = State::Finished;
  try {
    options_.cancel = &cancel_;
    FitResult result = fitModel(data_, options_, [&](const FitProgress& progress) {
      {
        std::lock_guard lock(mutex_);
        progress_ = progress;
      }
      if (changed) changed();
    });
    FittedCharts charts = chartsOf(result);
    result_ = std::move(result);
    charts_ = std::move(charts);
  } catch (const FitCancelled&) {
    end = State::Cancelled;
  } catch (const std::exception& error) {
    std::lock_guard lock(mutex_);
    error_ = dynamic_cast<const std::invalid_argument*>(&error) ? error.what() : errorBoxText(error.what());
    end = State::Failed;
  }
  state_.store(end, std::memory_order_release);
  if (changed) changed();
}

FittedCharts FitJob::chartsOf(const FitResult& result) const {
  FittedCharts charts;
  Design design;
  std::vector<double> laidOut;  // the data as the design lays them out, NaN where a trial is missing
  for (const auto& series : data_) {
    if (series.empty()) continue;
    design.push_back(series.size());
    laidOut.insert(laidOut.end(), series.begin(), series.end());
  }
  std::vector<double> observed;
  for (double t : laidOut)
    if (!std::isnan(t)) observed.push_back(t);
  const auto [low, high] = std::minmax_element(observed.begin(), observed.end());
  // sigma and pc as fitted or held; t0 as given, whichever fit ran.
  Observation seen = result.observation;
  seen.t0 = options_.observation.t0;
  try {
    const std::size_t longest = *std::max_element(design.begin(), design.end());
    const ModelValues model = modelValues(result.parameters, static_cast<std::int32_t>(longest));
    charts.expectedRT = model.expectedRT;
    charts.meanPlusSD = model.meanRT + model.standardDeviation;
    if (!seen.none()) {
      // The observed times are a mixture: t0 + the model's time + noise of
      // mean 0, or with probability pc a contaminant uniform over the data's
      // range. Means mix as the fit's closed-form means do; the SD adds the
      // noise's variance, the uniform's, and the spread of the two means.
      const long double pc = seen.pc;
      const long double middle = 0.5L * *low + 0.5L * *high;
      const long double span = static_cast<long double>(*high) - *low;
      const auto observedMean = [&](long double mean) { return (1 - pc) * (seen.t0 + mean) + pc * middle; };
      for (double& mean : charts.expectedRT) mean = static_cast<double>(observedMean(mean));
      const long double modelSD = model.standardDeviation;
      const long double apart = seen.t0 + static_cast<long double>(model.meanRT) - middle;
      const long double variance = (1 - pc) * (modelSD * modelSD + static_cast<long double>(seen.sigma) * seen.sigma) +
                                   pc * span * span / 12 + pc * (1 - pc) * apart * apart;
      charts.meanPlusSD = static_cast<double>(observedMean(model.meanRT) + std::sqrt(variance));
    }
  } catch (const std::exception&) {
    // A model whose closed forms overflow draws no line; the fit stands.
  }
  if (options_.freePc || options_.observation.pc != 0) charts.contaminants = seen.pc;

  // The fitted model drawn as data of the observed design: its own seed,
  // apart from every draw of the fit, so the fit stays rtsim-fit's. Seen
  // as the fit sees its simulated data sets: the data's missing trials left
  // out, the observation applied by the fit's own simulation, contaminants
  // over the data's range (the fit's range less t0, with t0 added back).
  const std::size_t times = observed.size();
  const std::size_t sets = std::clamp<std::size_t>(kSimulatedTimes / std::max<std::size_t>(times, 1), 1, kMaxDataSets);
  SimulatedMoments model(design, statisticsFor(design), 1, options_.seed, &cancel_);
  model.setMissing(laidOut);
  model.setContaminantRange(*low, *high);
  const std::uint64_t seed = seriesSeed(options_.seed, ~std::uint64_t{0});
  std::vector<double> simulated;
  simulated.reserve(sets * times);
  for (std::size_t i = 0; i < sets; ++i) {
    const std::vector<double> set = model.simulatedTimes(result.parameters, seed, i, seen);
    for (double t : set)
      if (!std::isnan(t)) simulated.push_back(t);
  }

  if (bars_.width > 0 && bars_.count > 0) {
    // Into the bars of the observed times, the first and the last taking
    // what lies beyond them: the point mass at A, which lies just below the
    // shortest observed time when A is estimated there, shows in the first.
    charts.barCounts.assign(bars_.count, 0.0);
    const auto last = static_cast<double>(bars_.count - 1);
    for (double t : simulated)
      charts.barCounts[static_cast<std::size_t>(std::clamp(std::floor((t - bars_.start) / bars_.width), 0.0, last))] += 1;
    const double scale = static_cast<double>(times) / static_cast<double>(simulated.size());
    for (double& count : charts.barCounts) count *= scale;
  }
  charts.observedQuantiles = percentiles(std::move(observed));
  charts.fittedQuantiles = percentiles(std::move(simulated));
  return charts;
}
