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
