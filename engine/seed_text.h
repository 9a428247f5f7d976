#ifndef RTSIM_ENGINE_SEED_TEXT_H
#define RTSIM_ENGINE_SEED_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// A seed as the user types it: decimal digits only (no sign, no spaces),
/// from 0 to 18446744073709551615. Nothing for any other text.
std::optional<std::uint64_t> parseSeed(std::string_view text);

/// Why `text` is no seed, as the programs say it: "--seed needs a whole number
/// from 0 to 18446744073709551615, not 'abc'".
std::string badSeedMessage(std::string_view text);

#endif
