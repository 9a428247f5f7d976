// Numbers between R and the library's texts: R's own conversions keep 15
// digits and its reader may miss the last bit, so both ways go through the
// library's exact ones.
#include <Rcpp.h>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "engine/csv_tables.h"
#include "model/random.h"

// Each number as the shortest text that reads back as the same double (as
// rtsim-batch writes reaction times); NA as "NA", infinities as "inf"/"-inf".
extern "C" SEXP rtsim_number_texts(SEXP numbers) {
  BEGIN_RCPP
  const Rcpp::NumericVector values(numbers);
  Rcpp::CharacterVector texts(values.size());
  for (R_xlen_t i = 0; i < values.size(); ++i) {
    const double x = values[i];
    if (ISNA(x)) {
      texts[i] = "NA";
    } else if (std::isnan(x)) {
      texts[i] = "nan";
    } else if (std::isinf(x)) {
      texts[i] = x > 0 ? "inf" : "-inf";
    } else {
      texts[i] = roundTripText(x);
    }
  }
  return texts;
  END_RCPP
}

// Each text as the nearest double; NA for an empty or unreadable one.
extern "C" SEXP rtsim_read_numbers(SEXP texts) {
  BEGIN_RCPP
  const Rcpp::CharacterVector strings(texts);
  Rcpp::NumericVector values(strings.size());
  for (R_xlen_t i = 0; i < strings.size(); ++i) {
    values[i] = NA_REAL;
    if (Rcpp::CharacterVector::is_na(strings[i])) continue;
    const std::string text = Rcpp::as<std::string>(strings[i]);
    double x = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (error == std::errc() && end == text.data() + text.size()) values[i] = x;
  }
  return values;
  END_RCPP
}

// A seed from the clock, as the programs take one without --seed, as text:
// R's numbers hold whole numbers exactly only up to 2^53.
extern "C" SEXP rtsim_clock_seed() {
  BEGIN_RCPP
  return Rcpp::wrap(std::to_string(clockSeed()));
  END_RCPP
}
