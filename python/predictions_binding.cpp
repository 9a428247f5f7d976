#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>

#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

namespace {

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
  for (py::ssize_t i = 0; i < n.size(); ++i) values[i] = p.ExpectedRT(static_cast<std::int32_t>(numbers[i]));
  result["ExpectedRT"] = expected;
  return result;
}

}  // namespace

void bindPredictions(py::module_& module) {
  module.def("predictions", &predictions, py::arg("texts"), py::arg("n"));
}
