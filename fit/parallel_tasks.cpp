/*
 * Worker threads draw task indices from one shared atomic counter, so a slow task holds up only
 * its own thread. The calling thread waits on a condition variable and polls between waits, until
 * the running count, guarded by the mutex, reaches zero. Exceptions are parked and rethrown only
 * after the threads are joined.
 */
#include "fit/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void runTasks(std::size_t count, std::uint32_t threads, const std::function<void(std::size_t)>& task,
              const std::function<void()>& poll) {
  if (!poll) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(count);
  std::mutex mutex;
  std::condition_variable finished;
  // With count 0 no thread starts and the wait below ends at once.
  std::size_t running = std::min<std::size_t>(std::max<std::uint32_t>(threads, 1), count);
  auto work = [&] {
    for (std::size_t i; !failed && (i = next++) < count;) {
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
        failed = true;
      }
    }
    std::lock_guard lock(mutex);
    if (--running == 0) finished.notify_all();
  };
  std::vector<std::jthread> workers;
  workers.reserve(running);
  for (std::size_t t = running; t > 0; --t) workers.emplace_back(work);
  std::exception_ptr pollError;
  std::unique_lock lock(mutex);
  while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; })) {
    // Polling without the mutex lets finishing workers count down meanwhile.
    lock.unlock();
    if (!pollError) {
      try {
        poll();
      } catch (...) {
        pollError = std::current_exception();
        failed = true;
      }
    }
    lock.lock();
  }
  lock.unlock();
  workers.clear();
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);
  if (pollError) std::rethrow_exception(pollError);
}
