#ifndef RTSIM_PYTHON_PYTHON_CALL_H
#define RTSIM_PYTHON_PYTHON_CALL_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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

/// An arithmetic error with the value it came from in its text ("A = 1e400:
/// Floating point overflow."). Python sees a FloatingPointError.
class PlacedArithmeticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads the texts as rtsim-batch reads its options. Throws ParameterError
/// with a line per problem, each naming the parameter and its text ("y0 = -1:
/// Y0 between 0 and M (y0 must be 0 or more)"), PlacedArithmeticError when a
/// value overflows on reading, or checked::ArithmeticError when a prediction
/// of the parameters does.
ModelParameters readParameters(const ParameterTexts& texts);

/// readParameters, then the predictions every run computes before its first
/// reaction (AxisSpan, MeanRT, MeanPlusSD, q), whose arithmetic errors end
/// the run before it starts, as they end rtsim-batch's.
ModelParameters readRunParameters(const ParameterTexts& texts);

/// A result would need more memory than the caller allows; what() says how
/// much. Python sees a MemoryError.
class TooLargeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The run of rtsim-batch with these parameters and options (threads 0: one
/// per core).
BatchSetup runSetup(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions, std::uint64_t seed,
                    std::uint32_t threads, std::uint64_t maxSteps);

/// Runs `work` on a thread of its own with the GIL released, and meanwhile
/// looks for signals on the calling thread (only Python's main thread gets
/// them) every 10 ms, calling `poll` too when given, holding the GIL. A
/// signal whose handler raises (Ctrl+C: KeyboardInterrupt), or a Python
/// exception out of `poll`, sets the flag handed to `work`, waits for `work`
/// to return and throws pybind11::error_already_set with that exception.
/// Otherwise the exception of `work`, if any, is rethrown. Must be called
/// holding the GIL.
void runInterruptibly(const std::function<void(const std::atomic<bool>& cancel)>& work,
                      const std::function<void()>& poll = {});

/// runBatch(setup, writers, absorb) through runInterruptibly, with the
/// interruption as the setup's cancel flag.
void runBatchInterruptibly(BatchSetup setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb);

/// Copies `pieces` one after the other to `target` through runInterruptibly,
/// freeing each piece once copied: the copy of a large result neither holds
/// the GIL nor needs the memory twice over.
void copyInterruptibly(std::vector<std::string>& pieces, char* target);

#endif
