#ifndef RTSIM_BATCH_BATCH_PARAMETERS_H
#define RTSIM_BATCH_BATCH_PARAMETERS_H

#include <array>
#include <string>
#include <vector>

#include "model/parameters.h"

/// The outcome of reading the six parameter texts.
struct ParameterReading {
  ModelParameters parameters;
  /// The window's messages, in the order it shows them.
  std::vector<std::string> messages;
  /// The arithmetic error that ended the reading, as its what() reads; empty if none.
  std::string error;

  /// Every text was a number that passed its rule.
  bool ok() const { return messages.empty() && error.empty(); }
};

/// Reads `texts` (indexed by Parameter) as the window reads its boxes, through
/// ReadParameters, with a point as the decimal separator. Unlike the window,
/// text that is not a number always fails (the window would go on with the
/// value from before, which a batch does not have).
ParameterReading readBatchParameters(const std::array<std::string, 6>& texts);

#endif
