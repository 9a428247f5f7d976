/*
 * Formats simulated chunks as CSV lines, or gathers them into moments per reaction number for a
 * summary table. The functions share no state: results go to the string or vector passed in, or
 * are returned. summaryText sets the moments beside the result of modelValues, whose expectedRT
 * needs an entry for each of them.
 */
#include "batch/batch_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "batch/student_t.h"

namespace {

template <class Number>
void appendNumber(std::string& text, Number value) {
  // The shortest form of a double takes at most 24 characters and a 64-bit integer 20, so to_chars
  // cannot run out of room. It writes no terminator, hence the append by range.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  text.append(buffer, end);
}

}  // namespace

std::string_view csvHeader() { return "series,reaction,rt\n"; }

void appendCsvLines(const SeriesChunk& chunk, std::string& text) {
  // Lines are short; reserving for the longest usual ones spares regrowing.
  text.reserve(text.size() + chunk.times.size() * 40);
  for (std::uint64_t i = 0; i < chunk.count; ++i) {
    for (std::int32_t n = 0; n < chunk.reactions; ++n) {
      appendNumber(text, chunk.first + i + 1);
      text += ',';
      appendNumber(text, n + 1);
      text += ',';
      appendNumber(text, chunk.time(i, n));
      text += '\n';
    }
  }
}

void addToMoments(const SeriesChunk& chunk, std::vector<Moments>& moments) {
  for (std::uint64_t i = 0; i < chunk.count; ++i) {
    // The index is unchecked and the vector is not grown here, so it must be sized beforehand.
    for (std::int32_t n = 0; n < chunk.reactions; ++n) moments[static_cast<std::size_t>(n)].add(chunk.time(i, n));
  }
}

ModelValues modelValues(const ModelParameters& parameters, std::int32_t reactions) {
  // In the order the window first computes them.
  ModelValues model;
  model.axisSpan = parameters.AxisSpan();
  model.meanRT = parameters.MeanRT();
  model.standardDeviation = parameters.MeanPlusSD() - model.meanRT;
  model.q = parameters.q();
  model.expectedRT.reserve(static_cast<std::size_t>(reactions));
  for (std::int32_t n = 1; n <= reactions; ++n) model.expectedRT.push_back(parameters.ExpectedRT(n));
  return model;
}

std::string plainNumber(double x, int significant) {
  if (std::isnan(x)) return "-";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Zero must leave before log10, which would give minus infinity; -0.0 leaves here too.
  if (x == 0) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(x))));
  // For 1234.5 the magnitude is 3, giving 5 decimals; for 0.00123 it is -3, giving 11.
  const int decimals = std::max(0, significant - 1 - magnitude);
  // Enough for the 309 digits of the largest double, or the zeros before the
  // digits of the smallest, with sign and point.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
  std::string text = buffer;
  // Without a point the zeros are part of the number: 1234567890 would lose its last digit.
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

std::string summaryText(const std::vector<Moments>& simulated, const ModelValues& model) {
  using Row = std::array<std::string, 6>;
  std::vector<Row> rows;
  rows.reserve(simulated.size() + 1);
  rows.push_back({"N", "mean", "sd", "ci95", "expected", "model_sd"});
  for (std::size_t i = 0; i < simulated.size(); ++i) {
    const Moments& m = simulated[i];
    const double sd = m.standardDeviation();
    // The degrees of freedom are count - 1, so fewer than two values give no interval and sd is
    // passed on. With 10000 series and an sd of 2, about 1.96 * 2 / 100 = 0.039.
    const double halfWidth = m.count < 2 ? sd : studentT975(m.count - 1) * sd / std::sqrt(static_cast<double>(m.count));
    rows.push_back({std::to_string(i + 1), plainNumber(m.mean), plainNumber(sd), plainNumber(halfWidth),
                    plainNumber(model.expectedRT[i]), plainNumber(model.standardDeviation)});
  }

  std::array<std::size_t, 6> widths{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += "  ";
      // Pads on the left; the width is the column's maximum, header included, so the subtraction
      // cannot wrap.
      text.append(widths[c] - row[c].size(), ' ');
      text += row[c];
    }
    text += '\n';
  }
  text += "MeanRT=" + plainNumber(model.meanRT) + "  AxisSpan=" + plainNumber(model.axisSpan) +
          "  q=" + plainNumber(model.q) + '\n';
  return text;
}
