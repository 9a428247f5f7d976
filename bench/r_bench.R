# The speed of `library(rtsim)`:
#   simulate_rt vs rtsim-batch   10^6 reactions (10^5 series of 10) against
#                                `rtsim-batch --format csv >/dev/null`, same
#                                seed and threads, interleaved runs
#   simulate_rt vs plain R       against the same model written in
#                                vectorised R as a user would: every series
#                                at once, a loop over reactions and steps
#   fit_rt vs rtsim-fit          one participant, 30 series of 10, the same
#                                options and seed
#   interrupt                    from SIGINT sent to a child R session to the
#                                interrupt reaching its caller (target: within
#                                0.1 s)
# Run after the build, with the package installed (scripts/r-build.sh, then
# R CMD INSTALL; or build/r-library after ctest -R r_testthat):
#   R_LIBS=build/r-library Rscript bench/r_bench.R [BUILD] [THREADS] [REPEATS]
# Figures on a shared machine are noisy: the minimum and the median are printed.
library(rtsim)

arguments <- commandArgs(TRUE)
build <- if (length(arguments) >= 1) arguments[1] else "build"
threads <- if (length(arguments) >= 2) as.integer(arguments[2]) else 2L
repeats <- if (length(arguments) >= 3) as.integer(arguments[3]) else 5L
series <- 100000
reactions <- 10
seed <- 20261214

timed <- function(expression) {
  expression <- substitute(expression)
  frame <- parent.frame()
  unname(system.time(eval(expression, frame))["elapsed"])
}

report <- function(name, seconds, count = series * reactions) {
  rate <- if (is.null(count)) "" else sprintf("  %6.2f M reactions/s (at min)", count / min(seconds) / 1e6)
  cat(sprintf("  %-36s min %8.1f ms  median %8.1f ms%s\n", name, min(seconds) * 1e3, median(seconds) * 1e3, rate))
  c(min(seconds), median(seconds))
}

# The model in R doubles, vectorised across series.
plain_simulate <- function(A, a1, a0, c1, c0, y0, series, reactions) {
  times <- matrix(0, series, reactions)
  carried <- numeric(series)   # inhibition when the last reaction completed
  leftover <- numeric(series)  # work by which it passed A
  exponent <- a0 / c0
  for (n in seq_len(reactions)) {
    x <- numeric(series)
    if (n == 1) {
      inhibition <- rep(y0, series)
      work <- numeric(series)
    } else {
      # A reaction starts where the last one ended, with its leftover work
      # done; a leftover of A or more completes it on its own.
      whole <- leftover >= A
      inhibition <- carried + a1 * ifelse(whole, A, leftover)
      x <- ifelse(whole, A, leftover)
      work <- leftover
      carried <- ifelse(whole, inhibition, carried)
      leftover <- ifelse(whole, leftover - A, leftover)
    }
    running <- which(work < A)
    first <- n > 1
    while (length(running) > 0) {
      inh <- inhibition[running]
      if (first) {
        # A continued reaction rests before its first work step.
        rest <- inh * (1 - runif(length(running))^exponent)
        inh <- pmax(inh - rest, 0)
        x[running] <- x[running] + rest / a0
        first <- FALSE
      }
      w <- -log(runif(length(running))) / c1
      inh <- inh + a1 * w
      done <- work[running] + w
      finished <- done >= A
      excess <- ifelse(finished, done - A, 0)
      x[running] <- x[running] + w - excess
      work[running] <- done
      ended <- running[finished]
      carried[ended] <- pmax(inh[finished] - excess[finished] * a1, 0)
      leftover[ended] <- excess[finished]
      # The rest after a step: drawn for all, timed for those still running.
      rest <- inh * (1 - runif(length(running))^exponent)
      inh <- pmax(inh - rest, 0)
      x[running] <- x[running] + ifelse(finished, 0, rest / a0)
      inhibition[running] <- inh
      running <- running[!finished]
    }
    times[, n] <- x
  }
  times
}

batch <- file.path(build, "rtsim-batch")
fit_program <- file.path(build, "rtsim-fit")
cat(sprintf("%d reactions (%d series of %d), default parameters, threads %d, %d interleaved runs\n",
            series * reactions, series, reactions, threads, repeats))
package <- program <- numeric()
for (i in seq_len(repeats)) {
  package <- c(package, timed(simulate_rt(series, reactions, seed = seed, threads = threads)))
  program <- c(program, timed(system2(batch, c("--series", format(series, scientific = FALSE), "--reactions",
                                               reactions, "--seed", seed, "--threads", threads, "--format", "csv"),
                                      stdout = FALSE)))
}
p <- report(sprintf("simulate_rt, threads %d", threads), package)
b <- report(sprintf("rtsim-batch --format csv, threads %d", threads), program)
cat(sprintf("  simulate_rt / rtsim-batch time: %.3f at min, %.3f at median\n", p[1] / b[1], p[2] / b[2]))

