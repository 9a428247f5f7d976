#include "fit/transition_kernel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <functional>
#include <string>
#include <utility>

#include "fit/parallel_tasks.h"

// The scheme. Measured in accumulated work the inhibition X grows at slope
// a1, and at the events of a Poisson process of rate c1 it is multiplied by
// V with P(V ≤ v) = v^θ, θ = c0/a0. For a collapse of X,
//   P(X·V ∈ [a, b]) = (b^θ − a^θ) / X^θ,   0 ≤ a ≤ b ≤ X,
// a weight of the target times a factor of the source: the mass that all
// sources above a cell send into it is the cell's weight times a sum over
// the sources, one reverse cumulative sum for all cells.
//
// The cells have width h = a1·A/steps and the time step is A/steps, so over
// one step the growth moves every cell's mass into the next cell up: the
// transport is exact, an index shift. The cells are [j·h, (j + 1)·h], the
// same for every start value, except the top one, which ends where the
// no-collapse path (the point mass, exp(−c1·τ) at time τ) is: at
// from + a1·τ. Cells from 0 keep the start of the growth, a1·τ, on an
// edge: there the density has a cusp (the paths that collapsed close to 0
// at the reaction's start), and near 0 it behaves as x^θ.
//
// One step applies exp(σ·(G − 1)), σ = c1·A/steps, G one collapse, as
//   e^−σ · (shift + σ·G1 + σ²/2 · G2·G1 + c3 · G3·G2·G1),   c3 = e^σ − 1 − σ − σ²/2,
// where Gk is the k-th collapse within the step; c3 lumps the terms of
// third order and above so that the mass is exact. A collapse at the
// fraction s of the step takes a source at x to x·V and the mass then grows
// for the rest of the step, r·h with r = 1 − s: for the first collapse r is
// uniform, for the second Beta(1, 2), for the third Beta(1, 3) (the later
// of two or three uniform times). Averaged over r the target weight of the
// end edges becomes
//   Wk(e) = E[max(e − r·h, 0)^θ],   W1(e) = (e^(θ+1) − max(e − h, 0)^(θ+1)) / ((θ + 1)·h),
// and the source factor 1/x^θ is taken at the source's average position
// during the step (for the first collapse from the step's start, half a
// cell up; for the later ones from its end, a third or a quarter of a cell
// down). With the later collapses at the step's end, or with the first
// one's W, the density near 0 errs by a fraction of σ, of opposite signs.
//
// Within a cell mass is taken as distributed like x^θ (the stationary law
// is a Gamma of shape θ + 1): the source factor of a cell is
// E[X^−θ] = width / ∫x^θ, and a density is read out as g·x^θ with
// g = mass / ∫x^θ (see density()). For the cells nearest 0 as sources of the
// first collapse the factorised weights are poor; their shares are computed
// by quadrature once per parameter vector.
//
// Every operator keeps the mass, so the continuous part holds
// 1 − exp(−c1·A) up to rounding. Below the window that can still reach the
// target (x ≥ to − a1·(A − τ)) no cell is evolved: mass only moves down
// there, and only collapses move it down.

struct TransitionKernel::Grid {
  std::int64_t top = 0;     // the top cell at the end, [top·h, from + a1·A]
  std::int64_t first = 0;   // the lowest cell stored
  std::int64_t lowest = 0;  // the lowest cell evolved exactly to the end
  double topEdge = 0;       // from + a1·A
  double topFactor = 0;     // 1/average of x^θ over the top cell at the end
  std::vector<double> mass;          // of cell j at index j − first
  std::vector<double> pointPower;    // (from + k·h)^(θ+1), k = 0 … steps
  std::vector<double> partFactor;    // 1/average of x^θ over the top cell at step k
};

