#include "batch/batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "model/simulation.h"

namespace {

// Chunks a thread may simulate ahead of the one being absorbed: enough to keep
// the threads busy while absorb writes, few enough to bound the memory held.
constexpr std::uint64_t kChunksAheadPerThread = 4;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// A chunk between the worker that simulates it and absorb. The worker owns it
// until `ready`; absorb from then until it moves `absorbed` past it.
struct Slot {
  std::vector<double> times;
  ChunkOutput output;
  std::exception_ptr error;
  bool ready = false;
};

}  // namespace

void simulateSeries(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index, std::span<double> times,
                    Xoshiro256Uniform& random) {
  random.seed(seriesSeed(seed, index));
  // FormCreate takes PreviousA1 from the a1 text, converted exactly as the
  // parameter reading converts it. A window that ran series before carries
  // their last inhibition and leftover work, but the first reaction starts from
  // y0 and replaces both before it ends, so zeros make the same series.
  SeriesState series;
  series.PreviousA1 = parameters.a1;
  RunState run;
  for (std::size_t i = 0; i < times.size(); ++i) {
    series.ReactionNumber = static_cast<std::int32_t>(i + 1);
    run.WTerm = 0;
    run.DTerm = 0;
    RunQuietReaction(parameters, series, run, random);
    times[i] = run.XValue;
  }
}

void runBatch(const BatchSetup& setup, const ChunkDigest& digest, const ChunkAbsorb& absorb,
              const BatchProgress& progress) {
  const auto reactions = static_cast<std::uint64_t>(setup.reactions);
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, setup.reactionsPerChunk / reactions);
  const std::uint64_t chunks = setup.series / perChunk + (setup.series % perChunk != 0);
  const std::uint64_t threads = std::clamp<std::uint64_t>(setup.threads, 1, chunks);
  const std::uint64_t window = threads * kChunksAheadPerThread;
  std::vector<Slot> slots(window);

  auto chunkAt = [&](std::uint64_t index) {
    SeriesChunk chunk;
    chunk.first = index * perChunk;
    chunk.count = std::min(perChunk, setup.series - chunk.first);
    chunk.reactions = setup.reactions;
    return chunk;
  };

  std::mutex mutex;
  std::condition_variable chunkReady;
  std::condition_variable slotFree;
  std::uint64_t nextChunk = 0;
  std::uint64_t absorbed = 0;
  bool stop = false;

  auto work = [&] {
    Xoshiro256Uniform random;
    for (;;) {
      std::uint64_t index = 0;
      {
        std::unique_lock lock(mutex);
        slotFree.wait(lock, [&] { return stop || nextChunk == chunks || nextChunk < absorbed + window; });
        if (stop || nextChunk == chunks) return;
        index = nextChunk++;
      }
      Slot& slot = slots[index % window];
      try {
        SeriesChunk chunk = chunkAt(index);
        slot.times.resize(chunk.count * reactions);
        const std::span<double> times(slot.times);
        for (std::uint64_t i = 0; i < chunk.count; ++i) {
          simulateSeries(setup.parameters, setup.seed, chunk.first + i, times.subspan(i * reactions, reactions),
                         random);
        }
        chunk.times = times;
        slot.output.text.clear();
        slot.output.moments.clear();
        if (digest) digest(chunk, slot.output);
      } catch (...) {
        slot.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot.ready = true;
        // Chunks are claimed in order, so every chunk before this one is
        // claimed already and will still arrive; none after it can matter.
        if (slot.error) stop = true;
      }
      chunkReady.notify_one();
    }
  };

  std::vector<std::thread> workers;
  // Whatever ends the run, no thread outlives it.
  struct Joiner {
    std::vector<std::thread>& workers;
    std::mutex& mutex;
    bool& stop;
    std::condition_variable& slotFree;
    ~Joiner() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      slotFree.notify_all();
      for (std::thread& worker : workers) worker.join();
    }
  } joiner{workers, mutex, stop, slotFree};

  for (std::uint64_t i = 0; i < threads; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      if (workers.empty()) throw;
      break;  // the threads that did start share all the chunks
    }
  }

  std::uint64_t done = 0;
  auto lastReport = std::chrono::steady_clock::now();
  auto report = [&](bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!progress || (!force && now - lastReport < kProgressInterval)) return;
    lastReport = now;
    progress(done);
  };

  for (std::uint64_t index = 0; index < chunks; ++index) {
    Slot& slot = slots[index % window];
    {
      std::unique_lock lock(mutex);
      while (!slot.ready) {
        if (chunkReady.wait_for(lock, kProgressInterval) == std::cv_status::timeout) {
          lock.unlock();
          report(true);
          lock.lock();
        }
      }
    }
    if (slot.error) std::rethrow_exception(slot.error);
    absorb(slot.output);
    done += chunkAt(index).count;
    {
      std::lock_guard lock(mutex);
      slot.ready = false;
      absorbed = index + 1;
    }
    slotFree.notify_all();
    report(false);
  }
}