set.seed(1)
for (c0 in c(0.5, 0.3)) {
  cat(sprintf("  parameters A=5 a1=1 a0=1 c1=0.5 c0=%g y0=5:\n", c0))
  ours <- ours_single <- theirs <- numeric()
  for (i in seq_len(max(1, repeats %/% 2))) {
    ours <- c(ours, timed(simulate_rt(series, reactions, c0 = c0, seed = seed, threads = threads)))
    ours_single <- c(ours_single, timed(simulate_rt(series, reactions, c0 = c0, seed = seed, threads = 1)))
    theirs <- c(theirs, timed(plain_simulate(5, 1, 1, 0.5, c0, 5, series, reactions)))
  }
  m <- report(sprintf("simulate_rt, threads %d", threads), ours)
  s <- report("simulate_rt, threads 1", ours_single)
  v <- report("plain R, vectorised across series", theirs)
  cat(sprintf("  plain R / simulate_rt time: %.1f (threads %d), %.1f (threads 1)\n", v[1] / m[1], threads,
              v[1] / s[1]))
  # The same model: the means of every reaction number near ExpectedRT(N).
  simulated <- tapply(simulate_rt(series, reactions, c0 = c0, seed = seed)$rt,
                      rep(seq_len(reactions), series), mean)
  other <- colMeans(plain_simulate(5, 1, 1, 0.5, c0, 5, series, reactions))
  expected <- rt_predictions(seq_len(reactions), c0 = c0)$ExpectedRT
  cat("  mean RT per reaction number (rtsim, plain R, ExpectedRT):\n")
  for (n in seq_len(reactions)) cat(sprintf("    %2d  %8.4f  %8.4f  %8.4f\n", n, simulated[n], other[n], expected[n]))
}

# The fit of one participant, in R and by the program, with the same data and options.
observed <- simulate_rt(30, 10, seed = seed)
file <- tempfile(fileext = ".csv")
writeLines(c("series,reaction,rt", paste(observed$series, observed$reaction, rtsim:::.number_texts(observed$rt),
                                         sep = ",")), file)
for (bootstrap in c(0, 20)) {
  ours <- theirs <- numeric()
  for (i in seq_len(max(1, repeats %/% 2))) {
    ours <- c(ours, timed(fit_rt(observed, bootstrap = bootstrap, seed = 1, threads = threads)))
    theirs <- c(theirs, timed(system2(fit_program, c(file, "--bootstrap", bootstrap, "--seed", 1, "--threads",
                                                     threads), stdout = FALSE)))
  }
  cat(sprintf("  fit of 30 series of 10, bootstrap %d, threads %d:\n", bootstrap, threads))
  f <- report("fit_rt", ours, NULL)
  g <- report("rtsim-fit", theirs, NULL)
  cat(sprintf("  fit_rt / rtsim-fit time: %.3f at min\n", f[1] / g[1]))
}
unlink(file)

# An interrupt sent to a child session in a long run; the child notes when
# the interrupt reached its caller. The engine looks at the interruption
# between reactions, and the vector lanes between chunks of about 16384
# reactions: slow reactions (A = 200, 20 times the default's steps) make the
# wait a chunk long.
dir <- tempfile()
dir.create(dir)
runs <- c(default = "simulate_rt(5e5, 40, seed = 1, threads = %d)",
          "A = 200" = "simulate_rt(1e5, 100, A = 200, seed = 1, threads = %d)")
for (run in names(runs)) for (workers in unique(c(1L, threads))) {
latencies <- numeric()
for (i in 1:5) {
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(rtsim)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(file.path(dir, "pid"))),
    sprintf(paste0("tryCatch(", runs[[run]], ","), workers),
    sprintf("  interrupt = function(e) writeLines(format(as.numeric(Sys.time()), digits = 17), %s))",
            deparse(file.path(dir, "caught")))
  ), script)
  unlink(file.path(dir, c("pid", "caught")))
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE, stdout = FALSE, stderr = FALSE)
  while (!file.exists(file.path(dir, "pid"))) Sys.sleep(0.01)
  Sys.sleep(1)
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(readLines(file.path(dir, "pid"))), tools::SIGINT)
  while (!file.exists(file.path(dir, "caught"))) Sys.sleep(0.01)
  Sys.sleep(0.05)
  latencies <- c(latencies, as.numeric(readLines(file.path(dir, "caught"))) - sent)
}
cat(sprintf("  interrupt to caller, %s parameters: min %.1f ms, median %.1f ms, max %.1f ms (5 runs, threads %d)\n",
            run, min(latencies) * 1e3, median(latencies) * 1e3, max(latencies) * 1e3, workers))
}
unlink(dir, recursive = TRUE)
