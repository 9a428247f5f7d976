#include "fit/transition_kernel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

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
// transport is exact, an index shift. The edges are fixed in x: e_0 = 0 and
// e_j = δ + (j − 1)·h, with δ ∈ (0, h] chosen so that the start value is an
// edge; the no-collapse path (the point mass, exp(−c1·τ) at time τ) then
// sits on an edge at every step, and the continuous part lies below it.
//
// One step applies exp(σ·(G − 1)), σ = c1·A/steps, as
//   e^−σ · (shift + σ·Ḡ + σ²/2 · Ĝ·Ḡ + c3 · Ĝ·Ĝ·Ḡ),   c3 = e^σ − 1 − σ − σ²/2,
// where Ḡ is one collapse during the step and Ĝ one collapse at its end;
// c3 lumps the terms of third order and above so that the mass is exact.
// A single collapse at the fraction s of the step takes a source at x (the
// start of the step) to (x + s·h)·V and then grows by (1 − s)·h: averaged
// over s (uniform, given one collapse) the target weight of the end edges
// becomes
//   W(e) = (e^(θ+1) − max(e − h, 0)^(θ+1)) / ((θ + 1)·h),
// and the source factor 1/(x + s·h)^θ is taken at its average over the step.
// Without this average (all collapses at the step's middle, or at its end)
// the cells nearest 0 carry a half-cell error.
//
// Near 0 the density behaves as x^θ (the stationary law is a Gamma of shape
// θ + 1), so within a cell mass is taken as distributed like x^θ: the
// source factor of a cell is E[X^−θ] = h / ∫x^θ, and a density is read out
// as g·x^θ with g = mass / ∫x^θ interpolated linearly between cell centres.
//
// Every operator keeps the mass, so the continuous part holds
// 1 − exp(−c1·A) up to rounding. Below the window that can still reach the
// target (x ≥ to − a1·(A − τ)) no cell is evolved: mass only moves down
// there, and only collapses move it down.

struct TransitionKernel::Grid {
  double delta = 0;         // the bottom cell's width
  std::int64_t start = 0;   // the index of the edge at `from`
  std::int64_t first = 0;   // the lowest index stored
  std::int64_t top = 0;     // the edge at from + a1·A
  std::int64_t lowest = 0;  // the lowest cell evolved exactly to the end
  // Per index j − first (edges e_j or cells [e_j, e_j+1]):
  std::vector<double> edge, power, nextPower;  // e_j, e_j^θ, e_j^(θ+1)
  std::vector<double> hatFactor;               // 1/avg over cell j of x^θ
  std::vector<double> hatWeight, hatSelf;      // Ĝ: e_j+1^θ − e_j^θ; 1 − e_j^θ·hatFactor_j
  std::vector<double> cumulative;              // W(e_j)
  std::vector<double> weight;                  // Ḡ: W(e_j+1) − W(e_j)
  std::vector<double> factor, self;            // Ḡ: source factor of start cell j; 1 − W(e_j+1)·factor_j
  std::vector<double> mass;                    // of cell j
};

namespace {

// e^σ − 1 − σ − σ²/2 without the cancellation of the direct formula.
double thirdOrderTail(double sigma) {
  if (sigma > 0.5) return std::expm1(sigma) - sigma - sigma * sigma / 2;
  double term = sigma * sigma * sigma / 6, sum = 0;
  for (int n = 4; term > 1e-18 * sum || sum == 0; ++n) {
    sum += term;
    term *= sigma / n;
  }
  return sum;
}

// from = e_start = δ + (start − 1)·h with δ ∈ (0, h]. A δ below a millionth
// of h is folded into the cell above (the start value moves by less than
// that), so that no cell is too thin to hold its own mass.
void placeStart(double from, double h, std::int64_t& start, double& delta) {
  if (from <= 0) {
    start = 0;
    delta = h;
    return;
  }
  start = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(from / h)));
  delta = from - static_cast<double>(start - 1) * h;
  if (delta > h) {
    ++start;
    delta -= h;
  }
  if (delta < 1e-6 * h) {
    if (start == 1) {
      delta = std::max(delta, 1e-6 * h);
    } else {
      --start;
      delta += h;
    }
  }
}

