# The run's options checked, and the parameter sets of a data frame as the
# sweep file text the engine reads.
.run <- function(routine, series, reactions, values, parameters, seed, threads, max_steps, call,
                 observation = c(0, 0, 0)) {
  series <- .whole("series", series, 1, 2^53, call)
  reactions <- .whole("reactions", reactions, 1, .max_reactions, call)
  max_steps <- .whole("max_steps", max_steps, 0, 2^53, call)
  threads <- .threads(threads, call)
  seed <- .seed_text(seed, call)
  texts <- .parameter_texts(values, call)
  sets <- ""
  count <- 1
  if (!is.null(parameters)) {
    if (!is.data.frame(parameters) || nrow(parameters) == 0L || ncol(parameters) == 0L) {
      .fail("rtsim_option_error",
            "parameters needs a data frame with a row per parameter set and columns among A, a1, a0, c1, c0, y0",
            call)
    }
    columns <- lapply(parameters, function(column) if (is.factor(column)) as.character(column) else column)
    if (any(grepl("[\r\n,\"]", unlist(lapply(columns, as.character))))) {
      .fail("rtsim_option_error", "parameters holds a value with a line break, a comma or a quote", call)
    }
    sets <- .csv_text(columns, quote = FALSE)
    count <- nrow(parameters)
  }
  if (count * series * reactions > .max_reactions) {
    .fail("rtsim_option_error", sprintf(
      "%s reaction times are more than a data frame holds (%s)",
      format(count * series * reactions, scientific = FALSE), format(.max_reactions, scientific = FALSE)), call)
  }
  result <- .checked(switch(routine,
                            simulate = .Call(rtsim_simulate, texts, sets, series, as.integer(reactions), seed,
                                             threads, max_steps, observation),
                            steps = .Call(rtsim_steps, texts, sets, series, as.integer(reactions), seed, threads,
                                          max_steps)), call)
  list(result = result, seed = seed, sets = !is.null(parameters), count = count, series = series,
       reactions = reactions)
}

# sigma, pc and t0 as the engine takes them: each one number (not NA); their
# ranges are the engine's to check.
.observation <- function(sigma, pc, t0, call) {
  values <- list(sigma = sigma, pc = pc, t0 = t0)
  for (name in names(values)) {
    value <- values[[name]]
    if (!(length(value) == 1L && (is.double(value) || is.integer(value)) && !is.na(value))) {
      .fail("rtsim_option_error", sprintf("%s needs one number, not %s", name, .shown(value)), call)
    }
  }
  as.double(unlist(values, use.names = FALSE))
}

