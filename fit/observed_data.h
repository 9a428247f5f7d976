#ifndef RTSIM_FIT_OBSERVED_DATA_H
#define RTSIM_FIT_OBSERVED_DATA_H

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fit/estimator.h"

/// Input that cannot be fitted; what() is "name:line: message", every
/// control character of the input shown escaped ("\t", "\x01").
class ObservedDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One participant's reaction times, ready for fitModel.
struct Participant {
  /// The text of its `participant` (or `set`) cell as read, without
  /// surrounding spaces or quotes; empty when the input has no such column.
  std::string name;
  ObservedSeries series;
  std::uint64_t firstLine = 0;  ///< the line of its first reaction time
};

/// Reads observed reaction times: CSV (comma or tab separated, as the header
/// line shows) with a header naming the column `rt` and optionally
/// `participant` (or, failing that, `set`), `series` and `reaction`; other
/// columns are ignored. Participants and their series come in the order of
/// their first row; a series' reaction times in file order, which must count
/// 1, 2, 3 ... in its `reaction` column when there is one. Without a `series`
/// column all of a participant's times are one series. A line equal to the
/// header line (shards joined with their headers) is skipped, as are blank
/// lines; a UTF-8 byte order mark and CR LF line ends are accepted; a cell
/// may be quoted with '"'. Every participant must have at least
/// kMinimumReactionTimes times. Throws ObservedDataError naming `name` and
/// the line at the first problem, or "cannot read NAME" when the stream fails.
/// A line longer than kLongestLine bytes is refused, and a message quotes
/// at most the first 100 bytes of a value.
constexpr std::size_t kLongestLine = 1 << 20;
std::vector<Participant> readObservedData(std::istream& in, const std::string& name);

/// `text` with every control character written as an escape: "\t", "\r",
/// "\n" or "\xHH".
std::string escapedText(std::string_view text);

#endif
