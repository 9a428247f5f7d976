// The work term by its bracketed extended logarithm against the reference formula.
#include "fuzz_input.h"
#include "model/step_terms.h"

// Draws tried with each input's parameters.
constexpr int kDraws = 64;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  ModelParameters p;
  p.a0 = 1;
  p.c0 = 1;
  p.c1 = input.positive();
  const ReferenceTerms reference(p);
  const FastTerms fast(p);
  input.forDraws(kDraws, [&](double u) {
    requireSame(fuzzOutcome([&] { return fast.work(u); }), fuzzOutcome([&] { return reference.work(u); }), "work term");
  });
  return 0;
}
