#ifndef RTSIM_APP_FIT_JOB_H
#define RTSIM_APP_FIT_JOB_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fit/estimator.h"

/// The bars of a histogram of the observed reaction times: `count` bars of
/// `width` from `start`.
struct HistogramLayout {
  double start = 0;
  double width = 0;
  std::size_t count = 0;
};

/// What the charts show of a fitted model beside the observed reaction times.
/// Every figure is of the times as observed: with the fit's observation (t0,
/// noise, contaminants) around the model's.
struct FittedCharts {
  /// ExpectedRT(N) for N = 1 to the longest series, and MeanPlusSD; empty and
  /// NaN when the model's closed forms overflow.
  std::vector<double> expectedRT;
  double meanPlusSD = std::numeric_limits<double>::quiet_NaN();
  /// The fitted model's reaction times in each bar of the layout (the first
  /// and last bars also count those below and above them), scaled to the
  /// number of observed ones; empty for a layout of no bars.
  std::vector<double> barCounts;
  /// The 1 % to 99 % quantiles of the observed and of the fitted model's
  /// reaction times.
  std::vector<double> observedQuantiles;
  std::vector<double> fittedQuantiles;
  /// The fitted share of contaminants when the fit has them (pc free or
  /// held above 0), else NaN.
  double contaminants = std::numeric_limits<double>::quiet_NaN();
};

/// One fit (fitModel) on a thread of its own, so that the thread that starts
/// it stays free. After the estimate it simulates the fitted model's reaction
/// times for data of the same design, seen through the estimate's
/// observation as the fit sees its simulated data sets (missing where the
/// data miss, contaminants over the data's range), and works out what the
/// window's charts show of them, so that the window only draws. It can be cancelled at any
/// moment and then keeps nothing.
class FitJob {
 public:
  enum class State { Running, Finished, Cancelled, Failed };

  /// Starts the fit at once (options.cancel is the job's own); `bars` are
  /// those of the observed histogram. `changed` is called on the job's
  /// thread with each progress report and once when the job has ended and
  /// state() is final; the job's thread touches nothing of the job after that
  /// call has begun.
  FitJob(ObservedSeries data, const FitOptions& options, const HistogramLayout& bars, std::function<void()> changed);
  /// Cancels the fit and waits for its thread.
  ~FitJob();
  /// Cancels the job and lets it end on a thread of its own, so that the
  /// caller does not wait; the program's end waits for it. `changed` must no
  /// longer reach anything the caller destroys.
  static void retire(std::unique_ptr<FitJob> job);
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
  /// Valid once state() is Finished.
  const FittedCharts& charts() const { return charts_; }
  /// Why a failed fit ended, as the window's error box says it.
  std::string error() const;

 private:
  void run(const std::function<void()>& changed);
  FittedCharts chartsOf(const FitResult& result) const;

  ObservedSeries data_;
  FitOptions options_;
  HistogramLayout bars_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  FitProgress progress_;
  std::string error_;
  FitResult result_;
  FittedCharts charts_;
  std::atomic<State> state_{State::Running};
  std::thread thread_;
};

#endif
