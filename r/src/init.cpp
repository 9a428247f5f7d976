// The native routines of the package, registered so that R finds them by
// their symbols (useDynLib(rtsim, .registration = TRUE)) and no others.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" {
// C linkage carries no parameter types, so the linker cannot notice a declaration that differs
// from its definition. Change the definition, this line and the table's count together.
SEXP rtsim_simulate(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP rtsim_steps(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP rtsim_predictions(SEXP, SEXP);
SEXP rtsim_fit(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP rtsim_loglik(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP rtsim_number_texts(SEXP);
SEXP rtsim_read_numbers(SEXP);
SEXP rtsim_clock_seed();
}

namespace {

// The number is the argument count R checks a .Call against. The null row ends the table and must
// stay last.
const R_CallMethodDef kCallMethods[] = {
    {"rtsim_simulate", reinterpret_cast<DL_FUNC>(&rtsim_simulate), 8},
    {"rtsim_steps", reinterpret_cast<DL_FUNC>(&rtsim_steps), 7},
    {"rtsim_predictions", reinterpret_cast<DL_FUNC>(&rtsim_predictions), 2},
    {"rtsim_fit", reinterpret_cast<DL_FUNC>(&rtsim_fit), 12},
    {"rtsim_loglik", reinterpret_cast<DL_FUNC>(&rtsim_loglik), 5},
    {"rtsim_number_texts", reinterpret_cast<DL_FUNC>(&rtsim_number_texts), 1},
    {"rtsim_read_numbers", reinterpret_cast<DL_FUNC>(&rtsim_read_numbers), 1},
    {"rtsim_clock_seed", reinterpret_cast<DL_FUNC>(&rtsim_clock_seed), 0},
    {nullptr, nullptr, 0}};

}  // namespace

// R finds this function by its name, R_init_ plus the library's, and calls it on loading.
extern "C" void R_init_rtsim(DllInfo* dll) {
  // Only the .Call table is given.
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
