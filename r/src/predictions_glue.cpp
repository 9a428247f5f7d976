// rt_predictions: the model's predictions, as the programs compute them.
#include <Rcpp.h>

#include <cstdint>

#include "r_call.h"

extern "C" SEXP rtsim_predictions(SEXP texts, SEXP n) {
  BEGIN_RCPP
  return guarded([&]() -> SEXP {
    const ModelParameters p = readParameters(parameterTexts(texts));
    const Rcpp::IntegerVector numbers(n);
    // In the order the programs first compute them, so that the same error
    // comes first.
    const double axisSpan = p.AxisSpan();
    const double meanRT = p.MeanRT();
    const double meanPlusSD = p.MeanPlusSD();
    const double q = p.q();
    Rcpp::NumericVector expected(numbers.size());
    for (R_xlen_t i = 0; i < numbers.size(); ++i) expected[i] = p.ExpectedRT(static_cast<std::int32_t>(numbers[i]));
    return Rcpp::List::create(Rcpp::Named("ExpectedRT") = expected, Rcpp::Named("MeanPlusSD") = meanPlusSD,
                              Rcpp::Named("SD") = meanPlusSD - meanRT, Rcpp::Named("MeanRT") = meanRT,
                              Rcpp::Named("q") = q, Rcpp::Named("AxisSpan") = axisSpan);
  });
  END_RCPP
}
