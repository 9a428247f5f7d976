#ifndef RTSIM_MODEL_LOG_FORMAT_H
#define RTSIM_MODEL_LOG_FORMAT_H

#include <cstdint>
#include <string>
#include <string_view>

/// The numbers of one step of a reaction, as the log shows them. The model
/// hands these to the view; text is made only where a log box shows it.
struct LogLine {
  enum class Kind { Short, Long };
  Kind kind = Kind::Long;
  std::int32_t N = 0;
  std::int32_t K = 0;
  double YBegin = 0;
  double YEnd = 0;
  double WTerm = 0;
  double DTerm = 0;
  double XValue = 0;
  double YValue = 0;
  double asom = 0;
};

/// A real number as the log writes it: rounded half away from zero on its
/// exact decimal value to three decimals and at most 10 significant digits,
/// fixed-point with exactly three decimals ("0.063" for 1/16), never "-0.000";
/// from 10^10 (after rounding) in exponent form, "1.23456789E010".
std::string formatNumber(double x, std::string_view decimalSeparator);

/// The whole text of a log line, "N=     2 K=     1 Y-Begin=5.000 ...".
std::string formatLogLine(const LogLine& line, std::string_view decimalSeparator);

#endif
