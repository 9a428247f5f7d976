# The checks and conversions every function shares, and the one place where
# the compiled code's failures become R conditions.

.parameter_names <- c("A", "a1", "a0", "c1", "c0", "y0")
.max_uint32 <- 4294967295
.max_reactions <- 2147483647
.max_threads <- 1024

# Signals a condition of class `class` and rtsim_error, from the caller of
# the package's function.
.fail <- function(class, message, call) {
  stop(errorCondition(message, class = c(class, "rtsim_error"), call = call))
}

# The result of a native routine; a failure it reports is signalled as its
# condition.
.checked <- function(result, call) {
  if (inherits(result, "rtsim_failure")) .fail(result$condition, result$message, call)
  result
}

# Numbers as the shortest texts that read back as the same doubles.
.number_texts <- function(x) .Call(rtsim_number_texts, as.double(x))

# Texts read as the nearest doubles; NA where there is no number.
.read_numbers <- function(x) .Call(rtsim_read_numbers, as.character(x))

.shown <- function(value) {
  text <- paste(deparse(value, width.cutoff = 60L), collapse = " ")
  if (nchar(text) > 60L) paste0(substr(text, 1L, 57L), "...") else text
}

# One parameter's text: a number as its shortest text, a string as typed.
.parameter_text <- function(name, value, call) {
  if (length(value) == 1L && is.character(value) && !is.na(value)) return(value)
  if (length(value) == 1L && (is.double(value) || is.integer(value))) return(.number_texts(value))
  .fail("rtsim_option_error", sprintf("%s needs one number (or its text), not %s", name, .shown(value)), call)
}

.parameter_texts <- function(values, call) {
  vapply(.parameter_names, function(name) .parameter_text(name, values[[name]], call), "")
}

# A whole number from `least` to `most`, as a double (R's integers stop at
# 2^31 - 1).
.whole <- function(name, value, least, most, call) {
  ok <- length(value) == 1L && (is.double(value) || is.integer(value)) && !is.na(value) &&
    value == trunc(value) && value >= least && value <= most
  if (!ok) {
    .fail("rtsim_option_error", sprintf("%s needs a whole number from %s to %s, not %s", name,
                                        format(least, scientific = FALSE), format(most, scientific = FALSE),
                                        .shown(value)), call)
  }
  as.double(value)
}

.threads <- function(threads, call) {
  if (is.null(threads)) 0L else as.integer(.whole("threads", threads, 1, .max_threads, call))
}

# The seed as its decimal text: from the clock when NULL; a whole number
# (exact up to 2^53) or a string of digits (up to 2^64 - 1) otherwise.
.seed_text <- function(seed, call) {
  if (is.null(seed)) return(.Call(rtsim_clock_seed))
  if (length(seed) == 1L && is.character(seed) && !is.na(seed)) return(seed)
  format(.whole("seed", seed, 0, 2^53, call), scientific = FALSE)
}

# The cells of a CSV line, every cell quoted: the readers then take each as
# it is, separators, quotes and spaces included.
.quoted <- function(text) paste0("\"", gsub("\"", "\"\"", text, fixed = TRUE), "\"")

# A data frame's columns as CSV text with a header, row i on line i + 1,
# every cell quoted when `quote` (the reader of observed data takes quotes;
# that of parameter sets does not, and its values hold no separators).
.csv_text <- function(columns, quote = TRUE) {
  cells <- lapply(columns, function(column) {
    if (is.double(column)) .number_texts(column) else as.character(column)
  })
  cells <- lapply(cells, function(column) ifelse(is.na(column), "NA", column))
  lines <- do.call(paste, c(if (quote) lapply(cells, .quoted) else cells, sep = ","))
  paste0(paste(c(paste(names(columns), collapse = ","), lines), collapse = "\n"), "\n")
}
