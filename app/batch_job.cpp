#include "app/batch_job.h"

#include <exception>

#include "model/error_boundary.h"

namespace {

// Thrown through runBatch to end it at once: runBatch then stops its
// workers, joins them and lets the exception pass.
struct Cancelled {};

}  // namespace

BatchJob::BatchJob(const BatchSetup& setup, ChunkWriterFactory writers, ChunkAbsorb absorb,
                   std::function<void()> ended)
    : setup_(setup),
      thread_([this, writers = std::move(writers), absorb = std::move(absorb), ended = std::move(ended)] {
        run(writers, absorb, ended);
      }) {}

BatchJob::~BatchJob() {
  cancel();
  wait();
}

void BatchJob::cancel() {
  std::lock_guard lock(absorbing_);
  cancelled_ = true;
  cancel_.store(true, std::memory_order_relaxed);
}

void BatchJob::wait() {
  if (thread_.joinable()) thread_.join();
}

std::string BatchJob::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

void BatchJob::run(const ChunkWriterFactory& writers, const ChunkAbsorb& absorb, const std::function<void()>& ended) {
  State end = State::Finished;
  try {
    // The run's workers look at the flag before every reaction; the check
    // here makes sure that nothing is absorbed once cancel() has returned.
    const ChunkAbsorb guardedAbsorb = [&](ChunkOutput& piece) {
      std::lock_guard lock(absorbing_);
      if (cancelled_) throw Cancelled{};
      absorb(piece);
    };
    setup_.cancel = &cancel_;
    if (!runBatch(setup_, writers, guardedAbsorb, nullptr)) end = State::Cancelled;
  } catch (const Cancelled&) {
    end = State::Cancelled;
  } catch (const std::exception& error) {
    std::lock_guard lock(errorMutex_);
    error_ = errorBoxText(error.what());
    end = State::Failed;
  }
  state_.store(end, std::memory_order_release);
  if (ended) ended();
}
