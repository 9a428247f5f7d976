// The compiled half of `import rtsim`: the batch engine, the model's
// predictions and the fit, with the programs' errors as Python exceptions.
#include <pybind11/pybind11.h>

#include "engine/batch_run.h"
#include "model/checked.h"
#include "model/error_boundary.h"
#include "model/random.h"
#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

PYBIND11_MODULE(_rtsim, module) {
  module.doc() = "The compiled part of rtsim; use the functions of the package rtsim.";

  // The texts as the programs show them in their error boxes and messages.
  // Held for the life of the process: a static py::exception would release
  // its reference after the interpreter has gone.
  static PyObject* const stepBound =
      py::exception<StepBoundError>(module, "StepBoundError", PyExc_RuntimeError).release().ptr();
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const ParameterError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const TooLargeError& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const PlacedArithmeticError& e) {
      PyErr_SetString(PyExc_FloatingPointError, e.what());
    } catch (const checked::ArithmeticError& e) {
      PyErr_SetString(PyExc_FloatingPointError, errorBoxText(e.what()).c_str());
    } catch (const StepBoundError& e) {
      PyErr_SetString(stepBound, errorBoxText(e.what()).c_str());
    }
  });

  module.def("clock_seed", &clockSeed, "A seed taken from the clock, as rtsim-batch takes one without --seed.");
  bindSimulate(module);
  bindSteps(module);
  bindPredictions(module);
  bindFit(module);
}
