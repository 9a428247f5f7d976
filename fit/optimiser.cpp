/*
 * Minimises a function within a box through NLopt, then searches again from the end of a converged
 * search. One search clamps the start into the box, runs NLopt and hands any exception of the
 * function back to the caller. The restart loop keeps the better end and adds up the evaluations,
 * so all searches share one budget.
 */
#include "fit/optimiser.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlopt.hpp>

namespace {

struct Context {
  const std::function<double(const std::vector<double>&)>* f;
  nlopt::opt* optimiser;
  std::exception_ptr error;
  std::uint64_t evaluations = 0;
};

double callObjective(unsigned n, const double* x, double*, void* data) {
  auto& context = *static_cast<Context*>(data);
  // NLopt swallows exceptions from the objective; keep ours to rethrow.
  try {
    ++context.evaluations;
    return (*context.f)(std::vector<double>(x, x + n));
  } catch (...) {
    // The 0 returned below never becomes a result, because searchOnce rethrows this exception
    // before it stores the value.
    context.error = std::current_exception();
    context.optimiser->force_stop();
    return 0;
  }
}

}  // namespace

namespace {

Minimum searchOnce(const std::function<double(const std::vector<double>&)>& f, const SearchBox& box) {
  const auto n = static_cast<unsigned>(box.start.size());
  Minimum minimum;
  minimum.x = box.start;
  // NLopt refuses a start outside the bounds.
  for (unsigned i = 0; i < n; ++i) minimum.x[i] = std::clamp(minimum.x[i], box.lower[i], box.upper[i]);
  nlopt::opt optimiser(box.method == SearchMethod::Bobyqa ? nlopt::LN_BOBYQA : nlopt::LN_NELDERMEAD, n);
  Context context{&f, &optimiser, nullptr, 0};
  optimiser.set_lower_bounds(box.lower);
  optimiser.set_upper_bounds(box.upper);
  optimiser.set_min_objective(callObjective, &context);
  optimiser.set_xtol_abs(box.tolerance);
  if (box.valueTolerance > 0) optimiser.set_ftol_abs(box.valueTolerance);
  optimiser.set_maxeval(static_cast<int>(box.maxEvaluations));
  optimiser.set_initial_step(box.step);
  nlopt::result result = nlopt::FAILURE;
  double value = 0;
  try {
    result = optimiser.optimize(minimum.x, value);
  } catch (const nlopt::forced_stop&) {
  } catch (const nlopt::roundoff_limited&) {
    result = nlopt::ROUNDOFF_LIMITED;
  }
  if (context.error) std::rethrow_exception(context.error);
  minimum.value = value;
  minimum.evaluations = context.evaluations;
  minimum.converged = result == nlopt::XTOL_REACHED || result == nlopt::FTOL_REACHED || result == nlopt::SUCCESS;
  return minimum;
}

}  // namespace

Minimum minimiseNelderMead(const std::function<double(const std::vector<double>&)>& f, const SearchBox& box) {
  Minimum best = searchOnce(f, box);
  SearchBox again = box;
  for (int r = 0; r < box.restarts && best.converged && best.evaluations < box.maxEvaluations; ++r) {
    again.start = best.x;
    // With a budget of 3000 and 400 spent, 2600 remain. The loop condition keeps this above 0,
    // which NLopt would take as no limit.
    again.maxEvaluations = box.maxEvaluations - best.evaluations;
    Minimum next = searchOnce(f, again);
    next.evaluations += best.evaluations;
    // At a best value of 200 the gain must exceed 0.2; the 1e-9 still asks for some gain when the
    // value is near 0.
    const bool improved = next.value < best.value - 1e-3 * std::fabs(best.value) - 1e-9;
    if (next.value <= best.value) {
      best = next;
    } else {
      // The worse end is dropped, but its evaluations still count.
      best.evaluations = next.evaluations;
    }
    if (!improved) break;
  }
  return best;
}
