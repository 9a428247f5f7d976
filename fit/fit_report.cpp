/*
 * Turns the results of fits, likelihood ratio tests and recovery runs into text, either CSV rows
 * or tables for reading. Each function builds its string from its arguments alone and keeps no
 * state, so the order of the output is up to the caller. CSV headers come from functions of their
 * own, and the row builders must keep to the column order set there. For reading, cells are
 * collected as rows of strings first and laid out by aligned() once every width is known; a fit
 * with misfit statistics ends in a sentence about the largest difference.
 */
#include "fit/fit_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/batch_output.h"
#include "engine/csv_tables.h"
#include "fit/observed_data.h"

namespace {

using Row = std::vector<std::string>;

// The first column (names) and any beyond `numbers` (notes) left-aligned,
// the numbers right-aligned, two spaces apart; trailing spaces dropped.
std::string aligned(const std::vector<Row>& rows, std::size_t numbers) {
  // Two passes: a column's width is known only after every row has been seen. Under "parameter" (9
  // characters) the name "A" gets 8 spaces after it; under "estimate" (8) the cell "0.5" gets 5
  // before it.
  std::vector<std::size_t> widths;
  for (const Row& row : rows) {
    // Rows may differ in length: the fit table's header has 5 cells, its quantity rows 6 with the
    // note. Growing to the longest row keeps widths[c] in range in the second pass.
    if (widths.size() < row.size()) widths.resize(row.size());
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      if (c == 0 || c > numbers) {
        line += row[c];
        line.append(widths[c] - row[c].size(), ' ');
      } else {
        line.append(widths[c] - row[c].size(), ' ');
        line += row[c];
      }
    }
    // For a line of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + '\n';
  }
  return text;
}

// Exact in CSV; no value, an empty cell.
std::string csvNumber(double x) { return std::isnan(x) ? std::string() : roundTripText(x); }

