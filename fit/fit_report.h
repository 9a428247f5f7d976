#ifndef RTSIM_FIT_FIT_REPORT_H
#define RTSIM_FIT_FIT_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fit/estimator.h"
#include "fit/likelihood_fit.h"
#include "model/parameters.h"

/// What a fit's results are written as.
enum class FitFormat {
  Text,  ///< a table per participant (or parameter set), for reading
  Csv,   ///< one row per participant (or set) and quantity, for scripts
};

/// A CSV cell of the text that the reader gives back as it was (quoted when
/// it must be).
std::string fitCsvCell(const std::string& text);

/// The CSV header line of a fit's results, with its newline.
std::string fitCsvHeader();

/// One participant's results. Text: "participant NAME" (left out when
/// `named` is false), a table of every quantity (estimate, se, lower, upper,
/// and a note: fixed or weak), each weak quantity's reason, then J, df, p,
/// evaluations and converged (a likelihood fit: logLik, AIC and BIC instead
/// of J, df and p); nine significant digits, "-" for a value there
/// is none of; then, where the result has a misfit, a table of every
/// statistic (observed, model, se, z) and a sentence naming the p-value and
/// the statistic of the largest |z|. CSV: a row per quantity and one each
/// for J, df, p, p_bootstrap (a likelihood fit: loglik, aic, bic),
/// evaluations and converged (1 or 0), in the estimate column; then a row
/// per statistic, quantity "misfit:KEY" (statisticKey), with the observed
/// value under estimate, its se under se, the model's value under lower and
/// z under upper; numbers that read back as the same double, empty cells
/// for none. `index` counts the
/// participants of the whole input from 0: every text block but the first
/// begins with a blank line, so that shards join into the whole output.
std::string fitResultText(FitFormat format, const std::string& participant, bool named, std::uint64_t index,
                          const FitResult& result);

/// A likelihood-ratio test of a participant's fit, to follow its
/// fitResultText. Text: "test HYPOTHESIS: logLik=…  LR=…  df=…  p=…" (the
/// log-likelihood under the hypothesis); CSV: the rows lr_loglik,
/// lr_statistic, lr_df and lr_p.
std::string likelihoodRatioText(FitFormat format, const std::string& participant, const LikelihoodRatioTest& test);

/// The CSV header line of a recovery's results, with its newline.
std::string recoveryCsvHeader();

/// The recovery of parameter set `set` (from 1) of a design: text, a line
/// with the true parameters and the design, then per free parameter its
/// truth, bias, RMSE, coverage and the number of fits; CSV, a row per free
/// parameter led by the set. Blank lines between text blocks as for a fit.
std::string recoveryResultText(FitFormat format, std::uint64_t set, const ModelParameters& truth,
                               std::uint64_t series, std::int32_t reactions, std::uint32_t datasets,
                               const std::vector<RecoveryRow>& rows);

#endif
