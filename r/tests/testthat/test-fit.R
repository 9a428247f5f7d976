# A fit small enough for a test: few replicates, one start, a short bootstrap.
quick <- list(bootstrap = 3, replicates = 5, starts = 1, seed = 1)
quick_options <- c("--bootstrap", "3", "--replicates", "5", "--starts", "1", "--seed", "1", "--format", "csv")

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

test_that("method, free and t0 give rtsim-fit's numbers and report", {
  times <- simulate_rt(series = 10, reactions = 10, seed = 20261214)
  file_times <- times[c("series", "reaction", "rt")]
  designs <- list(
    list(arguments = list(method = "likelihood"), options = c("--method", "likelihood")),
    list(arguments = list(method = "likelihood", fix = c(a0 = 1, y0 = 5)),
         options = c("--method", "likelihood", "--fix", "y0=5")),
    list(arguments = list(method = "likelihood", intervals = "bootstrap"),
         options = c("--method", "likelihood", "--intervals", "bootstrap")),
    list(arguments = list(free = c("sigma", "pc"), bootstrap = 0), options = c("--free", "sigma,pc", "--bootstrap", "0")),
    list(arguments = list(free = "pc", t0 = 2.5), options = c("--free", "pc", "--t0", "2.5")),
    list(arguments = list(t0 = 4), options = c("--t0", "4"))
  )
  for (design in designs) {
    label <- paste(design$options, collapse = " ")
    fit <- do.call(fit_rt, modifyList(c(list(times, threads = 2), quick), design$arguments))
    expect_identical(table_cells(fit), fit_program(file_times, c(quick_options, design$options)), label = label)
    text_options <- head(quick_options, -2)
    expect_identical(capture.output(print(fit)), fit_program(file_times, c(text_options, design$options), csv = FALSE),
                     label = label)
    estimates <- coef(fit)
    expect_identical(c("sigma", "pc") %in% names(estimates), c("sigma", "pc") %in% design$arguments$free, label = label)
  }
})

test_that("a missing trial is an NA time or a skipped reaction, as rtsim-fit reads it", {
  times <- simulate_rt(series = 10, reactions = 10, seed = 20261214)[c("series", "reaction", "rt")]
  times$rt[c(3, 57)] <- NA
  times$rt[64] <- NaN
  expected <- fit_program(times, quick_options)
  fit <- do.call(fit_rt, c(list(times), quick))
  expect_identical(table_cells(fit), expected)
  # With reaction numbers, a row left out is the same missing trial.
  gaps <- times[!is.na(times$rt), ]
  expect_identical(as.data.frame(do.call(fit_rt, c(list(gaps), quick))), as.data.frame(fit))
  # A matrix holds them as NA in place.
  by_matrix <- do.call(fit_rt, c(list(matrix(times$rt, nrow = 10, byrow = TRUE)), quick))
  expect_identical(coef(by_matrix), coef(fit))
  # The misfit leaves them out: 97 times in the mean.
  observed_mean <- fit$fits[[1]]$misfit$observed[fit$fits[[1]]$misfit$key == "mean"]
  expect_equal(observed_mean, mean(times$rt, na.rm = TRUE), tolerance = 1e-14)
  expect_identical(fit$fits[[1]]$n, 97)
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
  list(quote(fit_rt(list(1))), "rtsim_option_error", "^data needs a data frame"),
  list(quote(fit_rt(c(NA, 1:49))), "rtsim_data_error",
       "^row 1: 49 reaction times \\(and 1 missing trials\\); a fit needs at least 50$"),
  list(quote(fit_rt(1:60, method = "ml")), "rtsim_option_error",
       "^method needs \"moments\" or \"likelihood\", not \"ml\"$"),
  list(quote(fit_rt(1:60, method = "likelihood", intervals = "wald")), "rtsim_option_error",
       "^intervals needs \"profile\" or \"bootstrap\", not \"wald\"$"),
  list(quote(fit_rt(1:60, intervals = "bootstrap")), "rtsim_option_error",
       "^intervals = \"bootstrap\" needs method = \"likelihood\": the moment fit's intervals are always the bootstrap's$"),
  list(quote(fit_rt(1:60, free = "mu")), "rtsim_option_error", "^free needs \"sigma\", \"pc\" or both, not \"mu\"$"),
  list(quote(fit_rt(1:60, free = TRUE)), "rtsim_option_error", "^free needs"),
  list(quote(fit_rt(1:60, t0 = -1)), "rtsim_option_error",
       "^t0 = -1: the non-decision time must be a finite number 0 or more$"),
  list(quote(fit_rt(1:60, t0 = "1")), "rtsim_option_error", "^t0 needs one number, not \"1\"$"),
  list(quote(fit_rt(1:60, t0 = 2)), "rtsim_data_error",
       "^row 1: a reaction time of 1 is not above t0 = 2, the non-decision time that every time includes$")
)

test_that("bad data and options signal their conditions with rtsim-fit's messages", {
  for (case in bad_fits) {
    condition <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(condition, c(case[[2]], "rtsim_error"))
    expect_match(conditionMessage(condition), case[[3]], label = deparse(case[[1]]))
  }
})

test_that("free = \"t0\" is refused with rtsim-fit's message, the argument for the option", {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  writeLines(c("rt", 1:60), file)
  ran <- run_program("RTSIM_FIT", c(file, "--free", "t0"))
  expect_equal(ran$status, 2L)
  expected <- gsub("--", "", sub("\nTry .*", "", sub("^rtsim-fit: ", "", ran$error)))
  condition <- tryCatch(fit_rt(1:60, free = c("sigma", "t0")), error = identity)
  expect_s3_class(condition, "rtsim_option_error")
  expect_identical(conditionMessage(condition), expected)
})
