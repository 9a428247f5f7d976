#include "model/parameters.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "model/checked.h"
#include "model/number_text.h"

using checked::divide;
using checked::Ext;
using checked::store;

namespace {

struct Rule {
  Parameter parameter;
  const char* message;
  const char* statement;
};

constexpr Rule kRules[] = {
    {Parameter::A, "A less then or equal to 0", "A must be above 0"},
    {Parameter::a1, "A1 less then or equal to 0", "a1 must be above 0"},
    {Parameter::a0, "A0 less then or equal to 0", "a0 must be above 0"},
    {Parameter::c1, "C1 less then or equal to 0", "c1 must be above 0"},
    {Parameter::c0, "C0 less then or equal to 0", "c0 must be above 0"},
    {Parameter::y0, "Y0 between 0 and M", "y0 must be 0 or more"},
};

bool passes(Parameter parameter, double value) { return parameter == Parameter::y0 ? value >= 0 : value > 0; }

// g = c0/a0 + 1, stored as a double like every named result.
double g(const ModelParameters& p) { return store(divide(p.c0, p.a0) + 1); }

}  // namespace

double& ModelParameters::operator[](Parameter p) {
  switch (p) {
    case Parameter::A: return A;
    case Parameter::a1: return a1;
    case Parameter::a0: return a0;
    case Parameter::c1: return c1;
    case Parameter::c0: return c0;
    case Parameter::y0: break;
  }
  return y0;
}

double ModelParameters::MeanRT() const { return store(divide(a1, a0) * A + A); }

double ModelParameters::AxisSpan() const { return store((divide(a1, a0) * A + A) * 2); }

double ModelParameters::q() const {
  const double r = store(divide(c1, g(*this)));
  return store(checked::exp(0 - Ext(r) * A));
}

double ModelParameters::MeanPlusSD() const {
  const double mean = MeanRT();
  const double h = store(divide(Ext(a1) * a1, Ext(c1) * c1) * g(*this));
  const double qq = q();
  return store(mean + checked::sqrt(divide((1 - Ext(qq)) * h, Ext(a0) * a0) * 2));
}

double ModelParameters::ExpectedRT(std::int32_t N) const {
  const double gg = g(*this);
  const double qq = q();
  const Ext start = divide(1, a0) * (y0 - divide(a1, c1) * gg);
  return store(checked::power(qq, Ext(N) - 1) * start * (1 - Ext(qq)) + (divide(a1, a0) + 1) * A);
}

ExpectedReactionTimes::ExpectedReactionTimes(const ModelParameters& p)
    : zeroFrom_(std::numeric_limits<Ext>::infinity()) {
  // In the order and with the checks of ExpectedRT: what fails here fails
  // there for every N before the power is reached.
  const double gg = g(p);
  q_ = p.q();
  start_ = divide(1, p.a0) * (p.y0 - divide(p.a1, p.c1) * gg);
  mean_ = (divide(p.a1, p.a0) + 1) * p.A;
  // q^e falls below 2^-16600 from e = -16600 / log2(q) on, 155 binades below
  // the smallest extended denormal (2^-16445): any power function rounds it
  // to 0, however many ulps it errs by. The margin also covers the error of
  // log2 itself (relative 2^-63). q = 0 and q = 1 take no library power.
  if (q_ > 0 && q_ < 1) {
    const Ext e = std::ceil(-16600 / std::log2(q_));
    if (e < 0x1p31L && std::pow(q_, e) == 0) zeroFrom_ = e;
  }
}

double ExpectedReactionTimes::at(std::int32_t N) const {
  const Ext e = Ext(N) - 1;
  const Ext power = e >= zeroFrom_ ? 0 : checked::power(q_, e);
  return store(power * start_ * (1 - q_) + mean_);
}

const char* ruleMessage(Parameter parameter) { return kRules[static_cast<std::size_t>(parameter)].message; }

const char* ruleStatement(Parameter parameter) { return kRules[static_cast<std::size_t>(parameter)].statement; }

double convertParameter(const std::string& text, const std::string& decimalSeparator) {
  const auto value = parseDecimal(text, decimalSeparator);
  if (!value) throw ConversionError(text);
  return store(*value);
}

bool ReadParameters(ModelParameters& parameters, ReactionView& view) {
  const std::string separator = view.decimalSeparator();
  bool ok = true;
  for (const Rule& rule : kRules) {
    const std::string text = view.parameterText(rule.parameter);
    // Only the conversion failure is handled here; an overflow on storing a
    // converted value ends the whole reading.
    if (const auto value = parseDecimal(text, separator)) {
      parameters[rule.parameter] = store(*value);
    } else {
      view.showMessage(ConversionError(text).what());
      view.focusParameter(rule.parameter);
    }
    if (!passes(rule.parameter, parameters[rule.parameter])) {
      view.showMessage(rule.message);
      view.focusParameter(rule.parameter);
      ok = false;
    }
  }
  return ok;
}
