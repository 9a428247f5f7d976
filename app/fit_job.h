#ifndef RTSIM_APP_FIT_JOB_H
#define RTSIM_APP_FIT_JOB_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fit/estimator.h"

/// One fit (fitModel) on a thread of its own, so that the thread that starts
/// it stays free. After the estimate it simulates the fitted model's reaction
/// times for data of the same design, for the window's charts. It can be
/// cancelled at any moment and then keeps nothing.
class FitJob {
 public:
  enum class State { Running, Finished, Cancelled, Failed };

  /// Starts the fit at once (options.cancel is the job's own). `changed` is
  /// called on the job's thread with each progress report and once when the
  /// job has ended and state() is final.
  FitJob(ObservedSeries data, const FitOptions& options, std::function<void()> changed);
  /// Cancels the fit and waits for its thread.
  ~FitJob();
  FitJob(const FitJob&) = delete;
  FitJob& operator=(const FitJob&) = delete;

  /// Stops the fit soon (well within 0.1 s); returns at once.
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  void wait();

  State state() const { return state_.load(std::memory_order_acquire); }
  /// The progress last told.
  FitProgress progress() const;
  /// Valid once state() is Finished.
  const FitResult& result() const { return result_; }
  /// The fitted model's reaction times, data sets of the observed design one
  /// after another; valid once state() is Finished.
  const std::vector<double>& simulated() const { return simulated_; }
  /// Why a failed fit ended, as the window's error box says it.
  std::string error() const;

 private:
  void run(const std::function<void()>& changed);

  ObservedSeries data_;
  FitOptions options_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  FitProgress progress_;
  std::string error_;
  FitResult result_;
  std::vector<double> simulated_;
  std::atomic<State> state_{State::Running};
  std::thread thread_;
};

#endif
