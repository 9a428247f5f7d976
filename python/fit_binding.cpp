#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/csv_tables.h"
#include "engine/batch_parameters.h"
#include "engine/observation.h"
#include "fit/estimator.h"
#include "fit/likelihood.h"
#include "fit/likelihood_fit.h"
#include "fit/observed_data.h"
#include "fit/search_space.h"
#include "model/checked.h"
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
    const SingleParameterReading reading = readSingleParameter(static_cast<Parameter>(i), *texts[i]);
    const std::string prefix = std::string("fix ") + kParameterNames[i] + '=' + *texts[i] + ": ";
    if (reading.arithmetic) throw PlacedArithmeticError(prefix + reading.problem);
    if (!reading.value) throw ParameterError(prefix + reading.problem);
    values[i] = reading.value;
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
  dict["log_likelihood"] = result.logLikelihood;
  dict["aic"] = result.aic;
  dict["bic"] = result.bic;
  py::list misfit;
  for (const StatisticMisfit& m : result.misfit) {
    py::dict row;
    row["key"] = m.key;
    row["observed"] = m.observed;
    row["model"] = m.model;
    row["se"] = m.se;
    row["z"] = m.z;
    misfit.append(row);
  }
  dict["misfit"] = misfit;
  return dict;
}

// The participants of the data, read once; each is then fitted on its own
// call, so that the Python layer can report, keep and slice them.
struct ObservedData {
  std::vector<Participant> participants;
  bool named = false;  // a participant column: errors name the participant
};

// Read without the GIL: a study's text takes a while.
ObservedData readData(const std::string& text) {
  ObservedData data;
  runInterruptibly([&](const std::atomic<bool>&) {
    try {
      std::istringstream in(text);
      data.participants = readObservedData(in, std::string(kDataName));
    } catch (const ObservedDataError& error) {
      throw std::invalid_argument(rowMessage(error.what()));
    }
  });
  data.named = data.participants.size() > 1 || !data.participants.front().name.empty();
  return data;
}

// The fit's arithmetic overflows for times far from any clock's scale
// (1e200 and more): the message says which times and what to do.
std::string overflowMessage(const ObservedSeries& series, const char* what) {
  double least = std::numeric_limits<double>::infinity();
  double most = 0;
  for (const std::vector<double>& times : series) {
    for (const double time : times) {
      least = std::min(least, time);
      most = std::max(most, time);
    }
  }
  std::ostringstream text;
  text.precision(3);
  text << "the fit of reaction times from " << least << " to " << most
       << " overflows the model's arithmetic (" << errorBoxText(what)
       << "); give the times in a unit that makes them about 0.001 to 1e6, such as seconds or milliseconds";
  return text.str();
}

// The fit of participant `index` (from 0, its place in the data), seeded as
// rtsim-fit seeds it. `progress(stage, done, total)` is called on the calling
// thread about every 0.1 s while it runs; an exception it raises ends the fit.
// "moments" or "likelihood", as rtsim-fit --method reads it.
FitMethod methodOf(const std::string& method) {
  if (method == "moments") return FitMethod::Moments;
  if (method == "likelihood") return FitMethod::Likelihood;
  throw std::invalid_argument("method needs 'moments' or 'likelihood', not '" + method + "'");
}

// "profile" or "bootstrap", as rtsim-fit --intervals reads it.
IntervalMethod intervalsOf(const std::string& intervals, FitMethod method) {
  if (intervals != "profile" && intervals != "bootstrap")
    throw std::invalid_argument("intervals needs 'profile' or 'bootstrap', not '" + intervals + "'");
  if (intervals == "bootstrap" && method != FitMethod::Likelihood)
    throw std::invalid_argument(
        "intervals='bootstrap' needs method='likelihood': the moment fit's intervals are always the bootstrap's");
  return intervals == "bootstrap" ? IntervalMethod::Bootstrap : IntervalMethod::Profile;
}

py::dict fitParticipant(const ObservedData& data, std::size_t index, const FixedTexts& fixed,
                        std::uint32_t bootstrap, std::uint32_t replicates, std::uint32_t starts, std::uint64_t seed,
                        std::uint32_t threads, const std::optional<py::function>& progress,
                        const std::string& method, bool freeSigma, bool freePc, double t0,
                        const std::string& intervals) {
  if (index >= data.participants.size()) throw py::index_error("no participant " + std::to_string(index));
  const Participant& participant = data.participants[index];
  FitOptions options;
  options.method = methodOf(method);
  options.intervals = intervalsOf(intervals, options.method);
  options.freeSigma = freeSigma;
  options.freePc = freePc;
  options.observation.t0 = t0;
  options.fixed = fixedValues(fixed);
  options.bootstrap = bootstrap;
  options.replicates = replicates;
  options.starts = starts;
  options.threads = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  options.seed = itemSeed(seed, index);

  // The fit's progress travels to the polling thread through these.
  std::atomic<int> stage{-1};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  int toldStage = -1;
  std::uint64_t toldDone = 0;
  const auto poll = [&] {
    const int now = stage.load();
    if (now < 0 || (now == toldStage && done.load() == toldDone)) return;
    toldStage = now;
    toldDone = done.load();
    (*progress)(now == 0 ? "estimating" : "bootstrapping", toldDone, total.load());
  };
  const auto prefix = [&] {
    return data.named ? "participant '" + escapedText(participant.name) + "': " : std::string();
  };

  FitResult result;
  runInterruptibly(
      [&](const std::atomic<bool>& cancel) {
        options.cancel = &cancel;
        try {
          result = fitModel(participant.series, options, [&](const FitProgress& now) {
            total.store(now.total);
            done.store(now.done);
            stage.store(now.stage == FitProgress::Stage::Estimating ? 0 : 1);
          });
        } catch (const std::invalid_argument& error) {
          throw std::invalid_argument(prefix() + error.what());
        } catch (const checked::ArithmeticError& error) {
          throw PlacedArithmeticError(prefix() + overflowMessage(participant.series, error.what()));
        }
      },
      progress ? std::function<void()>(poll) : std::function<void()>());
  return resultDict(participant, result);
}

