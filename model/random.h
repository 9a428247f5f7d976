#ifndef RTSIM_MODEL_RANDOM_H
#define RTSIM_MODEL_RANDOM_H

#include <cstdint>
#include <random>

/// The source of the uniform draws of a simulation, passed in by its owner.
class UniformSource {
 public:
  virtual ~UniformSource() = default;
  /// Restarts the sequence from a seed.
  virtual void seed(std::uint64_t seed) = 0;
  /// A uniform value strictly between 0 and 1.
  virtual double next() = 0;
};

/// 64-bit Mersenne Twister giving 53-bit uniform doubles. The draw is the
/// centre of one of 2^53 equal cells of [0, 1), so it is never 0 (whose
/// logarithm would end a reaction) and never 1, and its mean is exactly 1/2.
class MersenneUniform final : public UniformSource {
 public:
  explicit MersenneUniform(std::uint64_t seed = 5489u) : engine_(seed) {}
  void seed(std::uint64_t seed) override { engine_.seed(seed); }
  double next() override { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine_;
};

/// A seed taken from the clock, different at every call.
std::uint64_t clockSeed();

#endif
