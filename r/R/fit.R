# The columns rtsim-fit reads, by the names it reads them under.
.fit_columns <- c(rt = "rt", participant = "participant", set = "set", series = "series", reaction = "reaction")

# The columns of `data` that rtsim-fit reads, under its names.
.observed_columns <- function(data, columns, call) {
  if (is.matrix(data) && is.numeric(data)) {
    return(list(rt = as.vector(t(data)), series = rep(seq_len(nrow(data)), each = ncol(data)),
                reaction = rep(seq_len(ncol(data)), times = nrow(data))))
  }
  if (is.numeric(data) && is.null(dim(data))) return(list(rt = as.double(data)))
  if (!is.data.frame(data)) {
    .fail("rtsim_option_error", paste("data needs a data frame, a matrix of reaction times (series by reactions)",
                                      "or a vector of reaction times, not", class(data)[1L]), call)
  }
  unknown <- setdiff(names(columns), names(.fit_columns))
  if (length(columns) > 0L && (!is.character(columns) || is.null(names(columns)) || length(unknown) > 0L)) {
    .fail("rtsim_option_error", sprintf("columns names the data's columns for %s, not %s",
                                        paste(names(.fit_columns), collapse = ", "), .shown(columns)), call)
  }
  wanted <- .fit_columns
  wanted[names(columns)] <- columns
  if (!wanted[["rt"]] %in% names(data)) {
    .fail("rtsim_data_error", sprintf("data has no column '%s' (its columns: %s)", wanted[["rt"]],
                                      paste(names(data), collapse = ", ")), call)
  }
  found <- wanted[wanted %in% names(data)]
  result <- lapply(found, function(name) {
    column <- data[[name]]
    if (is.factor(column)) as.character(column) else column
  })
  names(result) <- names(found)
  result
}

# The columns as the CSV text rtsim-fit would read, row i on line i + 1; a
# missing time is NA.
.observed_text <- function(observed, call) {
  texts <- lapply(observed, function(column) if (is.double(column)) .number_texts(column) else as.character(column))
  broken <- which(vapply(texts, function(column) any(grepl("[\r\n]", column)), NA))
  if (length(broken) > 0L) {
    name <- names(texts)[broken[1L]]
    row <- grep("[\r\n]", texts[[name]])[1L]
    .fail("rtsim_data_error", sprintf("row %d: %s holds a line break, which rtsim-fit cannot read", row, name), call)
  }
  .csv_text(observed)
}

