#include "model/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// strtold follows the process's C locale, which the window toolkit sets to the
// user's; the text is rebuilt in the "C" form and converted under that locale.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::optional<long double> parseDecimal(std::string_view text, std::string_view decimalSeparator) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipSpaces = [&] {
    while (i < n && text[i] == ' ') ++i;
  };

  std::string plain;
  skipSpaces();
  if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];

  bool anyDigit = false;
  bool separator = false;
  auto digits = [&] {
    while (i < n && isDigit(text[i])) {
      plain += text[i++];
      anyDigit = true;
    }
  };
  digits();
  if (i < n && text[i] == '.') {
    ++i;
    separator = true;
  } else if (!decimalSeparator.empty() && text.substr(i).starts_with(decimalSeparator)) {
    i += decimalSeparator.size();
    separator = true;
  }
  if (separator) {
    plain += '.';
    digits();
  }
  if (!anyDigit && !separator) return std::nullopt;
  if (!anyDigit) plain += '0';

  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    std::string exponent = "e";
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    bool exponentDigits = false;
    while (i < n && isDigit(text[i])) {
      exponent += text[i++];
      exponentDigits = true;
    }
    if (exponentDigits) plain += exponent;
  }
  skipSpaces();
  if (i != n) return std::nullopt;

  errno = 0;
  char* end = nullptr;
  const long double value = strtold_l(plain.c_str(), &end, cLocale());
  // ERANGE also reports underflow, which reads as the tiny value (or 0) returned.
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}
