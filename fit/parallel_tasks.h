#ifndef RTSIM_FIT_PARALLEL_TASKS_H
#define RTSIM_FIT_PARALLEL_TASKS_H

#include <cstddef>
#include <cstdint>
#include <functional>

/// Runs task(0) … task(count − 1), each once, on up to `threads` threads,
/// while the calling thread calls `poll` about every 0.1 s. Without `poll`
/// the tasks run in order on the calling thread. A task writes its result to
/// its own slot, so nothing depends on which thread ran it. After a task
/// throws, no further task starts; the exception of the lowest index is
/// rethrown once every thread has ended. An exception from `poll` is
/// rethrown the same way, and the tasks that run meanwhile should see it
/// through their own cancellation.
void runTasks(std::size_t count, std::uint32_t threads, const std::function<void(std::size_t)>& task,
              const std::function<void()>& poll);

#endif
