#ifndef RTSIM_MODEL_PARAMETERS_H
#define RTSIM_MODEL_PARAMETERS_H

#include <cstdint>

#include "model/reaction_view.h"

/// The six model parameters, each the last value converted from its box.
struct ModelParameters {
  double A = 0;   ///< accumulated work at which a reaction completes
  double a1 = 0;  ///< slope of inhibition during work
  double a0 = 0;  ///< slope of inhibition during rest
  double c1 = 0;  ///< rate of the exponential work durations
  double c0 = 0;  ///< with a0, the exponent a0/c0 of the surviving fraction
  double y0 = 0;  ///< inhibition at the start of a series

  double& operator[](Parameter p);
  double operator[](Parameter p) const { return const_cast<ModelParameters&>(*this)[p]; }

  /// Span of the time axes: twice MeanRT.
  double AxisSpan() const;
  /// Mean reaction time of a series in its steady state.
  double MeanRT() const;
  /// MeanRT plus the standard deviation of the reaction time.
  double MeanPlusSD() const;
  /// Expected reaction time of the N-th reaction of a series, N >= 1.
  double ExpectedRT(std::int32_t N) const;
  /// q = exp(-r A), the weight with which a reaction's start carries into the next.
  double q() const;
};

/// ExpectedRT(N) of one set of parameters for many N: the same doubles and
/// errors, with the parts that do not depend on N computed once and the power
/// q^(N−1) not computed where it is known to be 0 in the extended format.
class ExpectedReactionTimes {
 public:
  /// `parameters` must have passed ReadParameters. Throws the arithmetic
  /// error that ExpectedRT(N) throws for every N, if there is one.
  explicit ExpectedReactionTimes(const ModelParameters& parameters);
  /// ExpectedRT(N), N >= 1.
  double at(std::int32_t N) const;

 private:
  long double q_ = 0;
  long double start_ = 0;  // (1/a0) · (y0 − (a1/c1) · g)
  long double mean_ = 0;   // (a1/a0 + 1) · A
  long double zeroFrom_;   // an N − 1 from which q^(N−1) is 0
};

/// The predictions stored after each reaction.
struct Predictions {
  double AxisSpan = 0;
  double MeanRT = 0;
  double MeanPlusSD = 0;
  double ExpectedRT = 0;
};

/// Reads and checks all six parameter boxes in order, storing each converted
/// value before its rule is tested, with one message (and focus) for every
/// unconvertible text and every broken rule. True only if all six pass.
/// A value beyond the double range raises "Floating point overflow" and ends
/// the reading there.
bool ReadParameters(ModelParameters& parameters, ReactionView& view);

/// The window's message for a value that breaks the rule of `parameter`
/// ("Y0 between 0 and M"), and the rule itself in words ("y0 must be 0 or
/// more"), which the programs add to the message: the window's texts do not
/// say what M is.
const char* ruleMessage(Parameter parameter);
const char* ruleStatement(Parameter parameter);

/// The conversion of one parameter text to a stored double, as FormCreate does
/// for a1. Throws ConversionError for text that is not a number.
double convertParameter(const std::string& text, const std::string& decimalSeparator);

#endif
