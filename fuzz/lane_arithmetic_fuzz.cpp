// The lane kernels against their per-lane reference bodies: the step terms
// and the simple operations, lane by lane; a lane they do not mark doubtful
// must be the reference's double. Built once per vector instruction set
// (RTSIM_LANE_NAMESPACE, RTSIM_LANE_WIDTH); where the processor lacks the
// set, every input passes untried.
#include <bit>

#include "fuzz_input.h"
#include "model/lane_arithmetic.h"

using namespace RTSIM_LANE_NAMESPACE;

namespace {

// Registers of draws tried with each input's parameters.
constexpr int kVectors = 16;

bool supported() {
#if RTSIM_LANE_WIDTH == 8
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
#else
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
}

void requireLanes(Doubles fast, const Mask& doubt, Doubles exact, const Mask& exactDoubt, const char* what) {
  for (int i = 0; i < kWidth; ++i) {
    if (doubt[i] != 0) continue;
    // A lane the kernels vouch for is finite (the reference raises no error
    // there) and the reference's double.
    requireSame({std::bit_cast<std::uint64_t>(fast[i]), {}},
                {std::bit_cast<std::uint64_t>(exact[i]), exactDoubt[i] != 0 ? "not finite" : ""}, what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool kSupported = supported();
  if (!kSupported) return 0;
  FuzzInput input(data, size);
  ModelParameters p;
  p.c1 = input.positive();
  p.a0 = input.positive();
  // Now and then an exponent a0/c0 of 1, 2 or 3 (the exact whole powers).
  const std::uint64_t choice = input.bits();
  p.c0 = choice % 4 == 0 ? p.a0 / static_cast<double>(1 + (choice >> 2) % 3) : input.positive();
  const LaneTerms fast(p);
  const reference::LaneTerms exact(p);
  Doubles u, inhibition, a, b;
  int lane = 0, filled = 0;
  input.forDraws(kVectors * kWidth, [&](double draw) {
    u[lane] = draw;
    // Inhibitions and operands from the draws' neighbours: mixed sizes and
    // signs, and some of the size of a0, which gives rest terms of ordinary
    // size whatever a0 is.
    inhibition[lane] = lane % 2          ? draw * 10
                       : lane % 4 == 2 ? std::ldexp(draw, std::ilogb(p.a0) + static_cast<int>(filled % 8) - 4)
                                         : std::ldexp(draw, static_cast<int>(filled % 64) - 32);
    a[lane] = filled % 3 ? -draw : draw * 3;
    b[lane] = std::ldexp(1 - draw, filled % 7);
    if (++lane < kWidth) return;
    lane = 0;
    ++filled;
    Mask doubt{}, exactDoubt{};
    Doubles r = fast.work(u, doubt);
    requireLanes(r, doubt, exact.work(u, exactDoubt), exactDoubt, "work term");
    doubt = exactDoubt = Mask{};
    r = fast.rest(u, inhibition, doubt);
    requireLanes(r, doubt, exact.rest(u, inhibition, exactDoubt), exactDoubt, "rest term");
    doubt = exactDoubt = Mask{};
    r = add(a, b, doubt);
    requireLanes(r, doubt, reference::add(a, b, exactDoubt), exactDoubt, "add");
    doubt = exactDoubt = Mask{};
    r = subtract(a, inhibition, doubt);
    requireLanes(r, doubt, reference::subtract(a, inhibition, exactDoubt), exactDoubt, "subtract");
    doubt = exactDoubt = Mask{};
    r = multiplyAdd(a, b, inhibition, doubt);
    requireLanes(r, doubt, reference::multiplyAdd(a, b, inhibition, exactDoubt), exactDoubt, "multiplyAdd");
    doubt = exactDoubt = Mask{};
    r = subtractProduct(inhibition, a, u, doubt);
    requireLanes(r, doubt, reference::subtractProduct(inhibition, a, u, exactDoubt), exactDoubt, "subtractProduct");
    // The exact emulations on their own (the operations take them only for
    // registers whose plain result is in doubt).
    doubt = exactDoubt = Mask{};
    r = kernels::exactAdd(kernels::twoSum(a, b), doubt);
    requireLanes(r, doubt, reference::add(a, b, exactDoubt), exactDoubt, "exact add");
    doubt = exactDoubt = Mask{};
    r = kernels::exactMultiplyAdd(a, b, inhibition, doubt);
    requireLanes(r, doubt, reference::multiplyAdd(a, b, inhibition, exactDoubt), exactDoubt, "exact multiplyAdd");
  });
  return 0;
}
