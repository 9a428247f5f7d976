/*
 * Turns parameter texts into model parameters and runs long C++ work without blocking Python.
 * readRunParameters builds on readParameters, and runSetup puts its result into the setup of a
 * batch. runInterruptibly runs the work on a second thread while the calling thread waits, looks
 * for signals and polls; the batch run and the copy both go through it. The two threads share a
 * cancel flag, a mutex-guarded end mark and the exception of the work.
 */
#include "python/python_call.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/batch_parameters.h"
#include "model/checked.h"
#include "model/error_boundary.h"

namespace py = pybind11;

namespace {

// How often the calling thread looks for a signal: well within the tenth of
// a second in which Ctrl+C must stop a run.
constexpr auto kSignalPoll = std::chrono::milliseconds(10);

// In the order of both the Parameter values and the texts, since one index picks from this array
// and from texts.
constexpr std::array<std::string_view, 6> kNames = {"A", "a1", "a0", "c1", "c0", "y0"};

}  // namespace

ModelParameters readParameters(const ParameterTexts& texts) {
  const ParameterReading reading = readBatchParameters(texts);
  if (!reading.messages.empty()) {
    // The lines rtsim-batch prints, each naming the argument and its value
    // as Python spells them: "A = nan: Ongeldige waarde: nan".
    const auto place = [&](std::optional<Parameter> parameter) {
      if (!parameter) return std::string();
      const auto index = static_cast<std::size_t>(*parameter);
      return std::string(kNames[index]) + " = " + texts[index];
    };
    std::string text;
    for (const std::string& line : placedProblems(reading, place)) {
      if (!text.empty()) text += '\n';
      // A problem that belongs to no parameter gets an empty place, so a ": " left at the start is
      // dropped.
      text += line.starts_with(": ") ? line.substr(2) : line;
    }
    throw ParameterError(text);
  }
  if (!reading.error.empty()) {
    // Without a parameter the raw text goes on, and the module's exception translator applies
    // errorBoxText. A placed error passes the translator unchanged, so its text is converted here.
    if (!reading.errorParameter) throw checked::ArithmeticError(reading.error.c_str());
    const auto index = static_cast<std::size_t>(*reading.errorParameter);
    throw PlacedArithmeticError(std::string(kNames[index]) + " = " + texts[index] + ": " + errorBoxText(reading.error));
  }
  return reading.parameters;
}

ModelParameters readRunParameters(const ParameterTexts& texts) {
  const ModelParameters parameters = readParameters(texts);
  parameters.AxisSpan();
  parameters.MeanRT();
  parameters.MeanPlusSD();
  parameters.q();
  return parameters;
}

BatchSetup runSetup(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions, std::uint64_t seed,
                    std::uint32_t threads, std::uint64_t maxSteps) {
  BatchSetup setup;
  setup.parameters = readRunParameters(texts);
  setup.series = series;
  setup.reactions = reactions;
  setup.seed = seed;
  // hardware_concurrency may return 0 when the count is unknown, and the run then gets one thread.
  setup.threads = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  setup.maxSteps = maxSteps;
  return setup;
}

void runInterruptibly(const std::function<void(const std::atomic<bool>& cancel)>& work,
                      const std::function<void()>& poll) {
  std::atomic<bool> cancel{false};
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  {
    // Lives in an inner block so that the GIL is held again before the Python exception is thrown
    // below.
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        work(cancel);
      } catch (...) {
        // An exception leaving the thread function would end the process. It is kept here and read
        // only after the join.
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      ended.notify_all();
    });
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, kSignalPoll, [&] { return done; })) {
      // Once interrupted, no more Python code runs here: the pending exception must survive until
      // the worker has ended.
      if (interrupted) continue;
      // Unlocked so that the worker can report its end while this thread waits for the GIL or runs
      // Python code.
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        // The handler's exception stays set on this thread until thrown below.
        interrupted = PyErr_CheckSignals() != 0;
        if (!interrupted && poll) {
          try {
            poll();
          } catch (py::error_already_set& raised) {
            // Makes the exception pending again, the state a raising signal handler leaves, so
            // both take the same way out.
            raised.restore();
            interrupted = true;
          }
        }
      }
      if (interrupted) cancel.store(true, std::memory_order_relaxed);
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  // The interruption goes first: an error the work threw as well is dropped.
  if (interrupted) throw py::error_already_set();
  if (error) std::rethrow_exception(error);
}

void runBatchInterruptibly(BatchSetup setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb) {
  runInterruptibly([&](const std::atomic<bool>& cancel) {
    setup.cancel = &cancel;
    runBatch(setup, writers, absorb, nullptr);
  });
}

void copyInterruptibly(std::vector<std::string>& pieces, char* target) {
  runInterruptibly([&](const std::atomic<bool>& cancel) {
    for (std::string& piece : pieces) {
      if (cancel.load(std::memory_order_relaxed)) return;
      std::memcpy(target, piece.data(), piece.size());
      target += piece.size();
      // Swapping with an empty string frees the buffer, whereas clear() may keep its capacity.
      std::string().swap(piece);
    }
  });
}
