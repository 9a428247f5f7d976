// The rest term with any other rest exponent, by the bracketed extended power,
// against the reference formula.
#include "fuzz_input.h"
#include "model/step_terms.h"

// Draws tried with each input's parameters.
constexpr int kDraws = 64;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  ModelParameters p;
  p.c1 = 1;
  p.a0 = input.positive();
  p.c0 = input.positive();
  const double inhibition = input.finite();
  const ReferenceTerms reference(p);
  const checked::Ext e = reference.restExponent();
  if (e == 1 || e == 2 || e == 3) return 0;  // the whole powers have their own target
  const FastTerms fast(p);
  input.forDraws(kDraws, [&](double u) {
    requireSame(fuzzOutcome([&] { return fast.rest(u, inhibition); }),
                fuzzOutcome([&] { return reference.rest(u, inhibition); }), "fractional power rest term");
  });
  return 0;
}
