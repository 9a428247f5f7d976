#ifndef RTSIM_PYTHON_BINDINGS_H
#define RTSIM_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

// Each concept adds its functions to the module rtsim._rtsim. Their arguments
// are checked by the Python layer (rtsim/__init__.py) except the parameter
// texts, which are read here as rtsim-batch reads them.

/// simulate(texts, series, reactions, seed, threads, max_steps, sets): the
/// reaction times of `rtsim-batch --format csv` as a (series, reactions)
/// float64 array, or (sets x series, reactions) for the parameter sets of a
/// sweep.
void bindSimulate(pybind11::module_& module);

/// steps(texts, series, reactions, seed, threads, max_steps, budget): the
/// lines of `rtsim-batch --format steps` as a structured array, a
/// MemoryError past `budget` bytes.
void bindSteps(pybind11::module_& module);

/// predictions(texts, n): the model's predictions as a dict.
void bindPredictions(pybind11::module_& module);

/// read_data(text): the participants of `text` (a CSV as rtsim-fit reads it,
/// made by the Python layer from the data); fit_participant(data, index,
/// fixed, bootstrap, replicates, starts, seed, threads, progress): one of
/// them fitted as rtsim-fit fits it, a dict; `fixed` holds a value text or
/// None per parameter. recover(texts, series, reactions, datasets, fixed,
/// ..., index): set `index` of `rtsim-fit recover`, a dict per parameter.
void bindFit(pybind11::module_& module);

#endif
