#ifndef RTSIM_BATCH_BATCH_OUTPUT_H
#define RTSIM_BATCH_BATCH_OUTPUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "batch/moments.h"
#include "model/parameters.h"

/// The CSV header line, "series,reaction,rt" and a newline.
std::string_view csvHeader();

/// Appends a line "series,reaction,rt" for every reaction of the chunk, in
/// order. Series and reactions are numbered from 1; the reaction time is the
/// shortest text that reads back as the same double.
void appendCsvLines(const SeriesChunk& chunk, std::string& text);

/// Adds every reaction time of the chunk to the moments of its reaction
/// number; `moments` has one element per reaction of a series.
void addToMoments(const SeriesChunk& chunk, std::vector<Moments>& moments);

/// The model's values that the summary shows beside the simulated ones.
struct ModelValues {
  std::vector<double> expectedRT;  ///< ExpectedRT(N) for N = 1, 2, ...
  double standardDeviation = 0;    ///< MeanPlusSD - MeanRT
  double meanRT = 0;
  double axisSpan = 0;
  double q = 0;
};

/// Computes the model's values for reactions 1 to `reactions`. Each is computed
/// by the window in every series too, so their arithmetic errors (thrown
/// here) would end any run with these parameters.
ModelValues modelValues(const ModelParameters& parameters, std::int32_t reactions);

/// The summary table: a header line, then per reaction number N its simulated
/// mean reaction time, standard deviation, the half-width of the mean's 95 %
/// confidence interval (Student's t), ExpectedRT(N) and the model's standard
/// deviation; then a line with MeanRT, AxisSpan and q. Columns are aligned
/// with spaces; "-" stands for a value that one series cannot give.
std::string summaryText(const std::vector<Moments>& simulated, const ModelValues& model);

/// `x` in plain decimal notation, never in exponent form: every digit before
/// the point, and after it as many as make `significant` significant digits,
/// rounded, trailing zeros dropped. "-" for NaN.
std::string plainNumber(double x, int significant = 9);

#endif
