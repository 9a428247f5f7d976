#ifndef RTSIM_FIT_TRANSITION_KERNEL_H
#define RTSIM_FIT_TRANSITION_KERNEL_H

#include <cstdint>
#include <span>
#include <vector>

#include "model/parameters.h"

/// The law of the inhibition at the end of a reaction given its value at the
/// start, over the reaction's work A: growth at slope a1 per unit of work,
/// and at the events of a Poisson process of rate c1 in the work a collapse
/// to the fraction V ~ Beta(c0/a0, 1) of its level. With probability
/// exp(−c1·A) no collapse comes and the end value is from + a1·A (the point
/// mass); otherwise it has a density on (0, from + a1·A).
///
/// Computed on cells of width a1·A/steps that move with the growth, one
/// cell per time step of A/steps; the error of the density falls about as
/// 1/steps² (docs/fitting.md gives the measured figures).
class TransitionKernel {
 public:
  /// `parameters` must have passed ReadParameters (A, a1, a0, c1, c0 above
  /// 0). Start values up to `largestStart` are prepared for. Throws
  /// std::invalid_argument naming `steps` when it is below 1.
  TransitionKernel(const ModelParameters& parameters, std::uint32_t steps, double largestStart);

  /// The cells of the continuous part at the end of the work A.
  struct Cells {
    std::vector<double> edges;   ///< 0 = edges[0] < edges[1] < … < edges.back() = from + a1·A
    std::vector<double> masses;  ///< the probability of each cell, masses.size() = edges.size() − 1
    double pointMass = 0;        ///< exp(−c1·A), at from + a1·A
  };

  /// The whole law from `from` ≥ 0 (every cell evolved).
  Cells cells(double from) const;

  /// The density of the end value at `to` given the start value `from` ≥ 0:
  /// 0 for `to` ≤ 0 or `to` ≥ from + a1·A (the point mass is not a density).
  /// Only the cells that can still reach `to` are evolved. Safe to call
  /// from several threads at once.
  double density(double from, double to) const;

  /// density(from[i], to[i]) into out[i] for every i, the same numbers bit
  /// for bit, on `threads` threads. Transitions whose cells can still reach
  /// their targets over about the same range below their top cells are
  /// evolved side by side, one vector operation for several of them.
  /// `from`, `to` and `out` have the same size. Throws as density() does,
  /// and std::invalid_argument naming `threads` when it is below 1.
  void densities(std::span<const double> from, std::span<const double> to, std::span<double> out,
                 std::uint32_t threads = 1) const;

  /// exp(−c1·A), the probability that no rest comes within the work A.
  double pointMass() const { return pointMass_; }

  std::uint32_t steps() const { return steps_; }

 private:
  struct Grid;
  // Evolves the cells from `from` over all steps, exact at the end from
  // cell `lowestCell` up; fills `grid`.
  void evolve(double from, std::int64_t lowestCell, Grid& grid) const;
  struct Lanes;
  // Evolves the lanes' transitions side by side; see the .cpp.
  void evolveLanes(Lanes& lanes) const;
  // The density at `to` from the evolved cells: massAt(j) is cell j's mass
  // for lowest ≤ j ≤ top.
  template <class MassAt>
  double readOut(double to, std::int64_t cell, std::int64_t lowest, std::int64_t top, double topEdge, double topFactor,
                 const MassAt& massAt) const;
  void checkStart(double from) const;
  // The cell of `to` and the lowest cell that the density needs exact.
  std::int64_t targetCell(double from, double to) const;
  static std::int64_t lowestNeeded(std::int64_t cell, std::uint32_t steps);

  std::uint32_t steps_;
  double theta_;      // c0/a0, the exponent of the collapse law
  double width_;      // a1·A/steps
  double sigma_;      // c1·A/steps, the expected collapses per step
  double pointMass_;  // exp(−c1·A)
  double growth_;     // a1·A
  double largestStart_;
  // Per whole cell j = [j·h, (j + 1)·h], the same for every start value:
  std::vector<double> power_;      // (j·h)^θ
  std::vector<double> nextPower_;  // (j·h)^(θ+1)
  std::vector<double> hatFactor_;  // 1/average of x^θ over the cell
  // The second and the third collapse within a step, m = 2, 3: target
  // weights Wm((j + 1)·h) − Wm(j·h), source factors, and the share that
  // stays in the cell.
  std::vector<double> reach2_, weight2_, factor2_, self2_;
  std::vector<double> reach3_, weight3_, factor3_, self3_;
  std::vector<double> reach_;      // W(j·h)
  std::vector<double> weight_;     // W((j + 1)·h) − W(j·h)
  std::vector<double> factor_;     // source factor of a cell during a step
  std::vector<double> self_;       // 1 − W((j + 1)·h)·factor
  // The cells nearest 0 as sources of a collapse during a step, where the
  // factorised weights are poor: low_[i][j], the share of cell i's mass
  // that lands in cell j ≤ i + 1, i < lowCells_.
  static constexpr std::size_t kLowCells = 6;
  std::size_t lowCells_ = 0;
  double low_[kLowCells][kLowCells + 1] = {};
};

#endif