namespace {

// e^σ − 1 − σ − σ²/2 without the cancellation of the direct formula.
double thirdOrderTail(double sigma) {
  if (sigma > 0.5) return std::expm1(sigma) - sigma - sigma * sigma / 2;
  double term = sigma * sigma * sigma / 6, sum = 0;
  for (int n = 4; sum == 0 || term > 1e-18 * sum; ++n) {
    sum += term;
    term *= sigma / n;
  }
  return sum;
}

// The number of cells up to `from`: from = (cells − 1 + φ)·h, with
// φ ∈ (0, 1] the share of a cell that the top cell covers. A start within a
// billionth of a cell above an edge is taken as on it.
std::int64_t cellsBelow(double from, double h) {
  if (from <= 0) return 0;
  const double x = from / h;
  std::int64_t n = static_cast<std::int64_t>(std::ceil(x));
  if (n >= 1 && x - static_cast<double>(n - 1) < 1e-9 && n > 1) --n;
  return std::max<std::int64_t>(n, 1);
}

// Wm(j·h) for the collapse m = 2 or 3 of a step: exact near 0, where it is
// an integral of a polynomial times t^θ, and by its expansion in h/e above,
// where the exact form cancels.
double laterReach(int m, std::size_t j, double h, double theta) {
  if (j == 0) return 0;
  using Ext = long double;
  if (j <= 24) {
    const Ext e = Ext(j) * h, a = Ext(j - 1) * h, b = Ext(h) - e;
    const auto integral = [&](int k) { return (std::pow(e, theta + k) - std::pow(a, theta + k)) / (theta + k); };
    if (m == 2) return static_cast<double>(2 / (Ext(h) * h) * (b * integral(1) + integral(2)));
    return static_cast<double>(3 / (Ext(h) * h * h) * (b * b * integral(1) + 2 * b * integral(2) + integral(3)));
  }
  const double e = static_cast<double>(j) * h, x = h / e;
  // E[r^k] = k!·m!/(m + k)! for r ~ Beta(1, m).
  double sum = 1, term = 1, moment = 1;
  for (int k = 1; k <= 5; ++k) {
    term *= -(theta - (k - 1)) * x / k;
    moment *= static_cast<double>(k) / (m + k);
    sum += term * moment;
  }
  return std::pow(e, theta) * sum;
}

// Gauss–Legendre nodes and weights on [0, 1].
void gaussLegendre(int n, std::vector<double>& nodes, std::vector<double>& weights) {
  nodes.resize(n);
  weights.resize(n);
  for (int i = 0; i < n; ++i) {
    double x = std::cos(M_PI * (i + 0.75) / (n + 0.5)), derivative = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (x * p1 - p0) / (x * x - 1);
      const double step = p1 / derivative;
      x -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    nodes[i] = (1 - x) / 2;
    weights[i] = 1 / ((1 - x * x) * derivative * derivative);
  }
}

// A source factor no larger than the share below the cell's bottom edge
// allows (reach · factor ≤ 1): on coarse cells with a large θ the
// approximate factors can exceed it, and the share left in the cell would
// be negative. Capped, every source's shares add up to 1.
double capped(double factor, double reach) { return reach > 0 ? std::min(factor, 1 / reach) : factor; }

}  // namespace

