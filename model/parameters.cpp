#include "model/parameters.h"

#include "model/checked.h"
#include "model/number_text.h"

using checked::divide;
using checked::Ext;
using checked::store;

namespace {

struct Rule {
  Parameter parameter;
  const char* message;
};

constexpr Rule kRules[] = {
    {Parameter::A, "A less then or equal to 0"},   {Parameter::a1, "A1 less then or equal to 0"},
    {Parameter::a0, "A0 less then or equal to 0"}, {Parameter::c1, "C1 less then or equal to 0"},
    {Parameter::c0, "C0 less then or equal to 0"}, {Parameter::y0, "Y0 between 0 and M"},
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
