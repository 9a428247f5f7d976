#ifndef RTSIM_ENGINE_PARAMETER_SETS_H
#define RTSIM_ENGINE_PARAMETER_SETS_H

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/parameters.h"

/// The parameter sets of a sweep file, or why they cannot be used.
struct ParameterSetsReading {
  std::vector<ModelParameters> sets;  ///< one per data row, in file order
  /// One line per problem, "sweep.csv:7: C1 less then or equal to 0"; empty when all rows are good.
  std::vector<std::string> messages;
};

/// Reads a sweep file: a CSV header naming any of the columns A, a1, a0, c1,
/// c0, y0 (any order, each at most once), then one data row per parameter set.
/// A column left out takes its text from `defaults` (indexed by Parameter).
/// Every row is read and checked by the window's rules; the messages name
/// `name` and the line. Blank lines are skipped; a line may end in CR LF.
/// A row whose value or predictions raise an arithmetic error is refused too,
/// with the error's text.
ParameterSetsReading readParameterSets(std::string_view text, const std::string& name,
                                       const std::array<std::string, 6>& defaults);

#endif