TransitionKernel::TransitionKernel(const ModelParameters& parameters, std::uint32_t steps, double largestStart)
    : steps_(steps) {
  if (steps < 1) throw std::invalid_argument("steps must be at least 1, not " + std::to_string(steps));
  theta_ = parameters.c0 / parameters.a0;
  growth_ = parameters.a1 * parameters.A;
  width_ = growth_ / steps;
  sigma_ = parameters.c1 * parameters.A / steps;
  pointMass_ = std::exp(-parameters.c1 * parameters.A);
  largestStart_ = std::max(0.0, largestStart);

  const double h = width_, theta = theta_;
  const std::size_t cells = static_cast<std::size_t>(cellsBelow(largestStart_, h)) + steps + 2;
  for (auto* v : {&power_, &nextPower_, &hatFactor_, &reach_, &weight_, &factor_, &self_, &reach2_, &weight2_, &factor2_,
                  &self2_, &reach3_, &weight3_, &factor3_, &self3_})
    v->assign(cells + 1, 0.0);
  for (std::size_t j = 0; j <= cells; ++j) {
    const double e = static_cast<double>(j) * h;
    power_[j] = std::pow(e, theta);
    nextPower_[j] = power_[j] * e;
  }
  const double scale = (theta + 1) * h;
  for (std::size_t j = 0; j < cells; ++j) {
    hatFactor_[j] = scale / (nextPower_[j + 1] - nextPower_[j]);
    reach_[j] = j == 0 ? 0.0 : 1 / hatFactor_[j - 1];
  }
  reach_[cells] = 1 / hatFactor_[cells - 1];
  for (std::size_t j = 0; j <= cells; ++j) {
    reach2_[j] = laterReach(2, j, h, theta);
    reach3_[j] = laterReach(3, j, h, theta);
  }
  for (std::size_t j = 0; j < cells; ++j) {
    weight2_[j] = reach2_[j + 1] - reach2_[j];
    weight3_[j] = reach3_[j + 1] - reach3_[j];
    factor2_[j] = j == 0 ? hatFactor_[0] : (2 * hatFactor_[j] + hatFactor_[j - 1]) / 3;
    factor3_[j] = j == 0 ? hatFactor_[0] : (3 * hatFactor_[j] + hatFactor_[j - 1]) / 4;
    factor2_[j] = capped(factor2_[j], reach2_[j]);
    factor3_[j] = capped(factor3_[j], reach3_[j]);
    self2_[j] = 1 - reach2_[j] * factor2_[j];
    self3_[j] = 1 - reach3_[j] * factor3_[j];
  }
  for (std::size_t j = 0; j + 1 < cells; ++j) {
    weight_[j] = reach_[j + 1] - reach_[j];
    // The bottom cell at the middle of the step has its own factor: the
    // average of its neighbours' overstates it, as x^−θ is steep there.
    factor_[j] = j == 0 ? scale / (std::pow(1.5 * h, theta + 1) - std::pow(0.5 * h, theta + 1))
                        : (hatFactor_[j] + hatFactor_[j + 1]) / 2;
    factor_[j] = capped(factor_[j], reach_[j + 1]);
    self_[j] = 1 - reach_[j + 1] * factor_[j];
  }

  // The low cells' shares by quadrature: the source x (distributed like x^θ
  // over the cell, by its inverse distribution function), the collapse at
  // the fraction s of the step (substituted s = s0 + (1 − s0)·t², which
  // takes the root of the landing weight at s0 = 1 − e/h out of the
  // integrand), P(z ≤ e) = ((e − (1 − s)·h)/(x + s·h))^θ for e ≤ x + h.
  lowCells_ = std::min(kLowCells, cells - 1);
  std::vector<double> xNodes, xWeights, tNodes, tWeights;
  gaussLegendre(8, xNodes, xWeights);
  gaussLegendre(16, tNodes, tWeights);
  for (std::size_t i = 0; i < lowCells_; ++i) {
    double below = 0;  // P(z ≤ j·h)
    for (std::size_t j = 0; j <= i; ++j) {
      const double e = static_cast<double>(j + 1) * h;
      const double s0 = std::max(0.0, 1 - e / h);
      double share = 0;
      for (std::size_t a = 0; a < xNodes.size(); ++a) {
        const double x = h * std::pow(std::pow(double(i), theta + 1) +
                                          xNodes[a] * (std::pow(double(i + 1), theta + 1) - std::pow(double(i), theta + 1)),
                                      1 / (theta + 1));
        for (std::size_t b = 0; b < tNodes.size(); ++b) {
          const double t = tNodes[b];
          const double s = s0 + (1 - s0) * t * t;
          const double jacobian = 2 * (1 - s0) * t;
          const double landed = e - (1 - s) * h;
          share += xWeights[a] * tWeights[b] * jacobian * std::pow(std::max(0.0, landed) / (x + s * h), theta);
        }
      }
      low_[i][j] = share - below;
      below = share;
    }
    low_[i][i + 1] = 1 - below;
  }
}

void TransitionKernel::checkStart(double from) const {
  if (!(from >= 0) || !(from <= largestStart_))
    throw std::out_of_range("the start inhibition " + std::to_string(from) + " is outside the prepared range 0 to " +
                            std::to_string(largestStart_));
}

