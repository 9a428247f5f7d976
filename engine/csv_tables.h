#ifndef RTSIM_ENGINE_CSV_TABLES_H
#define RTSIM_ENGINE_CSV_TABLES_H

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "model/log_format.h"

/// A point of a chart series.
struct SeriesPoint {
  double x = 0;
  double y = 0;
};

/// The shortest decimal text that reads back as exactly the same double
/// ("0.1", "13.321372440458202", "1e+300"); "inf", "-inf" and "nan" for the
/// values that are no number.
std::string roundTripText(double value);

/// The reaction times of a series with the model's predictions, as CSV:
/// the header "reaction,rt,expected,mean_plus_sd" and one row per reaction
/// time, from the three series of the reaction-time plot (x the reaction
/// number). A reaction whose predictions are missing (an arithmetic error
/// ended its Start before they were added) leaves those two fields empty;
/// where a reaction number holds more reaction times than predictions, the
/// predictions belong to the last of them.
std::string reactionTimesCsv(std::span<const SeriesPoint> reactionTimes, std::span<const SeriesPoint> mean,
                             std::span<const SeriesPoint> meanPlusSD);

/// The steps of a reaction as CSV: the header
/// "N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom" and one row per log line,
/// every number exact; each row's XValue,YValue is a point of the path. A
/// start line (which shows only the point) leaves the step columns YBegin,
/// YEnd, WTerm, DTerm and asom empty, as rtsim-batch --format steps does.
std::string inhibitionPathCsv(std::span<const LogLine> lines);
/// The same for steps kept in blocks, the rows of one block after another.
std::string inhibitionPathCsv(std::span<const std::span<const LogLine>> blocks);
/// The same text handed to `write` in order, in pieces of about a megabyte,
/// so that a long path is never held whole.
void writeInhibitionPathCsv(std::span<const std::span<const LogLine>> blocks,
                            const std::function<void(std::string_view)>& write);

#endif
