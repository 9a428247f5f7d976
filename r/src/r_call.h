#ifndef RTSIM_R_R_CALL_H
#define RTSIM_R_R_CALL_H

#include <Rcpp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/batch_run.h"
#include "model/parameters.h"

/// The six parameter texts (A, a1, a0, c1, c0, y0) as the R layer hands them
/// over: numbers already written as their shortest round-trip text.
using ParameterTexts = std::array<std::string, 6>;

/// A failure the R layer signals as a condition of class `condition` (and
/// rtsim_error); what() is the message the user sees.
class RFailure : public std::runtime_error {
 public:
  RFailure(std::string condition, const std::string& message)
      : std::runtime_error(message), condition_(std::move(condition)) {}
  const std::string& condition() const { return condition_; }

 private:
  std::string condition_;
};

/// The texts of a character vector of six.
ParameterTexts parameterTexts(const Rcpp::CharacterVector& texts);

/// Reads the texts as rtsim-batch reads its options. Throws RFailure
/// (rtsim_parameter_error) with a line per problem, each led by the
/// parameter and its text ("A '-1': A less then or equal to 0 (A must be above 0)"), or the
/// model's arithmetic error.
ModelParameters readParameters(const ParameterTexts& texts);

/// Reads parameter sets given as the CSV text of a data frame's columns (as
/// a sweep file), the columns left out taking `defaults`. Problems name the
/// data frame's row from 1 ("row 2: c1 '-1': C1 less then or equal to 0 (c1 must be above 0)").
std::vector<ModelParameters> readSets(const std::string& csv, const ParameterTexts& defaults);

/// A seed from its decimal text, as rtsim-batch reads --seed.
std::uint64_t readSeed(const std::string& text);

/// One per core when `threads` is 0.
std::uint32_t threadCount(std::uint32_t threads);

/// Runs `work` on a thread of its own while the calling thread (R's) polls
/// for an interrupt (Ctrl+C) every 10 ms and calls `poll` between. An
/// interrupt sets the flag handed to `work`, waits for `work` to return and
/// throws Rcpp's interruption, which the call's end turns into R's
/// interrupt. Otherwise the exception of `work`, if any, is rethrown.
void runInterruptibly(const std::function<void(const std::atomic<bool>& cancel)>& work,
                      const std::function<void()>& poll = {});

/// runBatch(setup, writers, absorb) through runInterruptibly.
void runBatchInterruptibly(BatchSetup setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb);

/// Calls `body` and turns the library's exceptions into the list the R layer
/// signals as a condition: list(condition = CLASS, message = TEXT) of class
/// rtsim_failure. The interruption passes through.
SEXP guarded(const std::function<SEXP()>& body);

#endif