void TransitionKernel::evolve(double from, std::int64_t lowestCell, Grid& g) const {
  checkStart(from);
  const double h = width_;
  const double theta = theta_;
  const std::int64_t n = steps_;
  // At step k the top cell is [(below + k − 1)·h, from + k·h]; from = 0
  // has no cell at step 0.
  const std::int64_t below = cellsBelow(from, h);
  g.top = below + n - 1;
  g.topEdge = from + growth_;
  g.lowest = std::clamp<std::int64_t>(lowestCell, 0, g.top);
  g.first = std::max<std::int64_t>(0, g.lowest - n - 1);
  g.mass.assign(static_cast<std::size_t>(g.top + 1 - g.first), 0.0);
  g.pointPower.resize(static_cast<std::size_t>(n + 2));
  g.partFactor.resize(static_cast<std::size_t>(n + 2));
  for (std::int64_t k = 0; k <= n + 1; ++k) {
    const double p = from + static_cast<double>(k) * h;
    g.pointPower[k] = std::pow(p, theta + 1);
    const std::int64_t cell = below + k - 1;
    g.partFactor[k] = cell < 0 ? 0.0
                               : (theta + 1) * (p - static_cast<double>(cell) * h) /
                                     (g.pointPower[k] - nextPower_[static_cast<std::size_t>(cell)]);
  }
  g.topFactor = g.partFactor[n];

  double* const mass = g.mass.data() - g.first;  // mass[j] for cell j
  const double decay = std::exp(-sigma_);
  const double one = sigma_, two = sigma_ * sigma_ / 2, three = thirdOrderTail(sigma_);
  double point = 1;
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t high = below + k;  // the top cell at the end of the step
    const std::int64_t part = high - 1;   // the top cell at its start
    const std::int64_t low = std::max<std::int64_t>(g.first, g.lowest - (n - k - 1));
    const std::size_t ih = static_cast<std::size_t>(high);
    // The point mass collapses from from + k·h: its factor is 1/average of
    // (from + (k + s)·h)^θ, and it lands in the cells below `high` whole.
    const double pointFactor = capped((theta + 1) * h / (g.pointPower[k + 1] - g.pointPower[k]), reach_[ih]);
    const double partSource = part >= 0 ? capped((g.partFactor[k] + g.partFactor[k + 1]) / 2, reach_[ih]) : 0.0;
    const double partMass = part >= g.first ? mass[part] : 0.0;
    const double partSelf = 1 - reach_[ih] * partSource;
    const double pointSelf = 1 - reach_[ih] * pointFactor;
    double u = partSelf * partMass + pointSelf * point;
    const double top2 =
        capped(high >= 1 ? (2 * g.partFactor[k + 1] + g.partFactor[k]) / 3 : g.partFactor[k + 1], reach2_[ih]);
    const double top3 =
        capped(high >= 1 ? (3 * g.partFactor[k + 1] + g.partFactor[k]) / 4 : g.partFactor[k + 1], reach3_[ih]);
    double v = (1 - reach2_[ih] * top2) * u;
    double w = (1 - reach3_[ih] * top3) * v;
    mass[high] = decay * (partMass + one * u + two * v + three * w);
    double sumU = top2 * u, sumV = top3 * v;
    double sumM = pointFactor * point;
    // The whole cells below lowEnd are sources by their table of shares; it
    // reads their masses from before the step.
    const std::int64_t lowEnd = std::clamp<std::int64_t>(part, 0, static_cast<std::int64_t>(lowCells_));
    double before[kLowCells];
    for (std::int64_t i = std::max(low - 1, g.first); i < lowEnd; ++i) before[i] = mass[i];
    // Any cell: the top cell's start, the low cells, the window's bottom.
    const auto general = [&](std::int64_t j) {
      const std::size_t i = static_cast<std::size_t>(j);
      if (j >= lowEnd) sumM += (j == part ? partSource : factor_[i]) * mass[j];
      const double shifted = j - 1 >= g.first ? mass[j - 1] : 0.0;
      u = weight_[i] * sumM + (j - 1 >= lowEnd ? self_[i - 1] * shifted : 0.0);
      if (j <= lowEnd)
        for (std::int64_t source = std::max<std::int64_t>(j - 1, 0); source < lowEnd; ++source)
          u += low_[source][i] * before[source];
      v = weight2_[i] * sumU + self2_[i] * u;
      w = weight3_[i] * sumV + self3_[i] * v;
      sumU += factor2_[i] * u;
      sumV += factor3_[i] * v;
      mass[j] = decay * (shifted + one * u + two * v + three * w);
    };
    if (part >= low) general(part);
    // The whole cells above the low ones, the bulk of the work, without the
    // general case's tests.
    const std::int64_t bulkEnd = std::max(low, lowEnd + 1);
    for (std::int64_t j = part - 1; j >= bulkEnd; --j) {
      const std::size_t i = static_cast<std::size_t>(j);
      sumM += factor_[i] * mass[j];
      const double shifted = mass[j - 1];
      u = weight_[i] * sumM + self_[i - 1] * shifted;
      v = weight2_[i] * sumU + self2_[i] * u;
      w = weight3_[i] * sumV + self3_[i] * v;
      sumU += factor2_[i] * u;
      sumV += factor3_[i] * v;
      mass[j] = decay * (shifted + one * u + two * v + three * w);
    }
    for (std::int64_t j = std::min(part - 1, bulkEnd - 1); j >= low; --j) general(j);
    point *= decay;
  }
}

TransitionKernel::Cells TransitionKernel::cells(double from) const {
  Grid g;
  evolve(from, 0, g);
  Cells result;
  for (std::int64_t j = 0; j <= g.top; ++j) result.edges.push_back(static_cast<double>(j) * width_);
  result.edges.push_back(g.topEdge);
  result.masses = g.mass;
  result.pointMass = pointMass_;
  return result;
}

std::int64_t TransitionKernel::targetCell(double from, double to) const {
  return std::min(static_cast<std::int64_t>(std::floor(to / width_)),
                  cellsBelow(from, width_) + static_cast<std::int64_t>(steps_) - 1);
}

// a1·A = steps·h is an edge: the cusp, below which the read-out needs one
// cell more.
std::int64_t TransitionKernel::lowestNeeded(std::int64_t cell, std::uint32_t steps) {
  return cell == static_cast<std::int64_t>(steps) ? cell - 2 : cell - 1;
}

