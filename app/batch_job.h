#ifndef RTSIM_APP_BATCH_JOB_H
#define RTSIM_APP_BATCH_JOB_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/batch_run.h"

/// A batch run (runBatch) on a thread of its own, so that the thread that
/// starts it stays free: a window keeps answering while it runs. It can be
/// cancelled at any moment; what was absorbed before stays absorbed, so the
/// chunks absorbed are always the first ones, whole.
class BatchJob {
 public:
  enum class State { Running, Finished, Cancelled, Failed };

  /// Starts the run at once (setup.cancel is the job's own). The writers work
  /// on the run's workers, `absorb` on the job's thread, in run order, never
  /// after cancel() has returned. `ended` (may be empty) is called on the
  /// job's thread once the run has ended, its workers joined and state() final.
  BatchJob(const BatchSetup& setup, ChunkWriterFactory writers, ChunkAbsorb absorb, std::function<void()> ended);
  /// Cancels the run and waits for its thread.
  ~BatchJob();
  BatchJob(const BatchJob&) = delete;
  BatchJob& operator=(const BatchJob&) = delete;

  /// Stops the run soon: the workers stop at the end of the reactions they
  /// are simulating. Returns at once; nothing is absorbed after it returns.
  void cancel();
  /// Waits until the run has ended.
  void wait();

  State state() const { return state_.load(std::memory_order_acquire); }
  /// Why a failed run ended, as the window's error box says it; empty otherwise.
  std::string error() const;

 private:
  void run(const ChunkWriterFactory& writers, const ChunkAbsorb& absorb, const std::function<void()>& ended);

  BatchSetup setup_;
  std::atomic<bool> cancel_{false};
  // Held while a piece is absorbed, so that cancel() can wait one out.
  std::mutex absorbing_;
  bool cancelled_ = false;
  mutable std::mutex errorMutex_;
  std::string error_;
  std::atomic<State> state_{State::Running};
  std::thread thread_;
};

#endif