// A cell that the reader gives back as it was: quoted when it holds what
// would end it or be trimmed from it.
std::string csvCell(const std::string& text) {
  // The cast to unsigned char keeps the bytes of UTF-8 letters, negative where char is signed,
  // from counting as control characters. The empty() test must come before front() and back(),
  // which are undefined on an empty string.
  const bool plain = text.find_first_of(",\"\t\r\n") == std::string::npos &&
                     std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
                     (text.empty() || (text.front() != ' ' && text.back() != ' '));
  if (plain) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside a quoted cell is doubled: 5" becomes "5""".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// Fixed wins over weak, as the table has one note column; the CSV writes the two flags separately.
std::string note(const FitQuantity& q) {
  if (q.fixed) return "fixed";
  if (q.weak) return "weak";
  return {};
}

// A few digits for a sentence.
std::string shortNumber(double x, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, x);
  return text;
}

// The statistic the data differ from the model most in (largest |z|).
const StatisticMisfit* worst(const std::vector<StatisticMisfit>& misfit) {
  // Points into the caller's vector, so it is valid only as long as that is. Null when the list is
  // empty or every z is NaN; on a tie the earlier statistic stays.
  const StatisticMisfit* found = nullptr;
  for (const StatisticMisfit& m : misfit)
    if (!std::isnan(m.z) && (!found || std::fabs(m.z) > std::fabs(found->z))) found = &m;
  return found;
}

std::string misfitSentence(const FitResult& result) {
  const StatisticMisfit* most = worst(result.misfit);
  if (!most) return {};
  const std::string where = most->name + ": observed " + shortNumber(most->observed, 4) + ", model " +
                            shortNumber(most->model, 4) + " (z = " + shortNumber(most->z, 3) + ")";
  // This test has to come first: a NaN p compares false with 0.05 and would otherwise be reported
  // as no difference.
  if (std::isnan(result.p))
    return "no test of the fit (df = " + std::to_string(result.df) + "); the largest difference is in the " + where +
           '\n';
  if (result.p < 0.05)
    return "the data differ from the model at p = " + shortNumber(result.p, 2) + ", most in the " + where + '\n';
  return "the data do not differ from the model at the 5 % level (p = " + shortNumber(result.p, 2) +
         "); the largest difference is in the " + where + '\n';
}

}  // namespace

// Gives code outside this file the same quoting as the rows here, since csvCell itself is local to
// it.
std::string fitCsvCell(const std::string& text) { return csvCell(text); }

// Eight columns, so every row under this header needs seven separators, including those from
// likelihoodRatioText.
std::string fitCsvHeader() { return "participant,quantity,estimate,se,lower,upper,fixed,weak\n"; }

std::string fitResultText(FitFormat format, const std::string& participant, bool named, std::uint64_t index,
                          const FitResult& result) {
  std::string text;
  // A likelihood fit reports its log-likelihood, AIC and BIC where a moment
  // fit reports J, df and p.
  const bool likelihood = !std::isnan(result.logLikelihood);
  if (format == FitFormat::Csv) {
    const std::string lead = csvCell(participant) + ',';
    for (const FitQuantity& q : result.quantities) {
      text += lead + csvCell(q.name) + ',' + csvNumber(q.estimate) + ',' + csvNumber(q.se) + ',' +
              csvNumber(q.lower) + ',' + csvNumber(q.upper) + ',' + (q.fixed ? "1" : "0") + ',' +
              (q.weak ? "1" : "0") + '\n';
    }
    // Only the moment fit's list always has its bootstrap row: p_bootstrap stays with an empty
    // cell when there was no bootstrap, while a likelihood fit leaves the row out at 0 replicates.
    std::vector<std::pair<const char*, std::string>> summary;
    if (likelihood) {
      summary = {{"loglik", csvNumber(result.logLikelihood)}, {"aic", csvNumber(result.aic)},
                 {"bic", csvNumber(result.bic)}};
      if (result.bootstrap > 0) summary.emplace_back("bootstrap", std::to_string(result.bootstrap));
    } else {
      summary = {{"J", csvNumber(result.J)},
                 {"df", std::to_string(result.df)},
                 {"p", csvNumber(result.p)},
                 {"p_bootstrap", csvNumber(result.pBootstrap)}};
    }
    summary.emplace_back("evaluations", std::to_string(result.evaluations));
    summary.emplace_back("converged", result.converged ? "1" : "0");
    // The value goes in the estimate column; the five commas after it leave se, lower, upper,
    // fixed and weak empty.
    for (const auto& [name, value] : summary) text += lead + name + ',' + value + ",,,,,\n";
    // Misfit rows borrow the quantity columns: observed under estimate, the model's value under
    // lower and z under upper, with se in its own place.
    for (const StatisticMisfit& m : result.misfit)
      text += lead + "misfit:" + m.key + ',' + csvNumber(m.observed) + ',' + csvNumber(m.se) + ',' +
              csvNumber(m.model) + ',' + csvNumber(m.z) + ",,\n";
    return text;
  }

  // Indexes start at 0, so a blank line separates the participants but none precedes the first.
  if (index > 0) text += '\n';
  if (named) text += "participant " + escapedText(participant) + '\n';
  std::vector<Row> rows = {{"parameter", "estimate", "se", "lower", "upper"}};
  for (const FitQuantity& q : result.quantities) {
    rows.push_back({escapedText(q.name), plainNumber(q.estimate), plainNumber(q.se), plainNumber(q.lower),
                    plainNumber(q.upper), note(q)});
  }
  // Columns 1 to 4 are numbers; the note in column 5 lies beyond them and is left-aligned.
  text += aligned(rows, 4);
  for (const FitQuantity& q : result.quantities) {
    if (q.weak && !q.why.empty()) text += escapedText(q.name) + " is weak: " + escapedText(q.why) + '\n';
  }
  if (likelihood) {
    text += "logLik=" + plainNumber(result.logLikelihood) + "  AIC=" + plainNumber(result.aic) +
            "  BIC=" + plainNumber(result.bic);
    if (result.bootstrap > 0) text += "  bootstrap=" + std::to_string(result.bootstrap);
  } else {
    text += "J=" + plainNumber(result.J) + "  df=" + std::to_string(result.df) + "  p=" + plainNumber(result.p);
    if (!std::isnan(result.pBootstrap)) text += "  p_bootstrap=" + plainNumber(result.pBootstrap);
  }
  text += '\n';
  text += "evaluations=" + std::to_string(result.evaluations) + "  converged=" + (result.converged ? "yes" : "no") +
          '\n';
  // Likelihood fits carry no misfit statistics and end here.
  if (result.misfit.empty()) return text;
  std::vector<Row> misfit = {{"statistic", "observed", "model", "se", "z"}};
  for (const StatisticMisfit& m : result.misfit)
    misfit.push_back({m.name, plainNumber(m.observed), plainNumber(m.model), plainNumber(m.se), plainNumber(m.z)});
  text += aligned(misfit, 4);
  return text + misfitSentence(result);
}

// The CSV form gives four rows laid out like the summary rows of fitResultText, value under
// estimate. The hypothesis appears only in the text form.
std::string likelihoodRatioText(FitFormat format, const std::string& participant, const LikelihoodRatioTest& test) {
  if (format == FitFormat::Csv) {
    const std::string lead = csvCell(participant) + ',';
    return lead + "lr_loglik," + csvNumber(test.nullLogLikelihood) + ",,,,,\n" + lead + "lr_statistic," +
           csvNumber(test.statistic) + ",,,,,\n" + lead + "lr_df," + std::to_string(test.df) + ",,,,,\n" + lead +
           "lr_p," + csvNumber(test.p) + ",,,,,\n";
  }
  return "test " + test.hypothesis + ": logLik=" + plainNumber(test.nullLogLikelihood) +
         "  LR=" + plainNumber(test.statistic) + "  df=" + std::to_string(test.df) + "  p=" + plainNumber(test.p) +
         '\n';
}

std::string recoveryCsvHeader() { return "set,parameter,truth,bias,rmse,coverage,fits\n"; }

std::string recoveryResultText(FitFormat format, std::uint64_t set, const ModelParameters& truth,
                               std::uint64_t series, std::int32_t reactions, std::uint32_t datasets,
                               const std::vector<RecoveryRow>& rows) {
  std::string text;
  if (format == FitFormat::Csv) {
    for (const RecoveryRow& row : rows) {
      text += std::to_string(set) + ',' + csvCell(row.name) + ',' + csvNumber(row.truth) + ',' +
              csvNumber(row.bias) + ',' + csvNumber(row.rmse) + ',' + csvNumber(row.coverage) + ',' +
              std::to_string(row.fits) + '\n';
    }
    return text;
  }
  // Sets are numbered from 1, unlike the participant index of fitResultText, hence the different
  // bound for the blank line.
  if (set > 1) text += '\n';
  text += "set " + std::to_string(set) + "  A=" + plainNumber(truth.A) + "  a1=" + plainNumber(truth.a1) +
          "  a0=" + plainNumber(truth.a0) + "  c1=" + plainNumber(truth.c1) + "  c0=" + plainNumber(truth.c0) +
          "  y0=" + plainNumber(truth.y0) + '\n';
  text += std::to_string(datasets) + " data sets of " + std::to_string(series) + " series of " +
          std::to_string(reactions) + " reactions\n";
  std::vector<Row> table = {{"parameter", "truth", "bias", "rmse", "coverage", "fits"}};
  for (const RecoveryRow& row : rows) {
    table.push_back({escapedText(row.name), plainNumber(row.truth), plainNumber(row.bias), plainNumber(row.rmse),
                     plainNumber(row.coverage), std::to_string(row.fits)});
  }
  // All five columns after the name are numbers, so none is left-aligned as a note.
  return text + aligned(table, 5);
}
