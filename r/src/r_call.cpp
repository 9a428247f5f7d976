#include "r_call.h"

#include <R_ext/Print.h>
#include <Rinternals.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "engine/batch_parameters.h"
#include "engine/parameter_sets.h"
#include "engine/seed_text.h"
#include "fit/search_space.h"
#include "model/checked.h"
#include "model/error_boundary.h"

namespace {

// How often R's thread looks for an interrupt: well within the tenth of a
// second in which Ctrl+C must stop a run.
constexpr auto kInterruptPoll = std::chrono::milliseconds(10);

// The name the sweep reader gives the data frame's text; its lines become rows.
const std::string kSetsName = "parameters";

void checkInterrupt(void*) { R_CheckUserInterrupt(); }

// R_CheckUserInterrupt jumps out when the user interrupted; at top level the
// jump ends here, and nothing of this thread's C++ frames is skipped.
bool interruptPending() { return R_ToplevelExec(checkInterrupt, nullptr) == FALSE; }

}  // namespace

ParameterTexts parameterTexts(const Rcpp::CharacterVector& texts) {
  ParameterTexts result;
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = Rcpp::as<std::string>(texts[static_cast<R_xlen_t>(i)]);
  return result;
}

ModelParameters readParameters(const ParameterTexts& texts) {
  const ParameterReading reading = readBatchParameters(texts);
  if (reading.ok()) return reading.parameters;
  // The lines rtsim-batch prints, with the argument's name in place of its option.
  const auto place = [&](std::optional<Parameter> parameter) -> std::string {
    if (!parameter) return "the parameters";
    const auto i = static_cast<std::size_t>(*parameter);
    return std::string(kParameterNames[i]) + " '" + texts[i] + "'";
  };
  std::string text;
  for (const std::string& line : placedProblems(reading, place)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  throw RFailure(reading.messages.empty() ? "rtsim_arithmetic_error" : "rtsim_parameter_error", text);
}

std::vector<ModelParameters> readSets(const std::string& csv, const ParameterTexts& defaults) {
  ParameterSetsReading reading = readParameterSets(csv, kSetsName, defaults);
  if (reading.messages.empty()) return reading.sets;
  // "parameters:L:" or "parameters:L:C:" is line L of the text, row L - 1 of
  // the data frame; the column is named again in the message.
  static const std::regex place("^" + kSetsName + ":([0-9]+)(:[0-9]+)?: ");
  std::string text;
  for (const std::string& message : reading.messages) {
    if (!text.empty()) text += '\n';
    std::smatch match;
    if (std::regex_search(message, match, place)) {
      text += "row " + std::to_string(std::stoull(match[1].str()) - 1) + ": " + match.suffix().str();
    } else {
      text += message.starts_with(kSetsName + ": ") ? message.substr(kSetsName.size() + 2) : message;
    }
  }
  throw RFailure("rtsim_parameter_error", text);
}

std::uint64_t readSeed(const std::string& text) {
  const std::optional<std::uint64_t> seed = parseSeed(text);
  if (!seed) throw RFailure("rtsim_option_error", badSeedMessage(text).substr(2));
  return *seed;
}

std::uint32_t threadCount(std::uint32_t threads) {
  return threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

void runInterruptibly(const std::function<void(const std::atomic<bool>& cancel)>& work,
                      const std::function<void()>& poll) {
  std::atomic<bool> cancel{false};
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  std::thread worker([&] {
    try {
      work(cancel);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, kInterruptPoll, [&] { return done; })) {
      if (interrupted) continue;
      lock.unlock();
      // Only this thread may call into R.
      interrupted = interruptPending();
      if (interrupted) cancel.store(true, std::memory_order_relaxed);
      if (!interrupted && poll) poll();
      lock.lock();
    }
  }
  worker.join();
  if (interrupted) throw Rcpp::internal::InterruptedException();
  if (error) std::rethrow_exception(error);
}

void runBatchInterruptibly(BatchSetup setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb) {
  runInterruptibly([&](const std::atomic<bool>& cancel) {
    setup.cancel = &cancel;
    runBatch(setup, writers, absorb, nullptr);
  });
}

SEXP guarded(const std::function<SEXP()>& body) {
  std::string condition;
  std::string message;
  try {
    return body();
  } catch (const RFailure& e) {
    condition = e.condition();
    message = e.what();
  } catch (const checked::ArithmeticError& e) {
    condition = "rtsim_arithmetic_error";
    message = errorBoxText(e.what());
  } catch (const StepBoundError& e) {
    condition = "rtsim_step_bound_error";
    message = errorBoxText(e.what());
  } catch (const std::invalid_argument& e) {
    condition = "rtsim_data_error";
    message = e.what();
  } catch (const std::bad_alloc&) {
    condition = "rtsim_memory_error";
    message = "not enough memory for the result";
  }
  Rcpp::List failure = Rcpp::List::create(Rcpp::Named("condition") = condition, Rcpp::Named("message") = message);
  failure.attr("class") = "rtsim_failure";
  return failure;
}
