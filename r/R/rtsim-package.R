#' rtsim: reaction times under the stochastic work/rest inhibition model
#'
#' The engine of the rtsim programs in R, with their numbers bit for bit:
#' [simulate_rt()] (as `rtsim-batch --format csv`), [rt_steps()] (as
#' `--format steps`), [rt_predictions()] (the model's predictions) and
#' [fit_rt()] (as `rtsim-fit`).
#'
#' Parameters are read as `rtsim-batch` reads its options and checked by the
#' window's rules: a number is passed on as the shortest text that reads back
#' as the same double, and a string is read as typed (`A = "1e400"` overflows
#' as `--A 1e400` does). Errors are conditions of class `rtsim_error` and one
#' of `rtsim_parameter_error`, `rtsim_arithmetic_error`,
#' `rtsim_step_bound_error`, `rtsim_data_error` or `rtsim_option_error`,
#' with the programs' messages. An interrupt (Ctrl+C, Esc) stops a run or a
#' fit within a tenth of a second; the engine works on threads of its own.
#'
#' @keywords internal
#' @useDynLib rtsim, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
