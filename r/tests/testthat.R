library(testthat)
library(rtsim)

test_check("rtsim")
