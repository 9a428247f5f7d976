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
  /// Grouped by further columns (ReadOptions::by): "column=value;..." of
  /// its combination.
  std::string name;
  ObservedSeries series;  ///< missing trials NaN
  std::uint64_t firstLine = 0;  ///< the line of its first row
};

/// How readObservedData groups the rows into the fits.
struct ReadOptions {
  /// Columns whose every combination of values within a participant is
  /// fitted on its own ("instruction", or the participant column itself):
  /// each combination is then a Participant named
  /// "participant=3;instruction=speed", the participant column (when there
  /// is one) first and then these in their order here, a column named twice
  /// counted once. Empty: one Participant per participant, named by its cell.
  std::vector<std::string> by;
};

/// Reads observed reaction times: CSV (comma or tab separated, as the header
/// line shows) with a header naming the column `rt` and optionally
/// `participant` (or, failing that, `set`), `series` and `reaction`; other
/// columns are ignored. Participants (or the combinations of options.by) and
/// their series come in the order of their first row; a series' reaction
/// times in file order. A missing trial is a quiet NaN at its place in the
/// series: a row whose rt cell is empty, NA or NaN (in any letter case), and
/// each reaction number that the `reaction` column skips, which must
/// increase within a series and may start above 1 (the reactions before it
/// missing) but skip at most kLongestGap reactions at a time. Missing trials
/// after a series' last time are left out, and a series of missing trials
/// only is no series. Without a `series` column all of a participant's times
/// are one series. A line equal to the header line (shards joined with their
/// headers) is skipped, as are blank lines (so a file of the rt column alone
/// writes a missing trial as NA); a UTF-8 byte order mark and CR LF line ends
/// are accepted; a cell may be quoted with '"'. Every participant must have
/// at least kMinimumReactionTimes times, missing trials not counted. Throws
/// ObservedDataError naming `name` and the line at the first problem (a
/// column of options.by that the header lacks: line 1), or "cannot read NAME"
/// when the stream fails. A line longer than kLongestLine bytes is refused,
/// and a message quotes at most the first 100 bytes of a value.
constexpr std::size_t kLongestLine = 1 << 20;
constexpr std::uint64_t kLongestGap = 1000;
std::vector<Participant> readObservedData(std::istream& in, const std::string& name, const ReadOptions& options = {});

/// `text` with every control character written as an escape: "\t", "\r",
/// "\n" or "\xHH".
std::string escapedText(std::string_view text);

#endif
