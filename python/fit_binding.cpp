#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/batch_parameters.h"
#include "fit/estimator.h"
#include "fit/observed_data.h"
#include "fit/search_space.h"
#include "model/error_boundary.h"
#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

namespace {

using FixedTexts = std::array<std::optional<std::string>, 6>;

// The name the reader gives the text in its messages; replaced by rows below.
constexpr std::string_view kDataName = "data";

// Each value read as rtsim-fit reads "--fix NAME=X": by the window's rule for
// that parameter, the other boxes holding the defaults, which pass.
std::array<std::optional<double>, 6> fixedValues(const FixedTexts& texts) {
  std::array<std::optional<double>, 6> values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i]) continue;
    ParameterTexts all = {"5", "1", "1", "0.5", "0.5", "5"};
    all[i] = *texts[i];
    const ParameterReading reading = readBatchParameters(all);
    const std::string prefix = std::string("fix ") + kParameterNames[i] + '=' + *texts[i] + ": ";
    if (!reading.messages.empty()) throw ParameterError(prefix + reading.messages.front());
    if (!reading.error.empty()) {
      PyErr_SetString(PyExc_FloatingPointError, (prefix + errorBoxText(reading.error)).c_str());
      throw py::error_already_set();
    }
    values[i] = reading.parameters[static_cast<Parameter>(i)];
  }
  if (std::all_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }))
    throw ParameterError("fix holds every parameter: none is left to estimate");
  return values;
}

// The reader counts lines of the text the Python layer made from the data:
// line 1 is the header and line L holds row L - 2 of the data (from 0), which
// is what a caller can find. Header problems name no row.
std::string rowMessage(const std::string& what) {
  const std::string_view text = what;
  const std::size_t colon = text.find(": ", kDataName.size() + 1);
  if (!text.starts_with(std::string(kDataName) + ':') || colon == std::string_view::npos) return what;
  const std::uint64_t line = std::stoull(what.substr(kDataName.size() + 1, colon - kDataName.size() - 1));
  const std::string message = what.substr(colon + 2);
  return line <= 1 ? message : "row " + std::to_string(line - 2) + ": " + message;
}

py::dict resultDict(const Participant& participant, const FitResult& result) {
  py::list quantities;
  for (const FitQuantity& q : result.quantities) {
    py::dict quantity;
    quantity["name"] = q.name;
    quantity["estimate"] = q.estimate;
    quantity["se"] = q.se;
    quantity["lower"] = q.lower;
    quantity["upper"] = q.upper;
    quantity["fixed"] = q.fixed;
    quantity["weak"] = q.weak;
    quantity["why"] = q.why;
    quantities.append(quantity);
  }
  py::dict dict;
  dict["participant"] = participant.name;
  dict["quantities"] = quantities;
  dict["j"] = result.J;
  dict["df"] = result.df;
  dict["p"] = result.p;
  dict["p_bootstrap"] = result.pBootstrap;
  dict["evaluations"] = result.evaluations;
  dict["converged"] = result.converged;
  dict["bootstrap"] = result.bootstrap;
  return dict;
}

py::list fit(const std::string& text, const FixedTexts& fixed, std::uint32_t bootstrap, std::uint32_t replicates,
             std::uint32_t starts, std::uint64_t seed, std::uint32_t threads) {
  FitOptions options;
  options.fixed = fixedValues(fixed);
  options.bootstrap = bootstrap;
  options.replicates = replicates;
  options.starts = starts;
  options.threads = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());

  std::vector<Participant> participants;
  try {
    std::istringstream in(text);
    participants = readObservedData(in, std::string(kDataName));
  } catch (const ObservedDataError& error) {
    throw std::invalid_argument(rowMessage(error.what()));
  }
  const bool named = participants.size() > 1 || !participants.front().name.empty();

  std::vector<FitResult> results(participants.size());
  runInterruptibly([&](const std::atomic<bool>& cancel) {
    for (std::size_t i = 0; i < participants.size(); ++i) {
      FitOptions participantOptions = options;
      participantOptions.seed = itemSeed(seed, i);
      participantOptions.cancel = &cancel;
      try {
        results[i] = fitModel(participants[i].series, participantOptions);
      } catch (const std::invalid_argument& error) {
        if (!named) throw;
        throw std::invalid_argument("participant '" + escapedText(participants[i].name) + "': " + error.what());
      }
    }
  });

  py::list list;
  for (std::size_t i = 0; i < participants.size(); ++i) list.append(resultDict(participants[i], results[i]));
  return list;
}

}  // namespace

void bindFit(py::module_& module) {
  module.def("fit", &fit, py::arg("text"), py::arg("fixed"), py::arg("bootstrap"), py::arg("replicates"),
             py::arg("starts"), py::arg("seed"), py::arg("threads"));
}
