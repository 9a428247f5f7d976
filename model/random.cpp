/*
 * Makes generator seeds, either from the clock and a shared call counter or, repeatably, from a
 * batch seed and a series index.
 */
#include "model/random.h"

#include <atomic>
#include <chrono>

std::uint64_t clockSeed() {
  // Two calls within one clock tick still get different seeds.
  static std::atomic<std::uint64_t> calls{0};
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(now) ^ (0x9E3779B97F4A7C15ULL * ++calls);
}

std::uint64_t seriesSeed(std::uint64_t seed, std::uint64_t index) {
  // Index 0 already adds one increment, as Xoshiro256Uniform::seed does.
  std::uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
