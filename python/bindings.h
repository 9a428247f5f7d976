#ifndef RTSIM_PYTHON_BINDINGS_H
#define RTSIM_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

// Each concept adds its functions to the module rtsim._rtsim. Their arguments
// are checked by the Python layer (rtsim/__init__.py) except the parameter
// texts, which are read here as rtsim-batch reads them.

/// simulate(texts, series, reactions, seed, threads, max_steps): the reaction
/// times of `rtsim-batch --format csv` as a (series, reactions) float64 array.
void bindSimulate(pybind11::module_& module);

/// steps(texts, series, reactions, seed, threads, max_steps): the lines of
/// `rtsim-batch --format steps` as a structured array.
void bindSteps(pybind11::module_& module);

/// predictions(texts, n): the model's predictions as a dict.
void bindPredictions(pybind11::module_& module);

/// fit(text, fixed, bootstrap, replicates, starts, seed, threads): every participant of `text`
/// (a CSV as rtsim-fit reads it, made by the Python layer from the data)
/// fitted as rtsim-fit fits it, a dict per participant; `fixed` holds a value
/// text or None per parameter.
void bindFit(pybind11::module_& module);

#endif
