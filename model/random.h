#ifndef RTSIM_MODEL_RANDOM_H
#define RTSIM_MODEL_RANDOM_H

#include <array>
#include <cstdint>

/// The source of the uniform draws of a simulation, passed in by its owner.
class UniformSource {
 public:
  virtual ~UniformSource() = default;
  /// Restarts the sequence from a seed.
  virtual void seed(std::uint64_t seed) = 0;
  /// A uniform value strictly between 0 and 1.
  virtual double next() = 0;
};

/// xoshiro256** (Blackman and Vigna), a 64-bit generator that passes the
/// usual statistical batteries, giving 53-bit uniform doubles. Its state is
/// four words filled from the seed by splitmix64, so seeding costs nanoseconds
/// and every series of a batch run can have its own generator. The draw is
/// (k + 1/2) / 2^53 for a random k below 2^53, rounded to a double: the centre
/// of one of 2^53 equal cells of [0, 1) in the lower half, and in the upper
/// half, where the centres are not doubles, the even one of the cell's two
/// edges. So it is never 0 (whose logarithm would end a reaction), it is 1
/// with probability 2^-53 (a work step of length 0, a rest of length 0), and
/// its mean is exactly 1/2.
class Xoshiro256Uniform final : public UniformSource {
 public:
  explicit Xoshiro256Uniform(std::uint64_t seed = 0) { Xoshiro256Uniform::seed(seed); }

  void seed(std::uint64_t seed) override {
    for (std::uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  /// The next 64 random bits.
  std::uint64_t bits() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  double next() override { return (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53; }

  /// The four words of the state, for a generator that goes on elsewhere
  /// (one lane of several) and comes back.
  std::array<std::uint64_t, 4> state() const { return {state_[0], state_[1], state_[2], state_[3]}; }
  void setState(const std::array<std::uint64_t, 4>& state) {
    for (std::size_t i = 0; i < 4; ++i) state_[i] = state[i];
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t state_[4];
};

/// The seed of series `index` (from 0) of a batch started from `seed`: output
/// index + 1 of a SplitMix64 sequence started at `seed`. Every series has its
/// own generator, whichever thread simulates it.
std::uint64_t seriesSeed(std::uint64_t seed, std::uint64_t index);

/// A seed taken from the clock, different at every call.
std::uint64_t clockSeed();

#endif