double TransitionKernel::density(double from, double to) const {
  if (!(to > 0) || !(to < from + growth_)) return 0;
  thread_local Grid g;
  const std::int64_t cell = targetCell(from, to);
  evolve(from, lowestNeeded(cell, steps_), g);
  return readOut(to, cell, g.lowest, g.top, g.topEdge, g.topFactor,
                 [&](std::int64_t j) { return g.mass[static_cast<std::size_t>(j - g.first)]; });
}

template <class MassAt>
double TransitionKernel::readOut(double to, std::int64_t cell, std::int64_t lowest, std::int64_t top, double topEdge,
                                 double topFactor, const MassAt& massAt) const {
  const double h = width_;
  const std::int64_t cusp = static_cast<std::int64_t>(steps_);
  const auto lower = [&](std::int64_t j) { return static_cast<double>(j) * h; };
  const auto upper = [&](std::int64_t j) { return j == top ? topEdge : static_cast<double>(j + 1) * h; };
  const auto centre = [&](std::int64_t j) { return (lower(j) + upper(j)) / 2; };
  const auto level = [&](std::int64_t j) {
    const double factor = j == top ? topFactor : hatFactor_[static_cast<std::size_t>(j)];
    return massAt(j) * factor / (upper(j) - lower(j));
  };
  // Where the three cells around `to`'s are whole and smooth (no cusp at
  // a1·A between them), the quadratic whose cell averages they are: its
  // value, not the cell average, is the density (they differ by h²·g''/24).
  if (cell - 1 >= lowest && cell + 1 < top && (cusp <= cell - 1 || cusp >= cell + 2)) {
    const double left = level(cell - 1), middle = level(cell), right = level(cell + 1);
    const double t = (to - centre(cell)) / h;
    const double curve = right - 2 * middle + left;
    const double value = middle - curve / 24 + t * (right - left) / 2 + t * t * curve / 2;
    if (value > 0) return value * std::pow(to, theta_);
  }
  // Just above the cusp the density falls as (x − a1·A)^θ from its value
  // there, which the cells below give: g = g0 − β·(x − a1·A)^θ with β from
  // the cell's average, g0 − β·h^θ/(θ + 1).
  if (cell == cusp && cell - 2 >= lowest && cell < top) {
    const double below = level(cell - 1);
    const double edge = below + (below - level(cell - 2)) / 2;
    const double drop = (edge - level(cell)) * (theta_ + 1);
    const double value = edge - drop * std::pow((to - growth_) / h, theta_);
    if (value > 0) return value * std::pow(to, theta_);
  }
  // Otherwise a line through the centres of `to`'s cell and the neighbour
  // on its side, unless that neighbour lies across the cusp and the other
  // does not.
  std::int64_t other = to >= centre(cell) ? cell + 1 : cell - 1;
  if (other > top) other = cell - 1;
  if (other < lowest) other = cell + 1;
  const auto side = [&](double x) { return x < growth_; };
  const std::int64_t opposite = 2 * cell - other;
  if (side(centre(other)) != side(to) && opposite >= lowest && opposite <= top && side(centre(opposite)) == side(to))
    other = opposite;
  double value = level(cell);
  if (other >= lowest && other <= top) {
    const double slope = (level(other) - value) / (centre(other) - centre(cell));
    const double line = value + slope * (to - centre(cell));
    if (line > 0) value = line;
  }
  return value * std::pow(to, theta_);
}

// Several transitions side by side. Each lane is indexed from its own top
// cell: row m holds cell below + m of the lane, so that at step k every
// lane's top cell is on row k and a row is one vector of the lanes. The
// per-cell tables are copied into the same rows, lane by lane, once per
// group. The rows below the top cells are evolved as vectors (the bulk),
// with the scalar code's operations in their order, so every lane gets the
// numbers it would get alone; the top cell and the point mass of each lane
// and its cells nearest 0 are evolved lane by lane. The vectors run on below
// a lane's window (those cells only feed cells further down, which the lane
// never reads) and through its cells nearest 0 with the bulk's weights: the
// lane keeps its sums from the row above them and the masses they had, and
// evolves them again in its own pass.
namespace {

constexpr int kLanes = 4;
// One row of doubles, which a vector may alias.
typedef double LaneVector __attribute__((vector_size(kLanes * sizeof(double))));

}  // namespace

