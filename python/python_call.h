#ifndef RTSIM_PYTHON_PYTHON_CALL_H
#define RTSIM_PYTHON_PYTHON_CALL_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "engine/batch_run.h"
#include "model/parameters.h"

/// The six parameter texts (A, a1, a0, c1, c0, y0) as Python hands them over.
using ParameterTexts = std::array<std::string, 6>;

/// Parameters that broke the window's rules; what() holds its messages, one a
/// line, in the order it shows them. Python sees a ValueError.
class ParameterError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Reads the texts as rtsim-batch reads its options. Throws ParameterError,
/// or checked::ArithmeticError when a value overflows on reading.
ModelParameters readParameters(const ParameterTexts& texts);

/// readParameters, then the predictions every run computes before its first
/// reaction (AxisSpan, MeanRT, MeanPlusSD, q), whose arithmetic errors end
/// the run before it starts, as they end rtsim-batch's.
ModelParameters readRunParameters(const ParameterTexts& texts);

/// The run of rtsim-batch with these parameters and options (threads 0: one
/// per core).
BatchSetup runSetup(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions, std::uint64_t seed,
                    std::uint32_t threads, std::uint64_t maxSteps);

/// Runs `work` on a thread of its own with the GIL released, and meanwhile
/// looks for signals on the calling thread (only Python's main thread gets
/// them). A signal whose handler raises (Ctrl+C: KeyboardInterrupt) sets the
/// flag handed to `work`, waits for `work` to return and throws
/// pybind11::error_already_set with the handler's exception. Otherwise the
/// exception of `work`, if any, is rethrown. Must be called holding the GIL.
void runInterruptibly(const std::function<void(const std::atomic<bool>& cancel)>& work);

/// runBatch(setup, writers, absorb) through runInterruptibly, with the
/// interruption as the setup's cancel flag.
void runBatchInterruptibly(BatchSetup setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb);

#endif