// The log-likelihood of participant `index` at the parameters (read as
// rtsim-fit loglik reads --A ...), with the steps of rtsim-fit loglik.
double loglikParticipant(const ObservedData& data, std::size_t index, const ParameterTexts& texts, double sigma,
                         double pc, double t0, std::uint32_t steps, std::uint32_t threads) {
  if (index >= data.participants.size()) throw py::index_error("no participant " + std::to_string(index));
  const Participant& participant = data.participants[index];
  const ModelParameters parameters = readParameters(texts);
  const Observation observation{sigma, pc, t0};
  checkObservation(observation);
  std::size_t times = 0;
  for (const std::vector<double>& series : participant.series) times += series.size();
  LikelihoodOptions options;
  options.steps = steps > 0 ? steps : polishSteps(times);
  options.threads = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  double value = 0;
  runInterruptibly([&](const std::atomic<bool>&) {
    try {
      value = observedLogLikelihood(participant.series, parameters, observation, options);
    } catch (const std::invalid_argument& error) {
      throw std::invalid_argument(
          (data.named ? "participant '" + escapedText(participant.name) + "': " : std::string()) + error.what());
    }
  });
  return value;
}

// Parameter recovery of one set as `rtsim-fit recover` runs set `index`
// (from 0) of its sweep: a dict per free parameter, in its order.
py::list recover(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions, std::uint32_t datasets,
                 const FixedTexts& fixed, std::uint32_t bootstrap, std::uint32_t replicates, std::uint32_t starts,
                 std::uint64_t seed, std::uint32_t threads, std::uint64_t index, const std::string& method,
                 bool freeSigma, bool freePc, double sigma, double pc, double t0, double missing,
                 const std::string& intervals) {
  const ModelParameters truth = readParameters(texts);
  FitOptions options;
  options.method = methodOf(method);
  options.intervals = intervalsOf(intervals, options.method);
  options.observation = {sigma, pc, t0};
  checkObservation(options.observation);
  options.freeSigma = freeSigma;
  options.freePc = freePc;
  if (!(missing >= 0 && missing < 1))
    throw std::invalid_argument("missing needs a share of trials from 0 to below 1, not " + roundTripText(missing));
  options.fixed = fixedValues(fixed);
  options.bootstrap = bootstrap;
  options.replicates = replicates;
  options.starts = starts;
  options.threads = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  options.seed = itemSeed(seed, index);
  std::vector<RecoveryRow> rows;
  runInterruptibly([&](const std::atomic<bool>& cancel) {
    options.cancel = &cancel;
    rows = recoverParameters(truth, series, reactions, datasets, options, {}, missing);
  });
  py::list list;
  for (const RecoveryRow& row : rows) {
    py::dict dict;
    dict["parameter"] = row.name;
    dict["truth"] = row.truth;
    dict["bias"] = row.bias;
    dict["rmse"] = row.rmse;
    dict["coverage"] = row.coverage;
    dict["fits"] = row.fits;
    list.append(dict);
  }
  return list;
}

}  // namespace

void bindFit(py::module_& module) {
  py::class_<ObservedData>(module, "ObservedData")
      .def_property_readonly("names", [](const ObservedData& data) {
        std::vector<std::string> names;
        for (const Participant& participant : data.participants) names.push_back(participant.name);
        return names;
      });
  module.def("read_data", &readData, py::arg("text"));
  module.def("fit_participant", &fitParticipant, py::arg("data"), py::arg("index"), py::arg("fixed"),
             py::arg("bootstrap"), py::arg("replicates"), py::arg("starts"), py::arg("seed"), py::arg("threads"),
             py::arg("progress"), py::arg("method"), py::arg("free_sigma") = false, py::arg("free_pc") = false,
             py::arg("t0") = 0.0, py::arg("intervals") = "profile");
  module.def("loglik_participant", &loglikParticipant, py::arg("data"), py::arg("index"), py::arg("texts"),
             py::arg("sigma"), py::arg("pc"), py::arg("t0"), py::arg("steps"), py::arg("threads"));
  module.def("recover", &recover, py::arg("texts"), py::arg("series"), py::arg("reactions"), py::arg("datasets"),
             py::arg("fixed"), py::arg("bootstrap"), py::arg("replicates"), py::arg("starts"), py::arg("seed"),
             py::arg("threads"), py::arg("index"), py::arg("method"), py::arg("free_sigma") = false, py::arg("free_pc") = false,
             py::arg("sigma") = 0.0, py::arg("pc") = 0.0, py::arg("t0") = 0.0, py::arg("missing") = 0.0,
             py::arg("intervals") = "profile");
}