#' Simulate reaction times
#'
#' Simulates `series` series of `reactions` reactions each, every series as
#' the rtsim window makes it with "Begin new RT series" and then "Start
#' Reaction Time" `reactions` times. The reaction times are bit for bit the
#' `rt` column of `rtsim-batch --format csv` with the same parameters,
#' series, reactions and seed, whatever `threads` is.
#'
#' @param series Series per parameter set, a whole number from 1.
#' @param reactions Reactions per series, from 1 to 2147483647.
#' @param A,a1,a0,c1,c0,y0 The model's parameters (defaults: the window's),
#'   each one number or its text (`"4.5"` is read as `rtsim-batch --A 4.5`
#'   reads it).
#' @param parameters `NULL`, or a data frame of parameter sets, as a sweep
#'   file of `rtsim-batch --parameters`: a row per set, columns among `A`,
#'   `a1`, `a0`, `c1`, `c0` and `y0`; a column left out takes the value of
#'   the argument of that name. Every set runs `series` series, seeded from
#'   the seed and the set's row, and the result gains a first column `set`.
#' @param seed `NULL` (a seed from the clock), a whole number from 0 to 2^53
#'   or a string of decimal digits up to "18446744073709551615". The seed
#'   used is the result's `attr(, "seed")`, as a string: give it back to
#'   repeat the run.
#' @param threads Worker threads, 1 to 1024; `NULL` takes one per core.
#' @param max_steps A reaction with more steps stops the run with an error
#'   of class `rtsim_step_bound_error` naming it; 0 removes the bound (a
#'   reaction that never ends then runs until R is killed: an interrupt
#'   stops a run between reactions).
#' @param sigma,pc,t0 The observation of `rtsim-batch --sigma --pc --t0`:
#'   every reaction time becomes t0 + time + sigma * z (z standard normal),
#'   or with probability `pc` a contaminant uniform over
#'   \[t0, t0 + AxisSpan\] of its parameter set, bit for bit as the program
#'   makes it. The draws come from a stream of each series' own, so the
#'   model's times are those of the same seed without them; all three 0 (the
#'   default) are the model's times. `sigma` and `t0` must be finite and 0
#'   or more, `pc` at least 0 and below 0.5 (`rtsim_option_error`:
#'   `pc = 0.5: the share of contaminants must be at least 0 and below 0.5`).
#' @return A data frame with the columns `series`, `reaction` (integers from
#'   1) and `rt`, a row per reaction in series order (with `parameters`,
#'   `set` first), and the attribute `seed`.
#' @section Errors: Parameters that break the window's rules signal
#'   `rtsim_parameter_error` with its messages, one a line, each led by the
#'   parameter and its text (`A '-1': A less then or equal to 0 (A must be above 0)`; with
#'   `parameters`, the row: `row 2: c1 '-1': C1 less then or equal to 0 (c1 must be above 0)`);
#'   arithmetic errors of the model `rtsim_arithmetic_error` with the text
#'   `rtsim-batch` prints; options out of range `rtsim_option_error`. An
#'   interrupt stops the run within a tenth of a second.
#' @examples
#' times <- simulate_rt(series = 2, reactions = 3, seed = 20261214)
#' times
#' attr(times, "seed")
#'
#' # Two parameter sets; the columns left out take the arguments' values.
#' sets <- data.frame(A = c(5, 3), a1 = c(1, 2))
#' sweep <- simulate_rt(series = 100, reactions = 5, parameters = sets, seed = 7)
#' aggregate(rt ~ set + reaction, data = sweep, FUN = mean)
#' @export
simulate_rt <- function(series, reactions, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5,
                        parameters = NULL, seed = NULL, threads = NULL, max_steps = 1048576,
                        sigma = 0, pc = 0, t0 = 0) {
  call <- sys.call()
  observation <- .observation(sigma, pc, t0, call)
  run <- .run("simulate", series, reactions, list(A = A, a1 = a1, a0 = a0, c1 = c1, c0 = c0, y0 = y0),
              parameters, seed, threads, max_steps, call, observation)
  n <- as.integer(run$series)
  l <- as.integer(run$reactions)
  frame <- data.frame(
    series = rep(rep(seq_len(n), each = l), times = run$count),
    reaction = rep(seq_len(l), times = n * run$count),
    rt = run$result
  )
  if (run$sets) frame <- cbind(set = rep(seq_len(run$count), each = n * l), frame)
  attr(frame, "seed") <- run$seed
  frame
}

#' Every step of every reaction
#'
#' The lines of `rtsim-batch --format steps`: one row per line of the
#' window's log, in series and reaction order. Meant for a few reactions at a
#' time: every row is held in memory.
#'
#' @inheritParams simulate_rt
#' @return A data frame with the columns `series`, `reaction`, `N`, `K`,
#'   `YBegin`, `YEnd`, `WTerm`, `DTerm`, `XValue`, `YValue` and `asom`
#'   (with `parameters`, `set` first), and the attribute `seed`. The lines
#'   that start a reaction, which show only the point, have `NA` in `YBegin`,
#'   `YEnd`, `WTerm`, `DTerm` and `asom`, where the CSV leaves them empty.
#' @section Errors: As for [simulate_rt()].
#' @examples
#' path <- rt_steps(seed = 20261214)
#' head(path[, c("N", "K", "XValue", "YValue")])
#' plot(path$XValue, path$YValue, type = "s", xlab = "time", ylab = "inhibition")
#' @export
rt_steps <- function(series = 1, reactions = 1, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5,
                     parameters = NULL, seed = NULL, threads = NULL, max_steps = 1048576) {
  call <- sys.call()
  run <- .run("steps", series, reactions, list(A = A, a1 = a1, a0 = a0, c1 = c1, c0 = c0, y0 = y0),
              parameters, seed, threads, max_steps, call)
  frame <- as.data.frame(run$result)
  if (run$sets) frame$set <- as.integer(frame$set) else frame$set <- NULL
  if (all(frame$series <= .max_reactions)) frame$series <- as.integer(frame$series)
  attr(frame, "seed") <- run$seed
  frame
}
