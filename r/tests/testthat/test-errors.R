# Bad input of every function: the condition's class and message, which
# names the parameter, the row or the option.
bad_inputs <- list(
  list(quote(simulate_rt(2, 3, A = -1)), "rtsim_parameter_error", "^A '-1': A less then or equal to 0 \\(A must be above 0\\)$"),
  list(quote(simulate_rt(2, 3, A = -1, c1 = "abc")), "rtsim_parameter_error",
       "^A '-1': A less then or equal to 0 \\(A must be above 0\\)\nc1 'abc': Ongeldige waarde: abc$"),
  list(quote(simulate_rt(2, 3, A = "1e400")), "rtsim_arithmetic_error", "^A '1e400': Floating point overflow\\.$"),
  list(quote(simulate_rt(2, 3, a1 = NA_real_)), "rtsim_parameter_error", "^a1 'NA': "),
  list(quote(simulate_rt(2, 3, A = c(1, 2))), "rtsim_option_error", "^A needs one number"),
  list(quote(simulate_rt(0, 3)), "rtsim_option_error", "^series needs a whole number from 1 to"),
  list(quote(simulate_rt(2, 2.5)), "rtsim_option_error", "^reactions needs a whole number from 1 to 2147483647"),
  list(quote(simulate_rt(2, 3, seed = -1)), "rtsim_option_error", "^seed needs a whole number"),
  list(quote(simulate_rt(2, 3, seed = "18446744073709551616")), "rtsim_option_error",
       "^seed needs a whole number from 0 to 18446744073709551615, not '18446744073709551616'$"),
  list(quote(simulate_rt(2, 3, threads = 0)), "rtsim_option_error", "^threads needs a whole number from 1 to 1024"),
  list(quote(simulate_rt(1e6, 1e4)), "rtsim_option_error", "more than a data frame holds"),
  list(quote(simulate_rt(2, 3, parameters = data.frame(A = c(5, -1), c1 = c(0.5, 0)))), "rtsim_parameter_error",
       "^row 2: A '-1': A less then or equal to 0 \\(A must be above 0\\)\nrow 2: c1 '0': C1 less then or equal to 0 \\(c1 must be above 0\\)$"),
  list(quote(simulate_rt(2, 3, parameters = data.frame(B = 1))), "rtsim_parameter_error", "B"),
  list(quote(simulate_rt(1, 1, A = 1e300, max_steps = 1000)), "rtsim_step_bound_error",
       "^series 1, reaction 1: more than 1000 steps\\.$"),
  list(quote(rt_steps(parameters = data.frame(A = "5,1"))), "rtsim_option_error", "comma"),
  list(quote(rt_predictions(0:2)), "rtsim_option_error", "^N needs whole numbers"),
  list(quote(rt_predictions(c0 = -2)), "rtsim_parameter_error", "^c0 '-2': "),
  list(quote(simulate_rt(2, 3, sigma = -1)), "rtsim_option_error",
       "^sigma = -1: the noise's SD must be a finite number 0 or more$"),
  list(quote(simulate_rt(2, 3, pc = 0.5)), "rtsim_option_error",
       "^pc = 0.5: the share of contaminants must be at least 0 and below 0.5$"),
  list(quote(simulate_rt(2, 3, t0 = Inf)), "rtsim_option_error",
       "^t0 = inf: the non-decision time must be a finite number 0 or more$"),
  list(quote(simulate_rt(2, 3, t0 = NaN)), "rtsim_option_error", "^t0 needs one number, not NaN$"),
  list(quote(simulate_rt(2, 3, pc = "0.1")), "rtsim_option_error", "^pc needs one number, not \"0.1\"$"),
  list(quote(simulate_rt(2, 3, sigma = c(0.1, 0.2))), "rtsim_option_error", "^sigma needs one number, not c\\(0.1, 0.2\\)$")
)

test_that("bad input signals its condition with the programs' message", {
  for (case in bad_inputs) {
    condition <- tryCatch(eval(case[[1]]), error = identity)
    label <- deparse(case[[1]])
    expect_s3_class(condition, c(case[[2]], "rtsim_error"))
    expect_match(conditionMessage(condition), case[[3]], label = label)
    # The call is the user's, not the package's inner one.
    expect_identical(conditionCall(condition)[[1]], case[[1]][[1]], label = label)
  }
})

test_that("the parameter messages are rtsim-batch's, with the argument for the option", {
  ran <- run_program("RTSIM_BATCH", c("--A", "-1", "--c1", "abc", "--y0", "1e400"))
  expect_equal(ran$status, 2L)
  condition <- tryCatch(simulate_rt(1, 1, A = -1, c1 = "abc", y0 = "1e400"), error = identity)
  expect_identical(conditionMessage(condition), gsub("rtsim-batch: --", "", ran$error))
})
