/*
 * Pins down, character by character where it matters, how fit results, likelihood ratio tests and
 * recovery rows are written as CSV and as text. Most cases start from the result built by
 * awkwardResult, change the fields they are about and pass it to fitResultText. CSV output goes
 * through csvRows to become cells, and exact turns a cell back into a double, so that numbers are
 * compared without tolerance. Text output is compared with literal tables, whose numbers are
 * rounded to at most nine significant digits.
 */
#include "fit/fit_report.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fit/observed_data.h"

namespace {

// NaN stands for "no value": an empty cell in CSV, "-" in a text table. It is unequal even to
// itself, so it has to be detected with std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Awkward doubles: none has a short decimal form but the shortest exact one.
FitResult awkwardResult() {
  FitResult result;
  // Order of fields: name, estimate, se, lower, upper, fixed, weak and the reason for weak. The
  // bounds of A are the smallest positive and the largest finite double, the two ends of the
  // exponent range.
  result.quantities = {
      {"A", 1.0 / 3, 0.1 + 0.2, 4.9406564584124654e-324, 1.7976931348623157e308, false, false, ""},
      {"a0", 1, kNone, kNone, kNone, true, false, ""},
      {"c0", 2.0 / 3, 1e-5, 0.5, 123456789.123, false, true, "seen only in the fast tail"},
  };
  // The next double above 3: CSV must keep its last digit, while the text table rounds it to J=3.
  result.J = 3.0000000000000004;
  result.df = 4;
  result.p = 0.55782540037107453;
  result.pBootstrap = 0.61;
  result.evaluations = 651;
  result.converged = true;
  return result;
}

// Splits at every comma and knows nothing of quotes, so it suits only output whose cells contain
// no comma. A newline at the end of the text adds no row.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
      cells.push_back(line.substr(from, comma - from));
    }
    // The rest after the last comma is a cell even when empty: "P1,J,3,,,,," has seven commas and
    // gives eight cells.
    cells.push_back(line.substr(from));
    rows.push_back(cells);
  }
  return rows;
}

double exact(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole cell must be a number. An empty cell or trailing characters fail here, but the test
  // goes on with whatever is in value.
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

TEST(FitOutput, CsvNumbersReadBackExactlyAndNoValueIsAnEmptyCell) {
  const FitResult result = awkwardResult();
  const auto header = csvRows(fitCsvHeader());
  const auto rows = csvRows(fitResultText(FitFormat::Csv, "P1", true, 0, result));
  // Three quantities, then six summary rows. The assertion stops the test before the indexing
  // below could run past the end.
  ASSERT_EQ(rows.size(), 3u + 6u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), header[0].size());
    EXPECT_EQ(row[0], "P1");
  }
  for (std::size_t q = 0; q < 3; ++q) {
    const FitQuantity& expected = result.quantities[q];
    EXPECT_EQ(rows[q][1], expected.name);
    const double values[] = {expected.estimate, expected.se, expected.lower, expected.upper};
    for (std::size_t c = 0; c < 4; ++c) {
      // Tested first, because NaN would fail EXPECT_EQ against itself and exact fails on an empty
      // cell.
      if (std::isnan(values[c])) {
        EXPECT_EQ(rows[q][2 + c], "") << expected.name;
      } else {
        EXPECT_EQ(exact(rows[q][2 + c]), values[c]) << expected.name << " column " << header[0][2 + c];
      }
    }
    EXPECT_EQ(rows[q][6], expected.fixed ? "1" : "0");
    EXPECT_EQ(rows[q][7], expected.weak ? "1" : "0");
  }
  // A summary row puts its value in the estimate column and leaves the five cells after it empty,
  // so every row has the header's width.
  const std::vector<std::vector<std::string>> summary = {{"P1", "J", "3.0000000000000004", "", "", "", "", ""},
                                                         {"P1", "df", "4", "", "", "", "", ""},
                                                         {"P1", "p", "0.5578254003710745", "", "", "", "", ""},
                                                         {"P1", "p_bootstrap", "0.61", "", "", "", "", ""},
                                                         {"P1", "evaluations", "651", "", "", "", "", ""},
                                                         {"P1", "converged", "1", "", "", "", "", ""}};
  EXPECT_EQ(std::vector(rows.begin() + 3, rows.end()), summary);
}