struct TransitionKernel::Lanes {
  struct One {
    double from = 0, to = 0;
    std::int64_t below = 0, top = 0, lowest = 0, first = 0, cell = 0;
    double topEdge = 0, topFactor = 0;
    std::vector<double> pointPower, partFactor;
    // The step's values the top cells' and the low cells' code share.
    std::int64_t part = 0, low = 0, lowEnd = 0;
    double partSource = 0, sumM = 0, sumU = 0, sumV = 0;
    // The masses of the cells savedFrom … lowEnd from before the step.
    std::int64_t savedFrom = 0, exit = 0;
    double saved[kLowCells + 2] = {};
  } lane[kLanes];
  std::int64_t bottom = 0;  // the lowest row stored
  // The masses and the nine tables of the bulk, each `rows` rows of kLanes
  // doubles, row m at m − bottom, in one buffer aligned to the vectors (a
  // vector across two cache lines costs two accesses).
  enum Array { kMass, kFactor, kWeight, kSelfBelow, kWeight2, kSelf2, kWeight3, kSelf3, kFactor2, kFactor3, kArrays };
  std::vector<double> buffer;
  double* base = nullptr;
  std::size_t rows = 0;
  void allocate(std::size_t count) {
    rows = count;
    buffer.assign(kArrays * rows * kLanes + kLanes, 0.0);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t alignment = kLanes * sizeof(double);
    base = buffer.data() + ((alignment - address % alignment) % alignment) / sizeof(double);
  }
  double* array(Array a) { return base + static_cast<std::size_t>(a) * rows * kLanes; }
  double& at(int l, std::int64_t j) {
    return base[static_cast<std::size_t>(j - lane[l].below - bottom) * kLanes + static_cast<std::size_t>(l)];
  }
};

