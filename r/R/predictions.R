#' The model's predictions
#'
#' The predictions the programs compute for these parameters, exactly the
#' same doubles: the expected reaction time of reaction N of a series,
#' `ExpectedRT(N)`, and the limits every series tends to.
#'
#' @param N Reaction numbers, whole numbers from 1 to 2147483647.
#' @inheritParams simulate_rt
#' @return A data frame with a row per `N`: `N`, `ExpectedRT`, then the
#'   values that do not depend on N: `MeanPlusSD`, `SD` (`MeanPlusSD -
#'   MeanRT`, the model's standard deviation of a reaction time), `MeanRT`
#'   (the mean reaction time in the long run), `q` and `AxisSpan`.
#' @section Errors: Parameters are read and checked as in [simulate_rt()];
#'   a prediction's arithmetic error signals `rtsim_arithmetic_error`.
#' @examples
#' p <- rt_predictions(1:10)
#' p
#' plot(p$N, p$ExpectedRT, type = "b", xlab = "reaction N", ylab = "ExpectedRT(N)")
#' @export
rt_predictions <- function(N = 1:10, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5) {
  call <- sys.call()
  ok <- (is.double(N) || is.integer(N)) && !anyNA(N) && all(N == trunc(N) & N >= 1 & N <= .max_reactions)
  if (!ok) .fail("rtsim_option_error", sprintf("N needs whole numbers from 1 to 2147483647, not %s", .shown(N)), call)
  texts <- .parameter_texts(list(A = A, a1 = a1, a0 = a0, c1 = c1, c0 = c0, y0 = y0), call)
  p <- .checked(.Call(rtsim_predictions, texts, as.integer(N)), call)
  data.frame(N = as.integer(N), ExpectedRT = p$ExpectedRT, MeanPlusSD = rep(p$MeanPlusSD, length(N)),
             SD = rep(p$SD, length(N)), MeanRT = rep(p$MeanRT, length(N)), q = rep(p$q, length(N)),
             AxisSpan = rep(p$AxisSpan, length(N)))
}