#' Fit the model to observed reaction times
#'
#' Estimates the model's parameters from observed reaction times, each
#' participant on its own, as `rtsim-fit` does: the same reader, the same
#' estimator, the same numbers for the same data, fixed values, bootstrap,
#' replicates, starts, seed, method, `free` and `t0`, whatever `threads` is.
#'
#' @param data A data frame with the reaction times in a column `rt` and
#'   optionally `participant` (or, failing that, `set`), `series` and
#'   `reaction` (1, 2, 3 ... within each series); other columns are ignored.
#'   Rows are read as `rtsim-fit` reads lines: participants and their series
#'   in the order of their first rows; without `series` all of a
#'   participant's times are one series. A missing trial is an `NA` (or
#'   `NaN`) time, or a reaction number the `reaction` column skips (at most
#'   1000 at a time): the model runs through it, the fit compares the times
#'   around it. Each participant needs at least 50 reaction times besides its
#'   missing trials. Also a matrix of reaction times (a row per series, a
#'   column per reaction, `NA` for a missing trial) or a numeric vector (one
#'   series).
#' @param fix The parameters held at a value instead of estimated, all of
#'   them (the others are estimated): a named vector or list, each value a
#'   number or its text, read and checked as `rtsim-fit --fix NAME=X` reads
#'   it. Scaling a1, a0, c0 and y0 together changes no reaction time, so one
#'   of a1, a0 and c0, or y0 above 0, must be fixed: a0 = 1 by default.
#' @param bootstrap Parametric bootstrap replicates, 0 to 4294967295; 0
#'   gives point estimates only (no standard errors or intervals) and is
#'   much faster.
#' @param replicates Simulated data sets behind each evaluation of the
#'   model, 1 to 1000, as `rtsim-fit --replicates`; `NULL`: enough for about
#'   5000 reaction times.
#' @param starts Searches from different starting points, 1 to 100, as
#'   `rtsim-fit --starts`.
#' @param seed As in [simulate_rt()]: the seed of `rtsim-fit --seed`; each
#'   participant's fit is seeded from it and its place in the data.
#' @param threads Worker threads, 1 to 1024; `NULL` takes one per core.
#' @param columns The names of the data's columns where they differ from
#'   rtsim-fit's, e.g. `c(rt = "time", participant = "subject")`.
#' @param progress `TRUE` shows on the console how far the fit has got.
#' @param method `"moments"` (the default): simulated moments, bootstrap
#'   intervals and the goodness of fit J; `"likelihood"`: maximum likelihood,
#'   A at the fastest time, profile likelihood intervals (`replicates` is
#'   not used) and the log-likelihood with AIC and BIC instead of J, as
#'   `rtsim-fit --method`.
#' @param intervals With `method = "likelihood"`, `"profile"` (the default)
#'   or `"bootstrap"`, as `rtsim-fit --intervals`: the SD and the basic
#'   interval (in logarithms) of `bootstrap` replicates simulated at the
#'   estimate, each refitted by maximum likelihood (slower; the derived
#'   quantities get intervals too; for a1 the profile covers better).
#'   A fit by moments always takes its intervals from the bootstrap.
#' @param free The observation's quantities to estimate besides the model's,
#'   as `rtsim-fit --free`: `"sigma"` (the SD of Gaussian noise on every
#'   time), `"pc"` (the share of contaminants, uniform over the participant's
#'   range of times) or both; both are 0 when left out. The fit then matches
#'   the 1, 5, 10 and 99 % quantiles instead of the minimum and the share at
#'   it, and reports sigma and pc after y0. `character()` or `NULL`:
#'   neither. `"t0"` is refused: a constant added to every time looks like a
#'   larger A.
#' @param t0 A known non-decision time, taken off every reaction time before
#'   the fit, as `rtsim-fit --t0`; a finite number 0 or more. A includes any
#'   non-decision time not given here.
#' @return An object of class `rtsim_fit`: a list with `participants` (the
#'   participants' values as text, `""` without a participant column),
#'   `fits` (per participant a list with `quantities`, a data frame of every
#'   quantity's `estimate`, `se`, `lower`, `upper`, `fixed`, `weak` and
#'   `why`; `j`, `df`, `p`, `p_bootstrap`, `evaluations`, `converged`,
#'   `bootstrap`; `log_likelihood`, `aic` and `bic` (`NA` for a fit by
#'   moments), `k` (the parameters estimated) and `n` (the observed times);
#'   and `misfit`, a data frame of every statistic the fit matched, its
#'   `key`, `statistic`, `observed` and `model` value, the `se` of their
#'   difference and `z`, empty for a likelihood fit), `method`, `seed`, `text`
#'   and `csv` (the reports of `rtsim-fit` and `rtsim-fit --format csv`). See
#'   [print.rtsim_fit()] for its methods.
#' @section Errors: Data `rtsim-fit` refuses signal `rtsim_data_error` with
#'   its message, led by the data's row (from 1) in place of the file's line
#'   (`row 4: rt '-1' is not a finite number above 0`); fixed values that
#'   break the window's rules `rtsim_parameter_error` (`fix a0=0: A0 less
#'   then or equal to 0 (a0 must be above 0)`); options out of range
#'   `rtsim_option_error`, named as the argument (`t0 = -1: the
#'   non-decision time must be a finite number 0 or more`). An
#'   interrupt stops the fit within a tenth of a second.
#' @examples
#' times <- simulate_rt(series = 10, reactions = 10, seed = 20261214)
#' fit <- fit_rt(times, bootstrap = 0, replicates = 5, starts = 1, seed = 1, threads = 2)
#' fit
#' coef(fit)
#' # By maximum likelihood.
#' best <- fit_rt(times, method = "likelihood", starts = 1, seed = 1, threads = 2)
#' AIC(best)
#' # A trial missing, and the noise on the times estimated.
#' times$rt[5] <- NA
#' noisy <- fit_rt(times, free = "sigma", bootstrap = 0, replicates = 5, starts = 1, seed = 1,
#'                 threads = 2)
#' coef(noisy)
#' @export
fit_rt <- function(data, fix = c(a0 = 1), bootstrap = 200, replicates = NULL, starts = 3, seed = NULL,
                   threads = NULL, columns = NULL, progress = FALSE, method = c("moments", "likelihood"),
                   free = character(), t0 = 0, intervals = c("profile", "bootstrap")) {
  call <- sys.call()
  method <- .method(method, call)
  intervals <- .intervals(intervals, method, call)
  freed <- .free(free, call)
  t0 <- .observation(0, 0, t0, call)[3L]
  fixed <- rep(NA_character_, length(.parameter_names))
  fix <- as.list(fix)
  if (length(fix) > 0L && (is.null(names(fix)) || !all(names(fix) %in% .parameter_names))) {
    .fail("rtsim_option_error", sprintf("fix names parameters of %s, not %s",
                                        paste(.parameter_names, collapse = ", "), .shown(names(fix))), call)
  }
  for (name in names(fix)) fixed[match(name, .parameter_names)] <- .parameter_text(name, fix[[name]], call)
  bootstrap <- .whole("bootstrap", bootstrap, 0, .max_uint32, call)
  replicates <- if (is.null(replicates)) 0L else as.integer(.whole("replicates", replicates, 1, 1000, call))
  starts <- as.integer(.whole("starts", starts, 1, 100, call))
  threads <- .threads(threads, call)
  if (!(isTRUE(progress) || isFALSE(progress))) {
    .fail("rtsim_option_error", sprintf("progress needs TRUE or FALSE, not %s", .shown(progress)), call)
  }
  seed <- .seed_text(seed, call)
  observed <- .observed_columns(data, if (is.null(columns)) character() else columns, call)
  found <- .checked(.Call(rtsim_fit, .observed_text(observed, call), fixed, bootstrap, replicates, starts, seed, threads,
                          progress, method, freed, t0, intervals), call)
  # R's mark for a value there is none of is NA, where the library has NaN.
  found$fits <- lapply(found$fits, function(one) {
    one$quantities <- as.data.frame(one$quantities)
    for (name in c("se", "lower", "upper")) one$quantities[[name]][is.nan(one$quantities[[name]])] <- NA
    one$misfit <- as.data.frame(one$misfit)
    for (name in c("observed", "model", "se", "z")) one$misfit[[name]][is.nan(one$misfit[[name]])] <- NA
    for (name in c("j", "p", "p_bootstrap", "log_likelihood", "aic", "bic")) {
      if (is.nan(one[[name]])) one[[name]] <- NA_real_
    }
    one
  })
  names(found$fits) <- found$participants
  found$method <- method
  found$seed <- seed
  structure(found, class = "rtsim_fit")
}

