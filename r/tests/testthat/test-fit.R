# A fit small enough for a test: few replicates, one start, a short bootstrap.
quick <- list(bootstrap = 3, replicates = 5, starts = 1, seed = 1)
quick_options <- c("--bootstrap", "3", "--replicates", "5", "--starts", "1", "--seed", "1", "--format", "csv")

# rtsim-fit's CSV of this data frame, written as rtsim-batch writes numbers.
fit_program <- function(data, options) {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  cells <- lapply(data, function(column) if (is.double(column)) number_texts(column) else as.character(column))
  writeLines(c(paste(names(data), collapse = ","), do.call(paste, c(cells, sep = ","))), file)
  ran <- run_program("RTSIM_FIT", c(file, options))
  expect_equal(ran$status, 0L, info = ran$error)
  csv_cells(ran$lines)
}

# The fit's table as rtsim-fit's CSV writes its cells.
table_cells <- function(fit) {
  table <- as.data.frame(fit)
  for (name in c("estimate", "se", "lower", "upper")) {
    table[[name]] <- ifelse(is.na(table[[name]]), "", number_texts(table[[name]]))
  }
  for (name in c("fixed", "weak")) table[[name]] <- ifelse(is.na(table[[name]]), "", table[[name]])
  table
}

test_that("fit_rt gives rtsim-fit's numbers for the same data and seed", {
  designs <- list(
    list(parameters = list(), fix = c(a0 = 1), options = character()),
    list(parameters = list(A = 4.5, a1 = 2, c1 = 0.7, c0 = 0.3, y0 = 2), fix = list(a0 = 1, y0 = "2"),
         options = c("--fix", "y0=2"))
  )
  for (design in designs) {
    times <- do.call(simulate_rt, c(list(series = 10, reactions = 10, seed = 20261214), design$parameters))
    expected <- fit_program(times[c("series", "reaction", "rt")], c(quick_options, design$options))
    fit <- do.call(fit_rt, c(list(times, fix = design$fix, threads = 2), quick))
    expect_identical(table_cells(fit), expected)
    expect_identical(fit$fits[[1]]$quantities$estimate, coef(fit)[fit$fits[[1]]$quantities$quantity],
                     ignore_attr = TRUE)
  }
})

test_that("participants are fitted one by one, each as in the whole file", {
  a <- simulate_rt(6, 10, seed = 1)
  b <- simulate_rt(5, 12, A = 3, seed = 2)
  data <- rbind(data.frame(participant = "b", a[c("series", "reaction", "rt")]),
                data.frame(participant = "a", b[c("series", "reaction", "rt")]))
  expected <- fit_program(data, c(quick_options, "--bootstrap", "0"))
  fit <- do.call(fit_rt, modifyList(c(list(data), quick), list(bootstrap = 0)))
  expect_identical(table_cells(fit), expected)
  expect_identical(rownames(coef(fit)), c("b", "a"))
  expect_identical(rownames(confint(fit, "A")), c("b:A", "a:A"))
  expect_output(print(fit), "participant b")
})

test_that("the data may come as a matrix, a vector, or with other column names", {
  times <- simulate_rt(10, 10, seed = 5)
  by_frame <- do.call(fit_rt, c(list(times[c("series", "reaction", "rt")], bootstrap = 0), quick[-1]))
  matrix_times <- matrix(times$rt, nrow = 10, byrow = TRUE)
  by_matrix <- do.call(fit_rt, c(list(matrix_times, bootstrap = 0), quick[-1]))
  renamed <- data.frame(subject = "s", run = times$series, trial = times$reaction, time = times$rt)
  by_names <- do.call(fit_rt, c(list(renamed, bootstrap = 0,
                                     columns = c(rt = "time", series = "run", reaction = "trial")), quick[-1]))
  expect_identical(coef(by_matrix), coef(by_frame))
  expect_identical(coef(by_names), coef(by_frame))
  one_series <- do.call(fit_rt, c(list(times$rt, bootstrap = 0), quick[-1]))
  expect_length(coef(one_series), 11L)
})

test_that("the methods read the fit's tables", {
  times <- simulate_rt(10, 10, seed = 20261214)
  fit <- do.call(fit_rt, c(list(times), quick))
  interval <- confint(fit)
  expect_identical(dim(interval), c(11L, 2L))
  expect_true(is.na(interval["a0", 1]))
  expect_error(confint(fit, level = 0.9), class = "rtsim_option_error")
  expect_output(print(summary(fit)), "J = ")
  expect_identical(attr(fit, "class"), "rtsim_fit")
})

bad_fits <- list(
  list(quote(fit_rt(data.frame(time = 1:60))), "rtsim_data_error", "^data has no column 'rt'"),
  list(quote(fit_rt(data.frame(rt = c(1:59, -1)))), "rtsim_data_error",
       "^row 60: rt '-1' is not a finite number above 0$"),
  list(quote(fit_rt(data.frame(rt = c(1:59, Inf)))), "rtsim_data_error", "^row 60: rt 'inf'"),
  list(quote(fit_rt(data.frame(participant = rep(c("a", "b"), c(60, 5)), rt = 1:65))), "rtsim_data_error",
       "^row 61: participant 'b' has 5 reaction times; a fit needs at least 50$"),
  list(quote(fit_rt(data.frame(rt = 1:60, reaction = c(1:30, 29:58)))), "rtsim_data_error", "^row 31: "),
  list(quote(fit_rt(1:60, fix = c(a0 = 0))), "rtsim_parameter_error", "^fix a0=0: A0 less then or equal to 0 \\(a0 must be above 0\\)$"),
  list(quote(fit_rt(1:60, fix = c(b = 1))), "rtsim_option_error", "^fix names parameters of"),
  list(quote(fit_rt(1:60, fix = c(A = 5, a1 = 1, a0 = 1, c1 = 1, c0 = 1, y0 = 1))), "rtsim_parameter_error",
       "none is left to estimate"),
  list(quote(fit_rt(1:60, starts = 0)), "rtsim_option_error", "^starts needs a whole number from 1 to 100"),
  list(quote(fit_rt(list(1))), "rtsim_option_error", "^data needs a data frame")
)

test_that("bad data and options signal their conditions with rtsim-fit's messages", {
  for (case in bad_fits) {
    condition <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(condition, c(case[[2]], "rtsim_error"))
    expect_match(conditionMessage(condition), case[[3]], label = deparse(case[[1]]))
  }
})
