#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

namespace {

// How many N are computed between looks at the cancel flag: about a
// millisecond's work.
constexpr py::ssize_t kCancelEvery = 16384;

using Numbers = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

py::dict predictions(const ParameterTexts& texts, const Numbers& n) {
  const ModelParameters p = readParameters(texts);
  py::dict result;
  // In the order the programs first compute them, so that the same error
  // comes first.
  result["AxisSpan"] = p.AxisSpan();
  const double meanRT = p.MeanRT();
  const double meanPlusSD = p.MeanPlusSD();
  result["MeanRT"] = meanRT;
  result["MeanPlusSD"] = meanPlusSD;
  result["SD"] = meanPlusSD - meanRT;
  result["q"] = p.q();
  py::array_t<double> expected(n.request().shape);
  const std::int64_t* numbers = n.data();
  double* values = expected.mutable_data();
  const py::ssize_t size = n.size();
  // Many N take long enough to need the GIL released and Ctrl+C heard.
  if (size > 0) {
    runInterruptibly([&](const std::atomic<bool>& cancel) {
      const ExpectedReactionTimes expectedRT(p);
      for (py::ssize_t i = 0; i < size; ++i) {
        if (i % kCancelEvery == 0 && cancel.load(std::memory_order_relaxed)) return;
        if (numbers[i] < 1 || numbers[i] > std::numeric_limits<std::int32_t>::max())
          throw std::out_of_range("n");  // Python's IndexError, which the Python layer words
        values[i] = expectedRT.at(static_cast<std::int32_t>(numbers[i]));
      }
    });
  }
  result["ExpectedRT"] = expected;
  return result;
}

}  // namespace

void bindPredictions(py::module_& module) {
  module.def("predictions", &predictions, py::arg("texts"), py::arg("n"));
}
