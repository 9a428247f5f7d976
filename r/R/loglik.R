#' The log-likelihood of observed reaction times
#'
#' The log-likelihood of each participant's reaction times at the given
#' parameters, as `rtsim-fit loglik` prints it and
#' `fit_rt(method = "likelihood")` maximises it: the same reader, the same
#' numbers to the last bit, whatever `threads` is.
#'
#' @param data Observed reaction times, as [fit_rt()] reads them: a data
#'   frame with `rt` and optionally `participant` (or `set`), `series` and
#'   `reaction`, a matrix (a row per series) or a vector (one series);
#'   missing trials as `NA` times or skipped reaction numbers.
#' @param A,a1,a0,c1,c0,y0 The model's parameters, all six needed, each one
#'   number or its text, read as `rtsim-fit loglik --A X ...` reads them.
#' @param sigma,pc,t0 The measurement around the model, as `rtsim-fit loglik
#'   --sigma --pc --t0`: Gaussian noise of SD `sigma`, a share `pc` (0 to
#'   below 0.5) of contaminants uniform over the participant's range of
#'   times, and `t0` subtracted from every time.
#' @param columns The names of the data's columns where they differ from
#'   rtsim-fit's, as for [fit_rt()].
#' @param steps Time steps of the likelihood's kernel, 1 to 10000, as
#'   `rtsim-fit loglik --steps`; `NULL`: as the likelihood fit polishes (an
#'   error of about 0.1 in all).
#' @param threads Worker threads, 1 to 1024; `NULL` takes one per core.
#' @return With a participant column, a numeric vector named by the
#'   participants (their values as text), in the order of their first rows;
#'   otherwise one number. `-Inf` where the times are impossible under the
#'   model (a time below A + t0 without noise).
#' @section Errors: Parameters that break the window's rules signal
#'   `rtsim_parameter_error` (`A '-1': A less then or equal to 0 (A must be
#'   above 0)`), a parameter left out or options out of range
#'   `rtsim_option_error` (`pc = 0.5: the share of contaminants must be at
#'   least 0 and below 0.5`), data `rtsim-fit` refuses `rtsim_data_error`
#'   with the data's row and the participant (`row 1: participant 'a': ...`).
#' @examples
#' times <- simulate_rt(series = 10, reactions = 10, seed = 20261214)
#' rt_loglik(times, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5, threads = 2)
#' @export
rt_loglik <- function(data, A, a1, a0, c1, c0, y0, sigma = 0, pc = 0, t0 = 0, columns = NULL, steps = NULL,
                      threads = NULL) {
  call <- sys.call()
  given <- c(A = !missing(A), a1 = !missing(a1), a0 = !missing(a0), c1 = !missing(c1), c0 = !missing(c0),
             y0 = !missing(y0))
  if (!all(given)) {
    .fail("rtsim_option_error", paste("rt_loglik needs every parameter; missing:",
                                      paste(names(given)[!given], collapse = ", ")), call)
  }
  texts <- .parameter_texts(list(A = A, a1 = a1, a0 = a0, c1 = c1, c0 = c0, y0 = y0), call)
  observation <- .observation(sigma, pc, t0, call)
  steps <- if (is.null(steps)) 0L else as.integer(.whole("steps", steps, 1, 10000, call))
  threads <- .threads(threads, call)
  observed <- .observed_columns(data, if (is.null(columns)) character() else columns, call)
  text <- .observed_text(observed, call)
  found <- .checked(.Call(rtsim_loglik, text, texts, observation, steps, threads), call)
  if (!found$named) return(found$loglik)
  stats::setNames(found$loglik, found$participants)
}
