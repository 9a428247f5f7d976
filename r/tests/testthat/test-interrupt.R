# An interrupt reaches a run and a fit in a child R process, sent as SIGINT
# (what Ctrl+C sends), and the session goes on: the next call gives what a
# fresh session gives.
interrupted_child <- function(long_call) {
  skip_on_os("windows")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf("library(rtsim, lib.loc = %s)", paste(deparse(.libPaths()), collapse = "")),
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(file.path(dir, "pid"))),
    "caught <- tryCatch({", long_call, "; 'finished'}, interrupt = function(e) 'interrupted')",
    "after <- rtsim:::.number_texts(simulate_rt(2, 2, seed = 9)$rt)",
    sprintf("writeLines(c(caught, after), %s)", deparse(file.path(dir, "result")))
  ), script)
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE, stdout = file.path(dir, "out"),
          stderr = file.path(dir, "out"))
  pid_file <- file.path(dir, "pid")
  for (i in 1:600) if (!file.exists(pid_file)) Sys.sleep(0.05)
  expect_true(file.exists(pid_file), info = paste(readLines(file.path(dir, "out")), collapse = "\n"))
  # The long call has begun well within this.
  Sys.sleep(1)
  tools::pskill(as.integer(readLines(pid_file)), tools::SIGINT)
  result_file <- file.path(dir, "result")
  for (i in 1:600) if (!file.exists(result_file)) Sys.sleep(0.05)
  Sys.sleep(0.1)
  readLines(result_file)
}

test_that("an interrupt stops a long run and leaves the session usable", {
  result <- interrupted_child("simulate_rt(1e5, 100, A = 200, seed = 1, threads = 1)")
  expect_identical(result[1], "interrupted")
  expect_identical(result[-1], number_texts(simulate_rt(2, 2, seed = 9)$rt))
})

test_that("an interrupt stops a long fit, by moments or by likelihood", {
  long_fits <- c("fit_rt(simulate_rt(50, 20, seed = 1), bootstrap = 100000, seed = 1, threads = 1)",
                 "fit_rt(simulate_rt(50, 20, seed = 1), method = 'likelihood', starts = 100, seed = 1, threads = 1)")
  for (long_fit in long_fits) expect_identical(interrupted_child(long_fit)[1], "interrupted", label = long_fit)
})