// Built for AVX2 (without FMA, so with the same roundings) and run only
// where the processor has it: on SSE2's registers of two lanes the bulk was
// slower than one transition at a time.
__attribute__((target("avx2"))) void TransitionKernel::evolveLanes(Lanes& g) const {
  const double h = width_;
  const double theta = theta_;
  const std::int64_t n = steps_;
  const std::int64_t cells = static_cast<std::int64_t>(power_.size()) - 1;
  std::int64_t bottom = 0;
  for (int l = 0; l < kLanes; ++l) {
    Lanes::One& a = g.lane[l];
    a.below = cellsBelow(a.from, h);
    a.top = a.below + n - 1;
    a.topEdge = a.from + growth_;
    a.lowest = std::clamp<std::int64_t>(lowestNeeded(a.cell, steps_), 0, a.top);
    a.first = std::max<std::int64_t>(0, a.lowest - n - 1);
    a.pointPower.resize(static_cast<std::size_t>(n + 2));
    a.partFactor.resize(static_cast<std::size_t>(n + 2));
    for (std::int64_t k = 0; k <= n + 1; ++k) {
      const double p = a.from + static_cast<double>(k) * h;
      a.pointPower[k] = std::pow(p, theta + 1);
      const std::int64_t cell = a.below + k - 1;
      a.partFactor[k] = cell < 0 ? 0.0
                                 : (theta + 1) * (p - static_cast<double>(cell) * h) /
                                       (a.pointPower[k] - nextPower_[static_cast<std::size_t>(cell)]);
    }
    a.topFactor = a.partFactor[n];
    bottom = std::min(bottom, a.first - a.below - 1);
  }
  g.bottom = bottom;
  const std::size_t rows = static_cast<std::size_t>(n + 1 - bottom);
  g.allocate(rows);
  const struct {
    Lanes::Array rows;
    const std::vector<double>* table;
    std::int64_t shift;
  } tables[] = {{Lanes::kFactor, &factor_, 0},   {Lanes::kWeight, &weight_, 0},   {Lanes::kSelfBelow, &self_, -1},
                {Lanes::kWeight2, &weight2_, 0}, {Lanes::kSelf2, &self2_, 0},     {Lanes::kWeight3, &weight3_, 0},
                {Lanes::kSelf3, &self3_, 0},     {Lanes::kFactor2, &factor2_, 0}, {Lanes::kFactor3, &factor3_, 0}};
  for (const auto& t : tables)
    for (int l = 0; l < kLanes; ++l) {
      // Row r is cell j = offset + r of the lane, where it exists.
      const std::int64_t offset = g.lane[l].below + bottom + t.shift;
      const std::int64_t begin = std::max<std::int64_t>(0, -offset);
      const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(rows), cells - offset);
      double* const out = g.array(t.rows) + l;
      const double* const in = t.table->data() + offset;
      for (std::int64_t r = begin; r < end; ++r) out[r * kLanes] = in[r];
    }

  const double decay = std::exp(-sigma_);
  const double one = sigma_, two = sigma_ * sigma_ / 2, three = thirdOrderTail(sigma_);
  double point = 1;
  // A low cell of a lane, its top cell's start or its window's bottom, as
  // in evolve(); old(j) is cell j's mass from before the step.
  const auto general = [&](const Lanes::One& a, std::int64_t j, const auto& old, double& sumM, double& sumU,
                           double& sumV) {
    const std::size_t i = static_cast<std::size_t>(j);
    if (j >= a.lowEnd) sumM += (j == a.part ? a.partSource : factor_[i]) * old(j);
    const double shifted = j - 1 >= a.first ? old(j - 1) : 0.0;
    double u = weight_[i] * sumM + (j - 1 >= a.lowEnd ? self_[i - 1] * shifted : 0.0);
    if (j <= a.lowEnd)
      for (std::int64_t source = std::max<std::int64_t>(j - 1, 0); source < a.lowEnd; ++source)
        u += low_[source][i] * old(source);
    const double v = weight2_[i] * sumU + self2_[i] * u;
    const double w = weight3_[i] * sumV + self3_[i] * v;
    sumU += factor2_[i] * u;
    sumV += factor3_[i] * v;
    return decay * (shifted + one * u + two * v + three * w);
  };
  for (std::int64_t k = 0; k < n; ++k) {
    // Each lane's top cell and point mass, as in evolve().
    std::int64_t vectorEnd = n;
    for (int l = 0; l < kLanes; ++l) {
      Lanes::One& a = g.lane[l];
      const std::int64_t high = a.below + k;
      a.part = high - 1;
      a.low = std::max<std::int64_t>(a.first, a.lowest - (n - k - 1));
      const std::size_t ih = static_cast<std::size_t>(high);
      const double pointFactor = capped((theta + 1) * h / (a.pointPower[k + 1] - a.pointPower[k]), reach_[ih]);
      a.partSource = a.part >= 0 ? capped((a.partFactor[k] + a.partFactor[k + 1]) / 2, reach_[ih]) : 0.0;
      const double partMass = a.part >= a.first ? g.at(l, a.part) : 0.0;
      const double partSelf = 1 - reach_[ih] * a.partSource;
      const double pointSelf = 1 - reach_[ih] * pointFactor;
      const double u = partSelf * partMass + pointSelf * point;
      const double top2 =
          capped(high >= 1 ? (2 * a.partFactor[k + 1] + a.partFactor[k]) / 3 : a.partFactor[k + 1], reach2_[ih]);
      const double top3 =
          capped(high >= 1 ? (3 * a.partFactor[k + 1] + a.partFactor[k]) / 4 : a.partFactor[k + 1], reach3_[ih]);
      const double v = (1 - reach2_[ih] * top2) * u;
      const double w = (1 - reach3_[ih] * top3) * v;
      g.at(l, high) = decay * (partMass + one * u + two * v + three * w);
      a.sumU = top2 * u;
      a.sumV = top3 * v;
      a.sumM = pointFactor * point;
      a.lowEnd = std::clamp<std::int64_t>(a.part, 0, static_cast<std::int64_t>(lowCells_));
      // The low cells as they were: the vectors below may overwrite them.
      a.savedFrom = std::max(a.low - 1, a.first);
      for (std::int64_t i = a.savedFrom; i <= a.lowEnd; ++i) a.saved[i - a.savedFrom] = g.at(l, i);
      if (a.part >= a.low)
        g.at(l, a.part) = general(a, a.part, [&](std::int64_t j) { return g.at(l, j); }, a.sumM, a.sumU, a.sumV);
      const std::int64_t bulkEnd = std::max(a.low, a.lowEnd + 1);
      a.exit = bulkEnd - a.below;
      vectorEnd = std::min(vectorEnd, a.exit);
    }
    vectorEnd = std::max(vectorEnd, bottom + 1);
    // The bulk of the work: the rows below the top cells down to the lowest
    // one some lane needs. A lane whose low cells come first leaves its sums
    // at the row above them, and the vectors run on through its low cells
    // with the bulk's weights, which only those cells' own pass overwrites.
    if (k - 2 >= vectorEnd) {
      LaneVector sumM, sumU, sumV;
      for (int l = 0; l < kLanes; ++l) {
        sumM[l] = g.lane[l].sumM;
        sumU[l] = g.lane[l].sumU;
        sumV[l] = g.lane[l].sumV;
      }
      const auto rowsOf = [&](Lanes::Array a) { return reinterpret_cast<LaneVector*>(g.array(a)) - bottom; };
      LaneVector *const mass = rowsOf(Lanes::kMass), *const factor = rowsOf(Lanes::kFactor),
                 *const weight = rowsOf(Lanes::kWeight), *const selfBelow = rowsOf(Lanes::kSelfBelow),
                 *const weight2 = rowsOf(Lanes::kWeight2), *const self2 = rowsOf(Lanes::kSelf2),
                 *const weight3 = rowsOf(Lanes::kWeight3), *const self3 = rowsOf(Lanes::kSelf3),
                 *const factor2 = rowsOf(Lanes::kFactor2), *const factor3 = rowsOf(Lanes::kFactor3);
      std::int64_t m = k - 2;
      while (m >= vectorEnd) {
        // Down to the next row where some lane leaves.
        std::int64_t stop = vectorEnd;
        for (int l = 0; l < kLanes; ++l)
          if (g.lane[l].exit <= m) stop = std::max(stop, g.lane[l].exit);
        for (; m >= stop; --m) {
          sumM += factor[m] * mass[m];
          const LaneVector shifted = mass[m - 1];
          const LaneVector u = weight[m] * sumM + selfBelow[m] * shifted;
          const LaneVector v = weight2[m] * sumU + self2[m] * u;
          const LaneVector w = weight3[m] * sumV + self3[m] * v;
          sumU += factor2[m] * u;
          sumV += factor3[m] * v;
          mass[m] = decay * (shifted + one * u + two * v + three * w);
        }
        for (int l = 0; l < kLanes; ++l)
          if (g.lane[l].exit == stop) {
            g.lane[l].sumM = sumM[l];
            g.lane[l].sumU = sumU[l];
            g.lane[l].sumV = sumV[l];
          }
      }
    }
    // Each lane's low cells and its window's bottom.
    for (int l = 0; l < kLanes; ++l) {
      Lanes::One& a = g.lane[l];
      const std::int64_t bulkEnd = std::max(a.low, a.lowEnd + 1);
      double sumM = a.sumM, sumU = a.sumU, sumV = a.sumV;
      for (std::int64_t j = std::min(a.part - 1, bulkEnd - 1); j >= a.low; --j)
        g.at(l, j) = general(a, j, [&](std::int64_t c) { return a.saved[c - a.savedFrom]; }, sumM, sumU, sumV);
    }
    point *= decay;
  }
}