# "moments" or "likelihood", as rtsim-fit --method reads it; the default the
# first of the choices.
.method <- function(method, call) {
  if (identical(method, c("moments", "likelihood"))) return("moments")
  if (!(is.character(method) && length(method) == 1L && !is.na(method) && method %in% c("moments", "likelihood"))) {
    .fail("rtsim_option_error", sprintf("method needs \"moments\" or \"likelihood\", not %s", .shown(method)),
          call)
  }
  method
}

# "profile" or "bootstrap", as rtsim-fit --intervals reads it; the moment
# fit has the bootstrap's only.
.intervals <- function(intervals, method, call) {
  if (identical(intervals, c("profile", "bootstrap"))) return("profile")
  if (!(is.character(intervals) && length(intervals) == 1L && !is.na(intervals) &&
        intervals %in% c("profile", "bootstrap"))) {
    .fail("rtsim_option_error",
          sprintf("intervals needs \"profile\" or \"bootstrap\", not %s", .shown(intervals)), call)
  }
  if (intervals == "bootstrap" && method != "likelihood") {
    .fail("rtsim_option_error", paste("intervals = \"bootstrap\" needs method = \"likelihood\": the moment fit's",
                                      "intervals are always the bootstrap's"), call)
  }
  intervals
}

# Whether sigma and pc are estimated, as rtsim-fit --free reads its names.
.free <- function(free, call) {
  if (is.null(free)) free <- character()
  if (!(is.character(free) && !anyNA(free))) {
    .fail("rtsim_option_error", sprintf("free needs \"sigma\", \"pc\" or both, not %s", .shown(free)), call)
  }
  if ("t0" %in% free) {
    .fail("rtsim_option_error",
          "free t0: t0 cannot be estimated beside A: A includes any non-decision time not given with t0", call)
  }
  unknown <- setdiff(free, c("sigma", "pc"))
  if (length(unknown) > 0L) {
    .fail("rtsim_option_error", sprintf("free needs \"sigma\", \"pc\" or both, not %s", .shown(free)), call)
  }
  c("sigma", "pc") %in% free
}

