# The likelihood: rt_loglik against rtsim-fit loglik, and logLik, AIC and
# BIC of a likelihood fit against rtsim-fit --method likelihood.
defaults <- list(A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5)

# rtsim-fit loglik's CSV cells for this data frame and these options.
loglik_program <- function(data, options) {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  write_data(data, file)
  ran <- run_program("RTSIM_FIT", c("loglik", file, options, "--format", "csv"))
  expect_equal(ran$status, 0L, info = ran$error)
  csv_cells(ran$lines)
}

test_that("rt_loglik gives rtsim-fit loglik's numbers bit for bit", {
  a <- simulate_rt(6, 10, seed = 1)
  b <- simulate_rt(5, 12, A = 3, seed = 2)
  two <- rbind(data.frame(participant = "b", a[c("series", "reaction", "rt")]),
               data.frame(participant = "a", b[c("series", "reaction", "rt")]))
  gappy <- a[-c(4, 30), c("series", "reaction", "rt")]
  gappy$rt[c(7, 20)] <- NA
  cases <- list(
    list(data = two, arguments = defaults),
    list(data = a[c("series", "reaction", "rt")], arguments = list(A = 4.5, a1 = "1.5", a0 = 1, c1 = 0.7, c0 = 0.3,
                                                                   y0 = 2, t0 = 0.25, steps = 40)),
    list(data = gappy, arguments = c(defaults, list(sigma = 0.2, pc = 0.05))),
    list(data = data.frame(rt = c(1, a$rt)), arguments = defaults)
  )
  for (case in cases) {
    given <- case$arguments
    options <- parameter_options(given[names(given) %in% c(names(defaults), "sigma", "pc", "t0", "steps")])
    expected <- loglik_program(case$data, options)
    found <- do.call(rt_loglik, c(list(case$data, threads = 2), given))
    label <- paste(options, collapse = " ")
    expect_identical(number_texts(found), expected$loglik, label = label)
    expect_identical(names(found), if ("participant" %in% names(case$data)) expected$participant, label = label)
  }
})

test_that("logLik, AIC and BIC are the likelihood fit's, as rtsim-fit prints them", {
  # (A missing trial makes the likelihood fit some 20 times slower: its
  # nobs is fit_rt's n, which the moment fit's tests check.)
  times <- simulate_rt(series = 10, reactions = 10, seed = 20261214)[c("series", "reaction", "rt")]
  for (fix in list(c(a0 = 1), c(a0 = 1, y0 = 5))) {
    fit <- fit_rt(times, fix = fix, method = "likelihood", starts = 1, seed = 1, threads = 2)
    options <- c("--method", "likelihood", "--starts", "1", "--seed", "1", "--format", "csv",
                 if (length(fix) > 1L) c("--fix", "y0=5"))
    rows <- fit_program(times, options)
    value <- function(name) rows$estimate[rows$quantity == name]
    ll <- logLik(fit)
    expect_s3_class(ll, "logLik")
    expect_identical(number_texts(as.numeric(ll)), value("loglik"))
    expect_identical(number_texts(AIC(fit)), value("aic"))
    expect_identical(number_texts(BIC(fit)), value("bic"))
    expect_identical(attr(ll, "df"), 6 - length(fix))
    expect_identical(attr(ll, "nobs"), 100)
  }
  # At the estimate, the likelihood the fit maximised.
  estimate <- as.list(coef(fit)[names(defaults)])
  expect_identical(do.call(rt_loglik, c(list(times), estimate)), as.numeric(logLik(fit)))
})

test_that("participants fitted on their own add up to one log-likelihood", {
  a <- simulate_rt(6, 10, seed = 1)
  b <- simulate_rt(5, 12, A = 3, seed = 2)
  two <- rbind(data.frame(participant = "a", a[c("series", "reaction", "rt")]),
               data.frame(participant = "b", b[c("series", "reaction", "rt")]))
  fit <- fit_rt(two, method = "likelihood", starts = 1, seed = 1, threads = 2)
  each <- vapply(fit$fits, function(one) one$log_likelihood, 0)
  ll <- logLik(fit)
  expect_equal(as.numeric(ll), sum(each), tolerance = 1e-15)
  expect_identical(attr(ll, "df"), 10)
  expect_identical(attr(ll, "nobs"), 120)
  expect_output(print(summary(fit)), "logLik = .*AIC = .*BIC = ")
})

test_that("a fit by moments has no likelihood", {
  fit <- do.call(fit_rt, list(simulate_rt(10, 10, seed = 3), bootstrap = 0, replicates = 5, starts = 1, seed = 1))
  for (call in list(quote(logLik(fit)), quote(AIC(fit)), quote(BIC(fit)))) {
    condition <- tryCatch(eval(call), error = identity)
    expect_s3_class(condition, c("rtsim_option_error", "rtsim_error"))
    expect_match(conditionMessage(condition), "^logLik needs a fit with method = \"likelihood\"", label = deparse(call))
  }
})

bad_logliks <- list(
  list(quote(rt_loglik(1:60, A = 5, a1 = 1, c1 = 0.5)), "rtsim_option_error",
       "^rt_loglik needs every parameter; missing: a0, c0, y0$"),
  list(quote(rt_loglik(1:60, A = -1, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5)), "rtsim_parameter_error",
       "^A '-1': A less then or equal to 0 \\(A must be above 0\\)$"),
  list(quote(rt_loglik(1:60, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5, pc = 0.5)), "rtsim_option_error",
       "^pc = 0.5: the share of contaminants must be at least 0 and below 0.5$"),
  list(quote(rt_loglik(1:60, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5, sigma = NA)), "rtsim_option_error",
       "^sigma needs one number, not NA$"),
  list(quote(rt_loglik(1:60, A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5, steps = 0)), "rtsim_option_error",
       "^steps needs a whole number from 1 to 10000, not 0$"),
  list(quote(rt_loglik(c(1:59, 0), A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5, y0 = 5)), "rtsim_data_error",
       "^row 60: rt '0' is not a finite number above 0$"),
  list(quote(rt_loglik(data.frame(participant = "a", rt = rep(5, 60)), A = 5, a1 = 1, a0 = 1, c1 = 0.5, c0 = 0.5,
                       y0 = 5, pc = 0.1)), "rtsim_data_error",
       "^row 1: participant 'a': the contaminants' range must be wider than 0")
)

test_that("bad input of rt_loglik signals its condition, naming the argument, the row or the participant", {
  for (case in bad_logliks) {
    condition <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(condition, c(case[[2]], "rtsim_error"))
    expect_match(conditionMessage(condition), case[[3]], label = deparse(case[[1]]))
    expect_identical(conditionCall(condition)[[1]], quote(rt_loglik))
  }
})
