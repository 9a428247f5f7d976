#include "model/log_format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <charconv>

namespace {

constexpr int kDecimals = 3;
constexpr int kSignificant = 10;
constexpr long double kExponentFrom = 1e10L;

// value in decimal, padded on the left with `pad` to at least `width` characters.
void appendDigits(std::string& out, std::uint64_t value, int width, char pad) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const int length = static_cast<int>(end - buffer);
  if (length < width) out.append(static_cast<std::size_t>(width - length), pad);
  out.append(buffer, end);
}

long double powerOfTen(int k) {
  long double p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

// Fixed form for |x| below 10^10: x times 10^3 (or fewer, where the ten
// significant digits run out first) is exact in the extended format, since a
// double's 53-bit mantissa times 1000 needs at most 63 bits; roundl then rounds
// half away from zero on the exact value. Answers false when the rounded value
// reaches 10^10 and the exponent form is due.
bool appendFixed(std::string& out, long double magnitude, bool negative, std::string_view separator) {
  int integerDigits = 0;
  for (long double p = 1; magnitude >= p && integerDigits <= kSignificant; p *= 10) ++integerDigits;
  const int decimals = std::min(kDecimals, kSignificant - integerDigits);
  const long double scale = powerOfTen(decimals);
  const auto scaled = static_cast<std::uint64_t>(std::roundl(magnitude * scale));
  const std::uint64_t unit = static_cast<std::uint64_t>(scale);
  const std::uint64_t whole = scaled / unit;
  if (static_cast<long double>(whole) >= kExponentFrom) return false;

  std::uint64_t fraction = (scaled % unit);
  for (int i = decimals; i < kDecimals; ++i) fraction *= 10;
  if (negative && scaled != 0) out += '-';
  appendDigits(out, whole, 1, '0');
  out += separator;
  appendDigits(out, fraction, kDecimals, '0');
  return true;
}

// The leading digits and decimal exponent of a value printed by printf with
// `count` significant digits (exact digits, ties rounded to even).
std::uint64_t leadingDigits(long double magnitude, int count, int& exponent) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*Le", count - 1, magnitude);
  std::uint64_t digits = static_cast<std::uint64_t>(buffer[0] - '0');
  for (int i = 0; i < count - 1; ++i) digits = digits * 10 + static_cast<std::uint64_t>(buffer[2 + i] - '0');
  exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  return digits;
}

// Exponent form for magnitudes of about 10^10 and more. printf rounds ties to
// even, so an exact tie is found and rounded up here: the value is then
// d.ddddddddd5 x 10^e exactly, i.e. its remainder modulo one unit of the tenth
// digit is exactly half a unit. fmodl is exact, and so is that unit up to
// 10^27; beyond 10^22 no double can be such a tie (its odd part would need the
// factor 5^23 > 2^53).
void appendExponent(std::string& out, long double magnitude, bool negative, std::string_view separator) {
  int exponent = 0;
  std::uint64_t digits = leadingDigits(magnitude, kSignificant, exponent);
  int elevenExponent = 0;
  const std::uint64_t eleven = leadingDigits(magnitude, kSignificant + 1, elevenExponent);
  const int unitPower = elevenExponent - (kSignificant - 1);
  if (eleven % 10 == 5 && unitPower >= 0 && unitPower <= 22) {
    const long double unit = powerOfTen(unitPower);
    if (std::fmod(magnitude, unit) == unit / 2) {
      digits = eleven / 10 + 1;
      exponent = elevenExponent;
    }
  }
  if (digits >= 10000000000ULL) {
    digits /= 10;
    ++exponent;
  }

  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%010" PRIu64, digits);
  int last = kSignificant - 1;
  while (last > 0 && buffer[last] == '0') --last;
  if (negative) out += '-';
  out += buffer[0];
  if (last > 0) {
    out += separator;
    out.append(buffer + 1, static_cast<std::size_t>(last));
  }
  out += 'E';
  if (exponent < 0) out += '-';
  std::snprintf(buffer, sizeof buffer, "%03d", std::abs(exponent));
  out += buffer;
}

void appendNumber(std::string& out, double x, std::string_view separator) {
  if (std::isnan(x)) {
    out += "NAN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-INF" : "INF";
    return;
  }
  const long double magnitude = std::fabs(static_cast<long double>(x));
  const bool negative = std::signbit(x);
  if (magnitude < kExponentFrom && appendFixed(out, magnitude, negative, separator)) return;
  appendExponent(out, magnitude, negative, separator);
}

// As printf's "%6d": right-aligned in six characters, wider if needed.
void appendInteger(std::string& out, const char* label, std::int32_t value) {
  out += label;
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const auto length = static_cast<std::size_t>(end - buffer);
  if (length < 6) out.append(6 - length, ' ');
  out.append(buffer, end);
}

}  // namespace

std::string formatNumber(double x, std::string_view decimalSeparator) {
  std::string out;
  appendNumber(out, x, decimalSeparator);
  return out;
}

std::string formatLogLine(const LogLine& line, std::string_view separator) {
  std::string out;
  out.reserve(line.kind == LogLine::Kind::Short ? 48 : 128);
  appendInteger(out, "N=", line.N);
  appendInteger(out, " K=", line.K);
  auto field = [&](const char* label, double value) {
    out += label;
    appendNumber(out, value, separator);
  };
  if (line.kind == LogLine::Kind::Long) {
    field(" Y-Begin=", line.YBegin);
    field(" Y-End=", line.YEnd);
    field(" WTerm=", line.WTerm);
    field(" DTerm=", line.DTerm);
  }
  field(" XValue=", line.XValue);
  field(" YValue=", line.YValue);
  if (line.kind == LogLine::Kind::Long) field(" asom=", line.asom);
  return out;
}
