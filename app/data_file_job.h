#ifndef RTSIM_APP_DATA_FILE_JOB_H
#define RTSIM_APP_DATA_FILE_JOB_H

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fit/observed_data.h"

/// A file of observed reaction times read by readObservedData on a thread of
/// its own, so that the thread that starts it stays free: it tells how many
/// bytes it has read, and can be cancelled at any moment, then keeps nothing.
class DataFileJob {
 public:
  enum class State { Running, Finished, Cancelled, Failed };

  /// Starts reading `file` (open, at its start) at once; `name` is the name
  /// its messages give, `size` its size in bytes. `changed` is called on the
  /// job's thread each time another hundredth of `size` has been read, and
  /// once when the job has ended and state() is final; the job's thread
  /// touches nothing of the job after that call has begun.
  DataFileJob(std::ifstream file, std::string name, std::uint64_t size, std::function<void()> changed);
  /// Cancels the reading and waits for its thread.
  ~DataFileJob();
  /// Cancels the job and lets it end on a thread of its own, so that the
  /// caller does not wait; the program's end waits for it. `changed` must no
  /// longer reach anything the caller destroys.
  static void retire(std::unique_ptr<DataFileJob> job);
  DataFileJob(const DataFileJob&) = delete;
  DataFileJob& operator=(const DataFileJob&) = delete;

  /// Stops the reading soon (well within 0.1 s); returns at once.
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  void wait();

  State state() const { return state_.load(std::memory_order_acquire); }
  /// The bytes read so far, and the size given.
  std::uint64_t bytesRead() const { return read_.load(std::memory_order_relaxed); }
  std::uint64_t size() const { return size_; }
  /// Valid once state() is Finished; the caller may take them.
  std::vector<Participant>& participants() { return participants_; }
  /// Why a failed reading ended: readObservedData's `file:line` message, or
  /// the error box's text of any other failure.
  std::string error() const;

 private:
  void run(const std::function<void()>& changed);

  std::ifstream file_;
  std::string name_;
  std::uint64_t size_ = 0;
  std::atomic<bool> cancel_{false};
  std::atomic<std::uint64_t> read_{0};
  mutable std::mutex mutex_;
  std::string error_;
  std::vector<Participant> participants_;
  std::atomic<State> state_{State::Running};
  std::thread thread_;
};

#endif
