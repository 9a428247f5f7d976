#ifndef RTSIM_FIT_OPTIMISER_H
#define RTSIM_FIT_OPTIMISER_H

#include <cstdint>
#include <functional>
#include <vector>

/// The end of a search.
struct Minimum {
  std::vector<double> x;
  double value = 0;
  std::uint64_t evaluations = 0;
  /// The simplex shrank below the tolerance; false when the search ran out
  /// of evaluations first.
  bool converged = false;
};

/// NLopt's derivative-free local method of a search: Nelder–Mead, which
/// only compares values (for rough objectives and impossible regions), or
/// BOBYQA, which fits quadratic models (fast near a smooth minimum).
enum class SearchMethod { NelderMead, Bobyqa };

/// Where a search starts and what bounds it.
struct SearchBox {
  std::vector<double> start;
  std::vector<double> lower;
  std::vector<double> upper;
  double step = 0.3;          ///< first size of the simplex, in every coordinate
  double tolerance = 1e-3;    ///< in every coordinate
  std::uint64_t maxEvaluations = 3000;
  /// After converging, the search begins again from its end with a fresh
  /// simplex, up to this many times, until a new search no longer improves
  /// the value: a rough objective traps a simplex that has shrunk.
  int restarts = 2;
  SearchMethod method = SearchMethod::NelderMead;
  /// When above 0, the search also stops when a step changes the value by
  /// less than this.
  double valueTolerance = 0;
};

/// Minimises `f` by Nelder–Mead (or the box's method) within the box. An exception thrown by `f`
/// stops the search and is rethrown.
Minimum minimiseNelderMead(const std::function<double(const std::vector<double>&)>& f, const SearchBox& box);

#endif
