# Parameter sets with the rest exponent a0/c0 whole and fractional, a slow
# work slope, a start at 0 and texts read as typed.
parameter_sets <- list(
  list(),
  list(A = 4.5, a1 = 2, c1 = 0.7, c0 = 0.3, y0 = 0),
  list(A = 3, a1 = 0.5, a0 = 1.5, c1 = 1.25, c0 = 0.4, y0 = 2.5),
  list(A = "7.25", a1 = "1e-1", c0 = "0.35")
)

test_that("simulate_rt gives rtsim-batch's reaction times bit for bit", {
  for (parameters in parameter_sets) {
    ran <- run_program("RTSIM_BATCH", c(parameter_options(parameters), "--seed", "20261214", "--series", "7",
                                        "--reactions", "9", "--format", "csv"))
    expect_equal(ran$status, 0L)
    expected <- csv_cells(ran$lines)
    for (threads in c(1, 3)) {
      times <- do.call(simulate_rt, c(list(series = 7, reactions = 9, seed = 20261214, threads = threads),
                                      parameters))
      expect_identical(as.character(times$series), expected$series)
      expect_identical(as.character(times$reaction), expected$reaction)
      expect_identical(number_texts(times$rt), expected$rt)
    }
  }
})

test_that("a data frame of parameter sets runs as a sweep file", {
  sets <- data.frame(A = c(5, 3, 4.5), c0 = c(0.5, 0.3, 1))
  sweep <- tempfile(fileext = ".csv")
  on.exit(unlink(sweep))
  writeLines(c("A,c0", "5,0.5", "3,0.3", "4.5,1"), sweep)
  ran <- run_program("RTSIM_BATCH", c("--parameters", sweep, "--a1", "2", "--seed", "7", "--series", "4",
                                      "--reactions", "5", "--format", "csv"))
  expected <- csv_cells(ran$lines)
  times <- simulate_rt(4, 5, a1 = 2, parameters = sets, seed = 7)
  expect_named(times, c("set", "series", "reaction", "rt"))
  expect_identical(as.character(times$set), expected$set)
  expect_identical(as.character(times$series), expected$series)
  expect_identical(number_texts(times$rt), expected$rt)
})

test_that("rt_steps gives rtsim-batch's steps, NA where the CSV is empty", {
  parameters <- list(A = 4.5, a1 = 2, c1 = 0.7, c0 = 0.3, y0 = 0)
  ran <- run_program("RTSIM_BATCH", c(parameter_options(parameters), "--seed", "3", "--series", "2",
                                      "--reactions", "3", "--format", "steps"))
  expected <- csv_cells(ran$lines)
  steps <- do.call(rt_steps, c(list(series = 2, reactions = 3, seed = 3), parameters))
  expect_named(steps, names(expected))
  for (name in c("series", "reaction", "N", "K")) expect_identical(as.character(steps[[name]]), expected[[name]])
  for (name in c("YBegin", "YEnd", "WTerm", "DTerm", "XValue", "YValue", "asom")) {
    texts <- ifelse(is.na(steps[[name]]), "", number_texts(steps[[name]]))
    expect_identical(texts, expected[[name]], label = name)
  }
})

test_that("the seed is kept, repeats the run, and reaches 2^64 - 1 as text", {
  first <- simulate_rt(3, 4)
  seed <- attr(first, "seed")
  expect_match(seed, "^[0-9]+$")
  expect_identical(simulate_rt(3, 4, seed = seed), first)
  expect_identical(attr(simulate_rt(1, 1, seed = 42), "seed"), "42")
  expect_identical(simulate_rt(2, 2, seed = 42)$rt, simulate_rt(2, 2, seed = "42")$rt)

  top <- "18446744073709551615"
  ran <- run_program("RTSIM_BATCH", c("--seed", top, "--series", "2", "--reactions", "2", "--format", "csv"))
  expect_identical(number_texts(simulate_rt(2, 2, seed = top)$rt), csv_cells(ran$lines)$rt)
  steps <- rt_steps(seed = top)
  expect_identical(attr(steps, "seed"), top)
})

test_that("rt_predictions gives the summary's model columns and MeanRT, AxisSpan and q", {
  parameters <- list(A = 4.5, a1 = 2, c1 = 0.7, c0 = 0.3, y0 = 1)
  ran <- run_program("RTSIM_BATCH", c(parameter_options(parameters), "--seed", "1", "--series", "2",
                                      "--reactions", "4"))
  p <- do.call(rt_predictions, c(list(N = 1:4), parameters))
  expect_identical(p$SD, p$MeanPlusSD - p$MeanRT)
  # The summary writes nine significant digits.
  nine <- function(x) trimws(formatC(x, digits = 9, format = "g"))
  rows <- read.table(text = ran$lines[grepl("^ *[0-9]+ ", ran$lines)])
  expect_identical(nine(p$ExpectedRT), nine(rows[[5]]))
  expect_identical(nine(p$SD), nine(rows[[6]]))
  last <- ran$lines[length(ran$lines)]
  expect_identical(last, sprintf("MeanRT=%s  AxisSpan=%s  q=%s", nine(p$MeanRT[1]), nine(p$AxisSpan[1]),
                                 nine(p$q[1])))
})

test_that("sigma, pc and t0 give rtsim-batch's observed times bit for bit", {
  observation <- c("--sigma", "0.3", "--pc", "0.1", "--t0", "0.25")
  ran <- run_program("RTSIM_BATCH", c("--A", "3", "--seed", "17", "--series", "30", "--reactions", "6",
                                      "--format", "csv", observation))
  expect_equal(ran$status, 0L)
  times <- simulate_rt(30, 6, A = 3, seed = 17, sigma = 0.3, pc = 0.1, t0 = 0.25)
  expect_identical(number_texts(times$rt), csv_cells(ran$lines)$rt)
  expect_false(identical(times$rt, simulate_rt(30, 6, A = 3, seed = 17)$rt))

  sweep <- tempfile(fileext = ".csv")
  on.exit(unlink(sweep))
  writeLines(c("A,c1", "5,0.5", "2,2"), sweep)
  ran <- run_program("RTSIM_BATCH", c("--parameters", sweep, "--seed", "5", "--series", "20", "--reactions", "4",
                                      "--format", "csv", observation))
  sets <- simulate_rt(20, 4, parameters = data.frame(A = c(5, 2), c1 = c(0.5, 2)), seed = 5, sigma = 0.3,
                      pc = 0.1, t0 = 0.25)
  expect_identical(number_texts(sets$rt), csv_cells(ran$lines)$rt)

  plain <- simulate_rt(10, 3, seed = 2)
  expect_identical(simulate_rt(10, 3, seed = 2, sigma = 0, pc = 0L, t0 = 0), plain)
})