#' Methods for fits
#'
#' `print` shows the report of `rtsim-fit`, digit for digit, the misfit of
#' every statistic included; `summary` the table of every quantity and the
#' goodness of fit; `coef` the estimates; `confint` the 95 % intervals
#' (percentile bootstrap intervals, or for a likelihood fit the profile
#' likelihood's); `as.data.frame` the table of `rtsim-fit --format csv`, its
#' numbers the same doubles; `logLik` the log-likelihood of a likelihood
#' fit.
#'
#' The quantities are the six parameters (A, a1, a0, c1, c0, y0), sigma and
#' pc where `free` names them, and the derived MeanRT, SD, q, work_step and
#' rest_step. A fit by moments has no likelihood, so `logLik`, `AIC` and
#' `BIC` refuse it: its goodness of fit is the statistic J with `df` degrees
#' of freedom and its p-value. Those of a likelihood fit are
#' `rtsim-fit --method likelihood`'s logLik, AIC and BIC to the last bit
#' (with one participant; `stats::AIC` and `stats::BIC` work through
#' `logLik`).
#'
#' @param x,object A result of [fit_rt()].
#' @param parm The quantities whose intervals to give (names); all when
#'   missing.
#' @param level Only 0.95: the bootstrap gives the percentile 95 % interval.
#' @param row.names,optional Not used.
#' @param ... Not used.
#' @return `coef`: a named vector of estimates, or with several participants
#'   a matrix, a row per participant. `confint`: a matrix with the columns
#'   `2.5 %` and `97.5 %`, a row per quantity (`participant:quantity` with
#'   several participants); `NA` for fixed quantities and without bootstrap.
#'   `as.data.frame`: the columns `participant`, `quantity`, `estimate`,
#'   `se`, `lower`, `upper`, `fixed` and `weak`, a row per participant and
#'   quantity and one each for `J`, `df`, `p`, `p_bootstrap` (a likelihood
#'   fit: `loglik`, `aic`, `bic`), `evaluations` and `converged` (1 or 0),
#'   their values in `estimate`, then one per statistic the fit matched,
#'   `misfit:KEY` (`mean`, `sd`, `q25` ...), with the observed value in
#'   `estimate`, the se of its difference from the model's in `se`, the
#'   model's value in `lower` and z in `upper`, as `rtsim-fit` writes them.
#'   `logLik`: an object of class `logLik` with the attributes `df` (the
#'   parameters estimated) and `nobs` (the observed reaction times, missing
#'   trials not counted); with several participants, fitted each on its own,
#'   the sum of their log-likelihoods, df and nobs (each participant's own is
#'   `fit$fits[[i]]$log_likelihood`, its AIC and BIC `$aic` and `$bic`). A
#'   fit by moments signals `rtsim_option_error`.
#' @examples
#' times <- simulate_rt(series = 10, reactions = 10, seed = 20261214)
#' fit <- fit_rt(times, bootstrap = 5, replicates = 5, starts = 1, seed = 1, threads = 2)
#' summary(fit)
#' confint(fit, c("A", "a1"))
#' head(as.data.frame(fit))
#' best <- fit_rt(times, method = "likelihood", starts = 1, seed = 1, threads = 2)
#' c(logLik = logLik(best), AIC = AIC(best), BIC = BIC(best))
#' @name print.rtsim_fit
#' @export
print.rtsim_fit <- function(x, ...) {
  cat(x$text)
  invisible(x)
}