TEST(FitOutput, CsvParticipantNamesReadBackThroughTheReader) {
  // The participant cells of the fit's CSV, under a reader's header, name
  // the participants as they were.
  for (const std::string name : {"Smith, J", "say \"hi\"", " padded ", "tab\there", "plain"}) {
    const std::string row = fitResultText(FitFormat::Csv, name, true, 0, awkwardResult());
    // The first row is that of A, so the text before ",A," is the participant cell with any
    // quoting it needed. This holds as long as no tested name contains ",A," itself.
    const std::string cell = row.substr(0, row.find(",A,"));
    std::string csv = "participant,rt\n";
    // The same cell in every row makes them all one participant, with kMinimumReactionTimes times.
    for (std::size_t i = 0; i < kMinimumReactionTimes; ++i) csv += cell + ",5\n";
    std::istringstream in(csv);
    const std::vector<Participant> read = readObservedData(in, "fit.csv");
    ASSERT_EQ(read.size(), 1u) << name;
    EXPECT_EQ(read[0].name, name);
  }
}

TEST(FitOutput, TextTableShowsNotesAndReasonsAndEscapesNames) {
  const std::string text = fitResultText(FitFormat::Text, "P\x01", true, 0, awkwardResult());
  // Columns are as wide as their widest cell. 0.1 + 0.2 rounds to 0.3 and 123456789.123 to
  // 123456789, and the reason for a weak parameter gets a line of its own below the table.
  EXPECT_EQ(text,
            "participant P\\x01\n"
            "parameter     estimate     se            lower            upper\n"
            "A          0.333333333    0.3  4.94065646e-324  1.79769313e+308\n"
            "a0                   1      -                -                -  fixed\n"
            "c0         0.666666667  1e-05              0.5        123456789  weak\n"
            "c0 is weak: seen only in the fast tail\n"
            "J=3  df=4  p=0.5578254  p_bootstrap=0.61\n"
            "evaluations=651  converged=yes\n");
}

// The misfit comes after everything else, so that a result without one
// prints as before: a table and a sentence naming the worst statistic, and
// a CSV row per statistic with observed, se, model and z.
TEST(FitOutput, MisfitTableAndRowsFollowTheRest) {
  FitResult result = awkwardResult();
  // Taken before misfit is filled, as the baseline for the output that must not change.
  const std::string before = fitResultText(FitFormat::Text, "P1", true, 0, result);
  const std::string beforeCsv = fitResultText(FitFormat::Csv, "P1", true, 0, result);
  result.p = 0.0012;
  // Order of fields: name in text, name in CSV, observed, model, se, z. For q05, z = (0.41 - 0.36)
  // / 0.0125 = 4, the largest |z|, so the sentence names it.
  result.misfit = {{"mean", "mean", 3.25, 3.2, 0.05, 1},
                   {"5 % quantile", "q05", 0.41, 0.36, 0.0125, 4},
                   {"lag-1 autocorrelation", "lag1", -0.3, -0.29, 0.01, -1.0000000000000002},
                   {"share at the minimum", "at_minimum", 0.1, 0.1, 0, kNone}};
  const std::string text = fitResultText(FitFormat::Text, "P1", true, 0, result);
  // p changes as well, so the comparison ends ahead of the line with J and p.
  const std::string lead = before.substr(0, before.find("J="));
  EXPECT_EQ(text.substr(0, lead.size()), lead);
  EXPECT_EQ(text.substr(text.find("evaluations=")),
            "evaluations=651  converged=yes\n"
            "statistic              observed  model      se   z\n"
            "mean                       3.25    3.2    0.05   1\n"
            "5 % quantile               0.41   0.36  0.0125   4\n"
            "lag-1 autocorrelation      -0.3  -0.29    0.01  -1\n"
            "share at the minimum        0.1    0.1       0   -\n"
            "the data differ from the model at p = 0.0012, most in the 5 % quantile: observed 0.41, model 0.36 "
            "(z = 4)\n");
  // Above 0.05 the sentence changes its wording but still names the statistic with the largest
  // |z|.
  result.p = 0.4;
  EXPECT_NE(fitResultText(FitFormat::Text, "P1", true, 0, result)
                .find("the data do not differ from the model at the 5 % level (p = 0.4); the largest difference is "
                      "in the 5 % quantile"),
            std::string::npos);

  const std::string csv = fitResultText(FitFormat::Csv, "P1", true, 0, result);
  // Compares the quantity, J and df rows; the p row differs because p was changed.
  EXPECT_EQ(csv.substr(0, beforeCsv.size()).substr(0, beforeCsv.find("P1,p,")), beforeCsv.substr(0, beforeCsv.find("P1,p,")));
  const auto rows = csvRows(csv.substr(csv.find("P1,misfit:")));
  ASSERT_EQ(rows.size(), 4u);
  // In CSV se comes before model, the reverse of the text table.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"P1", "misfit:q05", "0.41", "0.0125", "0.36", "4", "", ""}));
  EXPECT_EQ(exact(rows[2][5]), -1.0000000000000002);
  EXPECT_EQ(rows[3][5], "") << "no z where the se is 0";
}