// The cell [e_j, e_j+1] that holds x > 0.
std::int64_t cellOf(double x, double h, double delta) {
  return x < delta ? 0 : static_cast<std::int64_t>(std::floor((x - delta) / h)) + 1;
}

}  // namespace

TransitionKernel::TransitionKernel(const ModelParameters& parameters, std::uint32_t steps) : steps_(steps) {
  if (steps < 1) throw std::invalid_argument("steps must be at least 1, not " + std::to_string(steps));
  theta_ = parameters.c0 / parameters.a0;
  growth_ = parameters.a1 * parameters.A;
  width_ = growth_ / steps;
  sigma_ = parameters.c1 * parameters.A / steps;
  pointMass_ = std::exp(-parameters.c1 * parameters.A);
}

void TransitionKernel::evolve(double from, std::int64_t lowestCell, Grid& g) const {
  const double h = width_;
  const double theta = theta_;
  const std::int64_t n = steps_;
  placeStart(from, h, g.start, g.delta);
  g.top = g.start + n;
  g.lowest = std::clamp<std::int64_t>(lowestCell, 0, g.top - 1);
  g.first = std::max<std::int64_t>(0, g.lowest - n - 1);
  const std::size_t size = static_cast<std::size_t>(g.top + 2 - g.first);
  for (auto* v : {&g.edge, &g.power, &g.nextPower, &g.hatFactor, &g.hatWeight, &g.hatSelf, &g.cumulative, &g.weight,
                  &g.factor, &g.self, &g.mass})
    v->assign(size, 0.0);

  const auto at = [&](std::int64_t j) { return static_cast<std::size_t>(j - g.first); };
  for (std::int64_t j = g.first; j <= g.top + 1; ++j) {
    const double e = j == 0 ? 0.0 : g.delta + static_cast<double>(j - 1) * h;
    g.edge[at(j)] = e;
    g.power[at(j)] = std::pow(e, theta);
    g.nextPower[at(j)] = g.power[at(j)] * e;
  }
  const double scale = (theta + 1) * h;
  for (std::int64_t j = g.first; j <= g.top; ++j) {
    const std::size_t i = at(j);
    const double integral = g.nextPower[i + 1] - g.nextPower[i];  // (θ + 1)·∫ x^θ over the cell
    g.hatFactor[i] = (theta + 1) * (g.edge[i + 1] - g.edge[i]) / integral;
    g.hatWeight[i] = g.power[i + 1] - g.power[i];
    g.hatSelf[i] = j == 0 ? 1.0 : 1 - g.power[i] * g.hatFactor[i];
  }
  // W(e_j): (e_j^(θ+1) − e_j−1^(θ+1)) / ((θ + 1)·h) = 1/hatFactor_j−1 above the bottom cell.
  for (std::int64_t j = g.first; j <= g.top; ++j) {
    const std::size_t i = at(j);
    if (j == 0)
      g.cumulative[i] = 0;
    else if (j == 1)
      g.cumulative[i] = g.nextPower[i] / scale;
    else if (j > g.first)
      g.cumulative[i] = 1 / g.hatFactor[i - 1];
    else
      g.cumulative[i] = (g.nextPower[i] - std::pow(g.delta + static_cast<double>(j - 2) * h, theta + 1)) / scale;
  }
  for (std::int64_t j = g.first; j <= g.top; ++j) {
    const std::size_t i = at(j);
    g.weight[i] = g.cumulative[i + 1] - g.cumulative[i];
    if (j == 0) {
      // The bottom cell at the middle of the step: its own factor, as the
      // average of its neighbours' would overstate it for a thin cell.
      const double middle = g.delta / 2;
      g.factor[i] = scale / (std::pow(middle + h, theta + 1) - std::pow(middle, theta + 1));
    } else {
      g.factor[i] = (g.hatFactor[i] + g.hatFactor[i + 1]) / 2;
    }
    g.self[i] = std::max(0.0, 1 - g.cumulative[i + 1] * g.factor[i]);
  }

  const double decay = std::exp(-sigma_);
  const double one = sigma_, two = sigma_ * sigma_ / 2, three = thirdOrderTail(sigma_);
  double point = 1;
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t high = g.start + k;  // the new top cell: [e_high, e_high+1]
    const std::int64_t low = std::max<std::int64_t>(g.first, g.lowest - (n - k - 1));
    const double pointFactor = g.hatFactor[at(high)];
    const double below = high - 1 >= g.first ? g.mass[at(high - 1)] : 0.0;
    double u = (high >= 1 ? g.self[at(high - 1)] * below + (1 - g.cumulative[at(high)] * pointFactor) * point : point);
    double v = g.hatSelf[at(high)] * u;
    double w = g.hatSelf[at(high)] * v;
    g.mass[at(high)] = decay * (below + one * u + two * v + three * w);
    double sumU = g.hatFactor[at(high)] * u, sumV = g.hatFactor[at(high)] * v;
    double sumM = pointFactor * point;
    for (std::int64_t j = high - 1; j >= low; --j) {
      const std::size_t i = at(j);
      sumM += g.factor[i] * g.mass[i];
      const double shifted = j - 1 >= g.first ? g.mass[i - 1] : 0.0;
      u = g.weight[i] * sumM + (j >= 1 ? g.self[i - 1] * shifted : 0.0);
      v = g.hatWeight[i] * sumU + g.hatSelf[i] * u;
      w = g.hatWeight[i] * sumV + g.hatSelf[i] * v;
      sumU += g.hatFactor[i] * u;
      sumV += g.hatFactor[i] * v;
      g.mass[i] = decay * (shifted + one * u + two * v + three * w);
    }
    point *= decay;
  }
}

