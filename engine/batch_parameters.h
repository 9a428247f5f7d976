#ifndef RTSIM_ENGINE_BATCH_PARAMETERS_H
#define RTSIM_ENGINE_BATCH_PARAMETERS_H

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/parameters.h"

/// The outcome of reading the six parameter texts.
struct ParameterReading {
  ModelParameters parameters;
  /// The window's messages, in the order it shows them.
  std::vector<std::string> messages;
  /// The parameter each message is about (the box the window puts the focus in).
  std::vector<Parameter> messageParameters;
  /// The arithmetic error that ended the reading, as its what() reads, or that
  /// a prediction the window computes before every reaction raised; empty if none.
  std::string error;
  /// The parameter whose value raised `error` when stored; none for a prediction's.
  std::optional<Parameter> errorParameter;

  /// Every text was a number that passed its rule, and the predictions can be computed.
  bool ok() const { return messages.empty() && error.empty(); }
};

/// Reads `texts` (indexed by Parameter) as the window reads its boxes, through
/// ReadParameters, with a point as the decimal separator. Unlike the window,
/// text that is not a number always fails (the window would go on with the
/// value from before, which a batch does not have). When every value passes,
/// MeanRT, AxisSpan, the model's SD and q are computed too.
ParameterReading readBatchParameters(const std::array<std::string, 6>& texts);

/// `message`, one the window showed about `parameter`, with the rule in
/// words when it is the rule's message: "Y0 between 0 and M (y0 must be 0 or
/// more)". Other messages are returned as they are.
std::string explainedMessage(Parameter parameter, const std::string& message);

/// One parameter's text read by the window's rule, the other five at the
/// window's defaults (which pass), as a fixed value of the fit is read: the
/// value, or why not: the rule's message through explainedMessage, or the
/// arithmetic error as the error box shows it (`arithmetic` set).
struct SingleParameterReading {
  std::optional<double> value;
  std::string problem;
  bool arithmetic = false;
};
SingleParameterReading readSingleParameter(Parameter parameter, const std::string& text);

/// One line per problem of `reading`: for each parameter the first message the
/// window shows for it (the others follow from the value it kept), through
/// explainedMessage, then the error, each led by `place` of its parameter and
/// ": ". The error of a prediction belongs to no parameter.
std::vector<std::string> placedProblems(const ParameterReading& reading,
                                        const std::function<std::string(std::optional<Parameter>)>& place);

#endif
