#include "engine/seed_text.h"

#include <charconv>

std::optional<std::uint64_t> parseSeed(std::string_view text) {
  // from_chars alone would take a leading minus sign for unsigned types on
  // some libraries and stop at the first non-digit; both are refused here.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string badSeedMessage(std::string_view text) {
  return "--seed needs a whole number from 0 to 18446744073709551615, not '" + std::string(text) + "'";
}