#' @rdname print.rtsim_fit
#' @export
summary.rtsim_fit <- function(object, ...) {
  structure(list(fits = object$fits, seed = object$seed), class = "summary.rtsim_fit")
}

#' @rdname print.rtsim_fit
#' @export
print.summary.rtsim_fit <- function(x, ...) {
  for (i in seq_along(x$fits)) {
    name <- names(x$fits)[i]
    one <- x$fits[[i]]
    if (nzchar(name) || length(x$fits) > 1L) cat("participant", name, "\n")
    table <- one$quantities
    shown <- data.frame(estimate = table$estimate, se = table$se, lower = table$lower, upper = table$upper,
                        note = ifelse(table$fixed, "fixed", ifelse(table$weak, "weak", "")),
                        row.names = table$quantity)
    print(shown, digits = 6)
    for (i in which(table$weak)) cat(table$quantity[i], "is weak:", table$why[i], "\n")
    if (is.na(one$log_likelihood)) {
      cat(sprintf("J = %.6g on %d df, p = %.4g; bootstrap p = %.4g (%g replicates)\n", one$j, one$df, one$p,
                  one$p_bootstrap, one$bootstrap))
    } else {
      cat(sprintf("logLik = %.9g (%d parameters, %g times), AIC = %.9g, BIC = %.9g\n", one$log_likelihood, one$k,
                  one$n, one$aic, one$bic))
    }
    cat(sprintf("%g evaluations, %s\n\n", one$evaluations, if (one$converged) "converged" else "not converged"))
  }
  cat("seed:", x$seed, "\n")
  invisible(x)
}

#' @rdname print.rtsim_fit
#' @importFrom stats coef
#' @export
coef.rtsim_fit <- function(object, ...) {
  estimates <- lapply(object$fits, function(one) stats::setNames(one$quantities$estimate, one$quantities$quantity))
  if (length(estimates) == 1L) return(estimates[[1L]])
  do.call(rbind, estimates)
}

#' @rdname print.rtsim_fit
#' @importFrom stats confint
#' @export
confint.rtsim_fit <- function(object, parm, level = 0.95, ...) {
  if (!isTRUE(all.equal(level, 0.95))) {
    .fail("rtsim_option_error", sprintf("level needs 0.95 (the bootstrap's percentile interval), not %s",
                                        .shown(level)), sys.call())
  }
  several <- length(object$fits) > 1L
  every <- missing(parm)
  rows <- lapply(seq_along(object$fits), function(i) {
    name <- object$participants[i]
    table <- object$fits[[i]]$quantities
    keep <- if (every) rep(TRUE, nrow(table)) else table$quantity %in% parm
    interval <- cbind(table$lower[keep], table$upper[keep])
    rownames(interval) <- if (several) paste(name, table$quantity[keep], sep = ":") else table$quantity[keep]
    interval
  })
  interval <- do.call(rbind, rows)
  colnames(interval) <- c("2.5 %", "97.5 %")
  interval
}

#' @rdname print.rtsim_fit
#' @importFrom utils read.csv
#' @export
as.data.frame.rtsim_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- read.csv(text = x$csv, colClasses = "character", na.strings = character())
  for (name in c("estimate", "se", "lower", "upper")) table[[name]] <- .read_numbers(table[[name]])
  for (name in c("fixed", "weak")) table[[name]] <- as.integer(ifelse(nzchar(table[[name]]), table[[name]], NA))
  table
}

#' @rdname print.rtsim_fit
#' @importFrom stats logLik
#' @export
logLik.rtsim_fit <- function(object, ...) {
  if (!identical(object$method, "likelihood")) {
    .fail("rtsim_option_error", paste("logLik needs a fit with method = \"likelihood\": a fit by moments has no",
                                      "likelihood (its goodness of fit is J, with its df and p)"), sys.call())
  }
  value <- function(name) sum(vapply(object$fits, function(one) as.double(one[[name]]), 0))
  structure(value("log_likelihood"), df = value("k"), nobs = value("n"), class = "logLik")
}
