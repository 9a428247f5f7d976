#include "app/fit_job.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/error_boundary.h"
#include "fit/objective.h"
#include "fit/statistics.h"
#include "model/random.h"

namespace {

// About this many simulated reaction times draw the fitted distribution
// smoothly; fewer for a large design, which is smooth already.
constexpr std::size_t kSimulatedTimes = 20000;
constexpr std::size_t kMaxDataSets = 50;
constexpr int kLowerPriority = 5;

}  // namespace

FitJob::FitJob(ObservedSeries data, const FitOptions& options, std::function<void()> changed)
    : data_(std::move(data)), options_(options), thread_([this, changed = std::move(changed)] { run(changed); }) {}

FitJob::~FitJob() {
  cancel();
  wait();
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
    // The fitted model drawn as data of the observed design: its own seed,
    // apart from every draw of the fit, so the fit stays rtsim-fit's.
    Design design;
    for (const auto& series : data_) design.push_back(series.size());
    std::size_t times = 0;
    for (std::size_t length : design) times += length;
    const std::size_t sets = std::clamp<std::size_t>(kSimulatedTimes / std::max<std::size_t>(times, 1), 1, kMaxDataSets);
    SimulatedMoments model(design, statisticsFor(design), 1, options_.seed, &cancel_);
    const std::uint64_t seed = seriesSeed(options_.seed, ~std::uint64_t{0});
    std::vector<double> simulated;
    simulated.reserve(sets * times);
    for (std::size_t i = 0; i < sets; ++i) {
      const std::vector<double> set = model.simulatedTimes(result.parameters, seed, i);
      simulated.insert(simulated.end(), set.begin(), set.end());
    }
    result_ = std::move(result);
    simulated_ = std::move(simulated);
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
