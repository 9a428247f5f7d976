#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/batch_run.h"
#include "engine/observation.h"
#include "model/checked.h"
#include "model/error_boundary.h"
#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

namespace {

// Puts every reaction time in its cell of the result, set by set. Each
// worker writes the cells of its own series only, so the writers share
// nothing they change; runBatch joins them before the array is handed to
// Python.
class ArrayWriter final : public ChunkWriter {
 public:
  ArrayWriter(double* times, std::uint64_t series, std::int32_t reactions)
      : times_(times), series_(series), reactions_(reactions) {}

  void endReaction(const ReactionId& id, double time, ChunkOutput&) override {
    const std::uint64_t row = (id.set > 0 ? (id.set - 1) * series_ : 0) + id.series - 1;
    times_[row * static_cast<std::uint64_t>(reactions_) + static_cast<std::uint64_t>(id.reaction - 1)] = time;
  }

 private:
  double* times_;
  std::uint64_t series_;
  std::int32_t reactions_;
};

// `sets`: none for the one set of `texts`, else the sets of a sweep, as
// rtsim-batch --parameters runs them; their problems name the set (from 0).
// The size has been checked against the memory by the caller.
// `sigma`, `pc`, `t0`: the observation of rtsim-batch's --sigma, --pc and
// --t0; a bad value raises ValueError naming it ("pc = 0.5: ...") before the
// parameters are read.
py::array_t<double> simulate(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions,
                             std::uint64_t seed, std::uint32_t threads, std::uint64_t maxSteps,
                             const std::vector<ParameterTexts>& sets, double sigma, double pc, double t0) {
  const Observation observation{sigma, pc, t0};
  checkObservation(observation);
  BatchSetup setup = runSetup(texts, series, reactions, seed, threads, maxSteps);
  setup.observation = observation;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    try {
      setup.sets.push_back(readRunParameters(sets[i]));
    } catch (const ParameterError& error) {
      throw ParameterError("row " + std::to_string(i) + ": " + error.what());
    } catch (const PlacedArithmeticError& error) {
      throw PlacedArithmeticError("row " + std::to_string(i) + ": " + error.what());
    } catch (const checked::ArithmeticError& error) {
      throw PlacedArithmeticError("row " + std::to_string(i) + ": " + errorBoxText(error.what()));
    }
  }
  const std::uint64_t rows = series * setup.setCount();
  constexpr auto kMostBytes = static_cast<std::uint64_t>(PTRDIFF_MAX);
  if (series > kMostBytes / sizeof(double) / static_cast<std::uint64_t>(reactions) / setup.setCount())
    throw std::bad_alloc();
  py::array_t<double> times({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(reactions)});
  double* cells = times.mutable_data();
  runBatchInterruptibly(
      setup, [&] { return std::make_unique<ArrayWriter>(cells, series, reactions); }, [](ChunkOutput&) {});
  return times;
}

}  // namespace

void bindSimulate(py::module_& module) {
  module.def("simulate", &simulate, py::arg("texts"), py::arg("series"), py::arg("reactions"), py::arg("seed"),
             py::arg("threads"), py::arg("max_steps"), py::arg("sets"), py::arg("sigma"), py::arg("pc"),
             py::arg("t0"));
}