TransitionKernel::Cells TransitionKernel::cells(double from) const {
  if (!(from >= 0) || !std::isfinite(from))
    throw std::invalid_argument("the start inhibition must be a finite number ≥ 0, not " + std::to_string(from));
  Grid g;
  evolve(from, 0, g);
  Cells result;
  result.edges.assign(g.edge.begin(), g.edge.begin() + (g.top + 1 - g.first));
  result.masses.assign(g.mass.begin(), g.mass.begin() + (g.top - g.first));
  result.pointMass = pointMass_;
  return result;
}

double TransitionKernel::density(double from, double to) const {
  if (!(to > 0) || !(to < from + growth_)) return 0;
  thread_local Grid g;
  std::int64_t start;
  double delta;
  placeStart(from, width_, start, delta);
  const std::int64_t cell = std::min(cellOf(to, width_, delta), start + steps_ - 1);
  evolve(from, cell - 1, g);
  const auto at = [&](std::int64_t j) { return static_cast<std::size_t>(j - g.first); };
  const std::int64_t lowest = std::max<std::int64_t>(g.lowest, 0);
  const auto level = [&](std::int64_t j) {
    const std::size_t i = at(j);
    return g.mass[i] * g.hatFactor[i] / (g.edge[i + 1] - g.edge[i]);
  };
  const auto centre = [&](std::int64_t j) { return (g.edge[at(j)] + g.edge[at(j) + 1]) / 2; };
  std::int64_t other = to >= centre(cell) ? cell + 1 : cell - 1;
  if (other >= g.top) other = cell - 1;
  if (other < lowest) other = cell + 1;
  double value = level(cell);
  if (other >= lowest && other < g.top) {
    const double slope = (level(other) - value) / (centre(other) - centre(cell));
    const double interpolated = value + slope * (to - centre(cell));
    if (interpolated > 0) value = interpolated;
  }
  return value * std::pow(to, theta_);
}
