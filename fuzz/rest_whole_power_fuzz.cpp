// The rest term with a rest exponent of 1, 2 or 3, by products, against the
// reference formula.
#include "fuzz_input.h"
#include "model/step_terms.h"

// Draws tried with each input's parameters.
constexpr int kDraws = 64;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint64_t choice = input.bits();
  ModelParameters p;
  p.c1 = 1;
  // c0 a power of two, so that a0 = k·c0 is exact and a0/c0 is k exactly.
  p.c0 = std::ldexp(1.0, static_cast<int>(choice % 2000) - 1000);
  p.a0 = static_cast<double>(1 + (choice >> 32) % 3) * p.c0;
  const double inhibition = input.finite();
  const ReferenceTerms reference(p);
  const FastTerms fast(p);
  if (termsSupport().wholePowers && fast.restMethod() == FastTerms::Rest::Bracketed) std::abort();
  input.forDraws(kDraws, [&](double u) {
    requireSame(fuzzOutcome([&] { return fast.rest(u, inhibition); }),
                fuzzOutcome([&] { return reference.rest(u, inhibition); }), "whole power rest term");
  });
  return 0;
}
