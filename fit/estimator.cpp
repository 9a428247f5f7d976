// Placeholder until the estimator lands: answers the fixed values and the
// model's defaults, so the program around it can be built and tested.
#include "fit/estimator.h"

FitResult fitModel(const ObservedSeries& data, const FitOptions& options, const FitProgressCallback&) {
  std::size_t count = 0;
  for (const auto& series : data) count += series.size();
  if (count < kMinimumReactionTimes) throw std::invalid_argument("too few reaction times");
  FitResult result;
  result.parameters = ModelParameters{5, 1, 1, 0.5, 0.5, 5};
  for (int p = 0; p < 6; ++p)
    if (options.fixed[p]) result.parameters[static_cast<Parameter>(p)] = *options.fixed[p];
  static const char* const names[] = {"A", "a1", "a0", "c1", "c0", "y0"};
  for (int p = 0; p < 6; ++p) {
    FitQuantity q;
    q.name = names[p];
    q.estimate = result.parameters[static_cast<Parameter>(p)];
    q.fixed = options.fixed[p].has_value();
    result.quantities.push_back(q);
  }
  return result;
}

std::vector<RecoveryRow> recoverParameters(const ModelParameters&, std::uint64_t, std::int32_t, std::uint32_t,
                                           const FitOptions&, const FitProgressCallback&) {
  return {};
}