void TransitionKernel::densities(std::span<const double> from, std::span<const double> to, std::span<double> out,
                                 std::uint32_t threads) const {
  if (from.size() != to.size() || from.size() != out.size())
    throw std::invalid_argument("densities needs as many start values, end values and results");
  if (threads < 1) throw std::invalid_argument("threads must be at least 1, not " + std::to_string(threads));
  // The transitions with a density, ordered by how far below its top cell
  // each one's window reaches, so that a group's windows nearly coincide.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    out[i] = 0;
    if (!(to[i] > 0) || !(to[i] < from[i] + growth_)) continue;
    checkStart(from[i]);
    order.emplace_back(targetCell(from[i], to[i]) - cellsBelow(from[i], width_), i);
  }
  std::sort(order.begin(), order.end());
  // Groups of lanes go to the threads in tasks of a fixed size; every
  // transition's density is the same in any group, so the result is the same
  // for every thread count.
  constexpr std::size_t kGroupsPerTask = 8;
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const std::size_t groups = (order.size() + kLanes - 1) / kLanes;
  const auto task = [&](std::size_t t) {
    thread_local Lanes lanes;
    const std::size_t end = std::min(groups, (t + 1) * kGroupsPerTask);
    for (std::size_t group = t * kGroupsPerTask; group < end; ++group) {
      const std::size_t start = group * kLanes;
      const std::size_t count = std::min<std::size_t>(kLanes, order.size() - start);
      if (!avx2) {
        for (std::size_t l = 0; l < count; ++l) {
          const std::size_t i = order[start + l].second;
          out[i] = density(from[i], to[i]);
        }
        continue;
      }
      if (count == 1) {
        const std::size_t i = order[start].second;
        out[i] = density(from[i], to[i]);
        continue;
      }
      // A group short of lanes repeats its last transition.
      for (int l = 0; l < kLanes; ++l) {
        const std::size_t i = order[start + std::min<std::size_t>(l, count - 1)].second;
        lanes.lane[l].from = from[i];
        lanes.lane[l].to = to[i];
        lanes.lane[l].cell = targetCell(from[i], to[i]);
      }
      evolveLanes(lanes);
      for (std::size_t l = 0; l < count; ++l) {
        Lanes::One& a = lanes.lane[l];
        out[order[start + l].second] = readOut(a.to, a.cell, a.lowest, a.top, a.topEdge, a.topFactor,
                                               [&](std::int64_t j) { return lanes.at(static_cast<int>(l), j); });
      }
    }
  };
  runTasks((groups + kGroupsPerTask - 1) / kGroupsPerTask, threads, task,
           threads > 1 ? std::function<void()>([] {}) : std::function<void()>());
}
