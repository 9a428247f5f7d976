#ifndef RTSIM_FUZZ_FUZZ_INPUT_H
#define RTSIM_FUZZ_FUZZ_INPUT_H

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/checked.h"
#include "model/random.h"

/// Turns a fuzzer's bytes into draws, parameters and inhibitions. Missing
/// bytes read as zeros, so every input means something.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint64_t bits() {
    std::uint64_t word = 0;
    const std::size_t n = size_ < sizeof word ? size_ : sizeof word;
    std::memcpy(&word, data_, n);
    data_ += n;
    size_ -= n;
    return word;
  }

  /// A draw: on the generator's grid, near 0, near 1, or any double in [0, 2).
  double draw() { return drawFrom(bits()); }

  /// `count` draws: the first from the input, the others from a generator
  /// that the input seeds, so that every input tries its parameters widely.
  template <class Check>
  void forDraws(int count, Check check) {
    check(draw());
    Xoshiro256Uniform random(bits());
    for (int i = 1; i < count; ++i) check(drawFrom(random.bits()));
  }

 private:
  static double drawFrom(std::uint64_t b) {
    const double grid = std::ldexp(static_cast<double>(b >> 11), -53);
    const int depth = static_cast<int>((b >> 2) & 63);
    switch (b & 3) {
      case 0:
        return grid;
      case 1:
        return std::ldexp(grid, -depth);
      case 2:
        return 1 - std::ldexp(grid, -depth);
      default:
        return std::bit_cast<double>(b & 0x3FFFFFFFFFFFFFFFULL);
    }
  }

 public:

  /// A positive finite double: mostly an ordinary one, between 1/256 and 256,
  /// else one from anywhere in the range (1 for what is not).
  double positive() {
    const double x = std::fabs(number());
    return x > 0 ? x : 1;
  }

  /// A finite double of either sign, mostly an ordinary one.
  double finite() { return number(); }

 private:
  double number() {
    const std::uint64_t b = bits();
    if ((b & 3) != 3) {
      const double mantissa = 1 + std::ldexp(static_cast<double>(b >> 12), -52);
      const double x = std::ldexp(mantissa, static_cast<int>((b >> 2) & 15) - 8);
      return (b >> 6) & 1 ? -x : x;
    }
    const double x = std::bit_cast<double>(b);
    return std::isfinite(x) ? x : 1;
  }

  const std::uint8_t* data_;
  std::size_t size_;
};

/// A result as its bits, or the error it raised.
struct FuzzOutcome {
  std::uint64_t bits = 0;
  std::string error;
  bool operator==(const FuzzOutcome&) const = default;
};

template <class F>
FuzzOutcome fuzzOutcome(F f) {
  try {
    return {std::bit_cast<std::uint64_t>(f()), {}};
  } catch (const checked::ArithmeticError& e) {
    return {0, e.what()};
  }
}

/// Ends the run, reporting both outcomes, unless they are the same.
inline void requireSame(const FuzzOutcome& fast, const FuzzOutcome& reference, const char* what) {
  if (fast == reference) return;
  std::fprintf(stderr, "%s: fast %s %a, reference %s %a\n", what, fast.error.c_str(), std::bit_cast<double>(fast.bits),
               reference.error.c_str(), std::bit_cast<double>(reference.bits));
  std::abort();
}

#endif
