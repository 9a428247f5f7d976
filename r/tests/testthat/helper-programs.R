# rtsim-batch and rtsim-fit, which CTest and scripts/r-check.sh name in
# RTSIM_BATCH and RTSIM_FIT: the tests that compare with them are skipped
# without them.
program <- function(variable) {
  path <- Sys.getenv(variable)
  if (!nzchar(path) || !file.exists(path)) skip(paste(variable, "does not name the program"))
  path
}

# The program with these arguments: its status, standard output (lines) and
# standard error.
run_program <- function(variable, arguments) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(program(variable), shQuote(arguments), stdout = out, stderr = err)
  list(status = status, lines = readLines(out), error = paste(readLines(err), collapse = "\n"))
}

# Cells of a CSV as the programs write them, by column.
csv_cells <- function(lines) {
  read.csv(text = lines, colClasses = "character", na.strings = character())
}

# Numbers as the programs write them: the shortest round-trip text.
number_texts <- function(x) rtsim:::.number_texts(x)

# The programs' options for a list of parameters.
parameter_options <- function(parameters) {
  unlist(lapply(names(parameters), function(name) {
    value <- parameters[[name]]
    c(paste0("--", name), if (is.character(value)) value else number_texts(value))
  }))
}

# A data frame as the CSV file rtsim-fit reads, numbers written as
# rtsim-batch writes them and a missing time as NA.
write_data <- function(data, file) {
  cells <- lapply(data, function(column) if (is.double(column)) number_texts(column) else as.character(column))
  writeLines(c(paste(names(data), collapse = ","), do.call(paste, c(cells, sep = ","))), file)
}

# rtsim-fit's CSV of this data frame, written as rtsim-batch writes numbers
# (a missing time as NA); its lines as they are unless `csv`.
fit_program <- function(data, options, csv = TRUE) {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  write_data(data, file)
  ran <- run_program("RTSIM_FIT", c(file, options))
  expect_equal(ran$status, 0L, info = ran$error)
  if (csv) csv_cells(ran$lines) else ran$lines
}
