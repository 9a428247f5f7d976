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
};

/// Minimises `f` by Nelder–Mead within the box. An exception thrown by `f`
/// stops the search and is rethrown.
Minimum minimiseNelderMead(const std::function<double(const std::vector<double>&)>& f, const SearchBox& box);

#endif