TEST(FitOutput, ALikelihoodFitShowsItsLogLikelihoodAicAndBicInPlaceOfJ) {
  FitResult result = awkwardResult();
  // With these three absent and the log-likelihood set, the J, df, p and p_bootstrap rows give way
  // to loglik, aic and bic.
  result.J = result.p = result.pBootstrap = kNone;
  result.df = 0;
  result.logLikelihood = -(0.1 + 0.2) * 1000;  // -300.00000000000006
  result.aic = 3929.96738;
  result.bic = 3954.5;
  const std::string text = fitResultText(FitFormat::Text, "", false, 0, result);
  // The newlines in the pattern make sure that nothing else stands on these two lines.
  EXPECT_NE(text.find("\nlogLik=-300  AIC=3929.96738  BIC=3954.5\nevaluations=651  converged=yes\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("J="), std::string::npos);
  const auto rows = csvRows(fitResultText(FitFormat::Csv, "P1", true, 0, result));
  const std::vector<std::vector<std::string>> summary = {{"P1", "loglik", "-300.00000000000006", "", "", "", "", ""},
                                                         {"P1", "aic", "3929.96738", "", "", "", "", ""},
                                                         {"P1", "bic", "3954.5", "", "", "", "", ""},
                                                         {"P1", "evaluations", "651", "", "", "", "", ""},
                                                         {"P1", "converged", "1", "", "", "", "", ""}};
  EXPECT_EQ(std::vector(rows.begin() + 3, rows.end()), summary);

  const LikelihoodRatioTest test{"c0=0.5", -1961.5, 3.0328, 1, 0.081};
  // The text names the tested restriction but not the participant; the CSV does the opposite and
  // pads its rows to eight cells.
  EXPECT_EQ(likelihoodRatioText(FitFormat::Text, "P1", test), "test c0=0.5: logLik=-1961.5  LR=3.0328  df=1  p=0.081\n");
  EXPECT_EQ(likelihoodRatioText(FitFormat::Csv, "P1", test),
            "P1,lr_loglik,-1961.5,,,,,\nP1,lr_statistic,3.0328,,,,,\nP1,lr_df,1,,,,,\nP1,lr_p,0.081,,,,,\n");
}

TEST(FitOutput, TextBlocksAfterTheFirstParticipantBeginWithABlankLine) {
  const FitResult result = awkwardResult();
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(fitResultText(FitFormat::Text, "", false, 0, result).rfind("parameter", 0), 0u);
  EXPECT_EQ(fitResultText(FitFormat::Text, "2", true, 1, result).rfind("\nparticipant 2\n", 0), 0u);
}

TEST(FitOutput, RecoveryRowsPerFreeParameter) {
  // Order of fields: parameter, truth, bias, rmse, coverage, fits. c1 has no coverage, to show how
  // a missing value is written.
  const std::vector<RecoveryRow> rows = {{"A", 5, -0.01, 0.2, 0.95, 100}, {"c1", 0.5, 0.1, 0.3, kNone, 99}};
  // CSV rows begin with the set's number, here 2, and leave out the numbers of series, reactions
  // and data sets, which the text form states above its table.
  EXPECT_EQ(recoveryResultText(FitFormat::Csv, 2, ModelParameters{5, 1, 1, 0.5, 0.5, 5}, 10, 30, 100, rows),
            "2,A,5,-0.01,0.2,0.95,100\n2,c1,0.5,0.1,0.3,,99\n");
  EXPECT_EQ(recoveryResultText(FitFormat::Text, 1, ModelParameters{5, 1, 1, 0.5, 0.5, 5}, 10, 30, 100, rows),
            "set 1  A=5  a1=1  a0=1  c1=0.5  c0=0.5  y0=5\n"
            "100 data sets of 10 series of 30 reactions\n"
            "parameter  truth   bias  rmse  coverage  fits\n"
            "A              5  -0.01   0.2      0.95   100\n"
            "c1           0.5    0.1   0.3         -    99\n");
}

}  // namespace
