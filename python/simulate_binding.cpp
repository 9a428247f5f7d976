#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/batch_run.h"
#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

namespace {

// Puts every reaction time in its cell of the result. Each worker writes the
// cells of its own series only, so the writers share nothing they change;
// runBatch joins them before the array is handed to Python.
class ArrayWriter final : public ChunkWriter {
 public:
  ArrayWriter(double* times, std::int32_t reactions) : times_(times), reactions_(reactions) {}

  void endReaction(const ReactionId& id, double time, ChunkOutput&) override {
    times_[(id.series - 1) * static_cast<std::uint64_t>(reactions_) + static_cast<std::uint64_t>(id.reaction - 1)] =
        time;
  }

 private:
  double* times_;
  std::int32_t reactions_;
};

py::array_t<double> simulate(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions,
                             std::uint64_t seed, std::uint32_t threads, std::uint64_t maxSteps) {
  const BatchSetup setup = runSetup(texts, series, reactions, seed, threads, maxSteps);
  constexpr auto kMostBytes = static_cast<std::uint64_t>(PTRDIFF_MAX);
  if (series > kMostBytes / sizeof(double) / static_cast<std::uint64_t>(reactions)) throw std::bad_alloc();
  py::array_t<double> times({static_cast<py::ssize_t>(series), static_cast<py::ssize_t>(reactions)});
  double* cells = times.mutable_data();
  runBatchInterruptibly(
      setup, [&] { return std::make_unique<ArrayWriter>(cells, reactions); }, [](ChunkOutput&) {});
  return times;
}

}  // namespace

void bindSimulate(py::module_& module) {
  module.def("simulate", &simulate, py::arg("texts"), py::arg("series"), py::arg("reactions"), py::arg("seed"),
             py::arg("threads"), py::arg("max_steps"));
}
