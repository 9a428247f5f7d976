#include "fit/inhibition_filter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit/inhibition_path.h"
#include "fit/parallel_tasks.h"
#include "fit/transition_kernel.h"

// The filter. The state after reaction n is the law of I_n given the times
// so far, carried as masses on M grid points o_n + k·h, k = 0 … M − 1, all
// with the same offset o_n ∈ [0, h). The times imply an increment
// Δ_n = a1·A − a0·(RT_n − t0 − A) of the inhibition (exact without noise),
// and the grid moves with it: o_n = o_n−1 + Δ_n modulo h, so that a grid
// point's path, I_n − I_n−1 = Δ_n, goes from grid point to grid point. The
// noise then spreads the law over whole grid steps only, with the weights
// of a Normal of SD a0·sigma sampled on the grid (normalised to 1, which
// is the sampling itself for a0·sigma above about h/2, and all weight on
// the grid point of the path below): without noise the filter takes each
// grid point along its own path, and a law that is a single point (the
// start y0, and every reaction after it while nothing is missing) stays
// one, so the filter reproduces the pair likelihood of logLikelihood. On a
// fixed grid the increments would be rounded to the grid, and the rounding
// would spread the law by about h²/12 per reaction, at every reaction.
//
// The transition densities. TransitionKernel's cells have width
// h = a1·A/steps on the lattice j·h; from a start on the lattice, j·h, the
// top cell is whole and ends at (j + steps)·h, where the point mass is. The
// table holds, for every lattice start j = 0 … M, the cells' masses and
// their levels g = mass / ∫x^θ over the cell (the kernel's density is
// g·x^θ with g smooth). The density from a grid point y = o + j·h is the
// linear interpolation between the lattice starts j·h and (j + 1)·h: at
// the same target x, each start's g read at x from three cells as
// TransitionKernel::density reads it (the cusp at a1·A and 0 are at the
// same x from every start); within two cells of the top of the support at
// the same increment u = x − y instead, because the support, u < a1·A,
// does not move with the start there while at the same x it would (a line
// through the two cells around the increment, the top cell's line extended
// to the edge). Because all grid points share one offset, the fractions of
// these interpolations are the same for every pair of a step. The part of
// a step with the noise is a band around the path; the prediction (a
// missing trial, or the contaminants' share, whose emission is the same
// for every increment) a product of the table's masses with the law's.
//
// The point mass from y lands at y + a1·A, which the new grid has only when
// Δ_n is a1·A modulo h (a missing trial, a restless reaction without
// noise); otherwise it is split between the two grid points around it,
// keeping its mean.

namespace {

// Sources with less than this share of the largest mass of a step are left
// out of the next one: their contribution is below the sum's rounding.
constexpr double kNegligible = 1e-18;
// The top of the range: the stationary law's quantile at 1 − this, or the
// path the times imply if it rises higher, and one reaction's growth.
constexpr double kRangeTail = 1e-5;
// The noise's weights reach this many SDs from the path.
constexpr double kNoiseReach = 8.5;

// A value as it was given, every digit of the double.
std::string text(double value) {
  std::ostringstream out;
  out << std::setprecision(17) << value;
  return out.str();
}

// The quantile of a Gamma of this shape and scale at the normal quantile z
// (Wilson–Hilferty: within a few per cent, enough for the top of a range).
double gammaQuantile(double shape, double scale, double z) {
  const double c = 1 / (9 * shape);
  const double t = 1 - c + z * std::sqrt(c);
  return shape * scale * t * t * t;
}

struct Table {
  double h = 0;
  double theta = 0;
  std::int64_t steps = 0;
  std::int64_t points = 0;  // M
  std::size_t stride = 0;   // a row holds k = −2 … M + 2
  std::vector<double> level;  // row j (start j·h, j = 0 … M), column k + 2: g of cell k, 0 above the top cell
  std::vector<double> top;    // row j: g extended by a line to the centre above the top cell
  std::vector<double> mass;   // as level, the cells' masses
  std::vector<double> cellPower;  // k^(θ+1), k = 0 … M + 2
  double at(std::int64_t j, std::int64_t k) const {
    return level[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(k + 2)];
  }
};

Table makeTable(const ModelParameters& p, std::int64_t steps, std::int64_t points, std::uint32_t threads) {
  Table t;
  t.steps = steps;
  t.points = points;
  t.h = p.a1 * p.A / static_cast<double>(steps);
  t.theta = p.c0 / p.a0;
  t.stride = static_cast<std::size_t>(points + 5);
  const std::int64_t rows = points + 1;
  t.level.assign(static_cast<std::size_t>(rows) * t.stride, 0.0);
  t.top.assign(static_cast<std::size_t>(rows), 0.0);
  t.mass.assign(t.level.size(), 0.0);
  t.cellPower.resize(static_cast<std::size_t>(points + 3));
  for (std::int64_t k = 0; k <= points + 2; ++k)
    t.cellPower[static_cast<std::size_t>(k)] = std::pow(static_cast<double>(k), t.theta + 1);
  const TransitionKernel kernel(p, static_cast<std::uint32_t>(steps), static_cast<double>(points) * t.h);
  // 1 / ∫x^θ over cell k, for the cells a row can hold.
  const std::int64_t widest = points + steps + 3;
  std::vector<double> inverse(static_cast<std::size_t>(widest));
  for (std::int64_t k = 0; k < widest; ++k) {
    const long double low = std::pow(static_cast<long double>(k) * t.h, t.theta + 1);
    const long double high = std::pow(static_cast<long double>(k + 1) * t.h, t.theta + 1);
    inverse[static_cast<std::size_t>(k)] = static_cast<double>((t.theta + 1) / (high - low));
  }
  const auto row = [&](std::size_t j) {
    const TransitionKernel::Cells cells = kernel.cells(static_cast<double>(j) * t.h);
    double* out = t.level.data() + j * t.stride;
    const std::int64_t count = static_cast<std::int64_t>(cells.masses.size());
    const auto g = [&](std::int64_t k) {
      return k < count ? cells.masses[static_cast<std::size_t>(k)] * inverse[static_cast<std::size_t>(k)] : 0.0;
    };
    double* masses = t.mass.data() + j * t.stride;
    for (std::int64_t k = 0; k <= std::min(count - 1, points + 2); ++k) {
      out[k + 2] = g(k);
      masses[k + 2] = cells.masses[static_cast<std::size_t>(k)];
    }
    out[0] = out[1] = out[2];
    const std::int64_t last = count - 1;
    t.top[j] = last >= 1 ? std::max(0.0, 2 * g(last) - g(last - 1)) : g(last);
  };
  runTasks(static_cast<std::size_t>(rows), threads, row, threads > 1 ? std::function<void()>([] {}) : std::function<void()>());
  return t;
}

struct Setup {
  double A, growth, a0, t0, sigma, spread, pc, low, high, pointMass, y0;
  std::int64_t band;           // the noise's weights reach this many grid steps
  std::vector<double> weight;  // at −band … band
};

struct Buffers {
  std::vector<double> mass, next, continuous, sum, power, weight;
};

// One series' log-likelihood.
long double filterSeries(const Table& t, const Setup& s, std::span<const double> times, Buffers& b) {
  const std::int64_t M = t.points, steps = t.steps;
  const double h = t.h, spread = s.spread;
  b.mass.assign(static_cast<std::size_t>(M), 0.0);
  b.next.resize(static_cast<std::size_t>(M));
  b.continuous.resize(static_cast<std::size_t>(M));
  b.sum.resize(static_cast<std::size_t>(M + 5));
  b.power.resize(static_cast<std::size_t>(M));
  double* const mass = b.mass.data();
  double* const next = b.next.data();
  double* const continuous = b.continuous.data();
  double* const sum = b.sum.data() + 2;  // sum[k], k = −2 … M + 2
  double* const power = b.power.data();   // x^θ at the targets

  std::int64_t start = static_cast<std::int64_t>(std::floor(s.y0 / h));
  double offset = s.y0 - static_cast<double>(start) * h;
  if (offset >= h) offset -= h, ++start;
  if (start >= M) return -std::numeric_limits<long double>::infinity();
  mass[start] = 1;
  std::int64_t lowest = start, highest = start;  // the sources worth a step

  std::size_t end = times.size();
  while (end > 0 && std::isnan(times[end - 1])) --end;
  long double total = 0;
  for (std::size_t n = 0; n < end; ++n) {
    const double time = times[n];
    // The emission: weights of the continuous part along the path with the
    // noise, of the prediction (contaminants, or nothing observed), of the
    // point mass.
    double along = 0, predicted = 0, point = 0, increment = 0;
    bool onLattice = false;  // Δ is a1·A (or 0) exactly
    if (std::isnan(time)) {
      predicted = 1;
      point = s.pointMass;
      onLattice = true;
    } else {
      // The contaminants' density, 0 outside their range.
      const double uniform = s.pc > 0 && time >= s.low && time <= s.high ? s.pc / (s.high - s.low) : 0.0;
      const double rt = time - s.t0;
      const double excess = rt - s.A;
      increment = s.growth - s.a0 * excess;
      if (s.sigma > 0) {
        const double z = excess / s.sigma;
        along = (1 - s.pc) * s.a0;
        predicted = uniform;
        point = s.pointMass * ((1 - s.pc) * std::exp(-z * z / 2) / (s.sigma * std::sqrt(2 * M_PI)) + uniform);
      } else if (std::fabs(excess) <= kAtMinimumTolerance * s.A) {
        point = s.pointMass * (1 - s.pc);
        increment = s.growth;
        onLattice = true;
      } else {
        along = excess > 0 ? (1 - s.pc) * s.a0 : 0.0;
        predicted = uniform;
        point = s.pointMass * uniform;
      }
    }
    // The new offset and the grid steps c of the path: target j + c is the
    // path from source j.
    std::int64_t shift = 0;
    double moved = offset;
    if (onLattice) {
      shift = std::isnan(time) ? 0 : steps;
    } else {
      const double reach = offset + increment;
      shift = static_cast<std::int64_t>(std::floor(reach / h));
      moved = reach - static_cast<double>(shift) * h;
      if (moved < 0) moved += h, --shift;
      if (moved >= h) moved -= h, ++shift;
    }
    // Interpolation between the lattice starts j·h and (j + 1)·h of source
    // j, weights 1 − f and f: at the same target x (whose cell is i, `at`
    // cells from its centre), except near the top of the support, where at
    // the same increment x − y (reading the start's cell k = i + cellShift,
    // tau from its centre).
    const double f = offset / h;
    const double at = moved / h - 0.5;
    const double position = (moved - offset) / h - 0.5;
    const std::int64_t cellShift = static_cast<std::int64_t>(std::floor(position));
    const double tau = position - static_cast<double>(cellShift);
    // Target i = j + d is read at the same x while d ≤ sameX, where the
    // increment is at least two cells below a1·A.
    const std::int64_t sameX = static_cast<std::int64_t>(std::floor(static_cast<double>(steps - 2) - (moved - offset) / h));
    // The level at `at` from three cells' levels, as TransitionKernel::density
    // reads it: the quadratic whose cell averages they are; in the first cell
    // above the cusp a fall as (x − a1·A)^θ from the value below it; a line
    // in the first cell and in the last below the cusp.
    const double quadratic[3] = {-1.0 / 24 - at / 2 + at * at / 2, 13.0 / 12 - at * at, -1.0 / 24 + at / 2 + at * at / 2};
    const double fall = (t.theta + 1) * std::pow(at + 0.5, t.theta);
    const double cusp[3] = {-0.5 * (1 - fall), 1.5 * (1 - fall), fall};
    const double first[3] = {1 - at, at, 0};
    const double belowCusp[3] = {-at, 1 + at, 0};
    const auto stencil = [&](std::int64_t i, std::int64_t& base) -> const double* {
      if (i == 0) return base = 0, first;
      if (i == steps - 1) return base = i - 1, belowCusp;
      if (i == steps) return base = i - 2, cusp;
      return base = i - 1, quadratic;
    };
    for (std::int64_t i = 0; i < M; ++i) {
      continuous[i] = 0;
      power[i] = std::pow(moved + static_cast<double>(i) * h, t.theta);
    }
    const auto atX = [&](std::int64_t j, std::int64_t i) {
      std::int64_t base = 0;
      const double* w = stencil(i, base);
      double value = 0;
      for (int d = 0; d < 3; ++d) value += w[d] * ((1 - f) * t.at(j, base + d) + f * t.at(j + 1, base + d));
      return value;
    };
    // The level at increment cell `rel` = k − j above the lattice start; in
    // the top cell, times `edge`, the share of the noise's weight of the grid
    // point's step of width h that falls within the support.
    const auto atIncrement = [&](std::int64_t j, std::int64_t k, std::int64_t rel, double edge) {
      if (rel > steps - 1) return 0.0;
      if (rel == steps - 1) {
        // At the grid point or, beyond the edge, at the edge.
        const double inside = std::min(tau, 0.5);
        return edge *
               ((1 - f) * ((1 - inside) * t.at(j, k) + inside * t.top[static_cast<std::size_t>(j)]) +
                f * ((1 - inside) * t.at(j + 1, k + 1) + inside * t.top[static_cast<std::size_t>(j + 1)]));
      }
      return (1 - f) * ((1 - tau) * t.at(j, k) + tau * t.at(j, k + 1)) +
             f * ((1 - tau) * t.at(j + 1, k + 1) + tau * t.at(j + 1, k + 2));
    };
    if (along > 0) {
      // The weights of the band's offsets m = −band … band, and the share
      // of the noise's weight within the support for the grid point in the
      // top cell: the support ends (1/2 − tau)·h above it, the path lies m
      // steps below it. The midpoint rule's weight would count the grid
      // point's whole step or none of it, an error of the order of h where
      // the noise is wider than a step; this weight is the point's own (1 or
      // 0) without noise, 1 − tau with much noise.
      const std::int64_t band = s.band;
      b.weight.resize(static_cast<std::size_t>(2 * band + 1));
      double* const weight = b.weight.data() + band;  // weight[m]
      for (std::int64_t m = -band; m <= band; ++m) {
        weight[m] = along * s.weight[static_cast<std::size_t>(m + band)];
        const std::int64_t d = shift + m, rel = d + cellShift;
        if (d > sameX && rel == steps - 1) {
          const double top = (0.5 - tau) * h, md = static_cast<double>(m) * h;
          double edge = top > 0 ? 1.0 : 0.0;
          if (spread > 0) {
            const auto phi = [&](double x) { return 0.5 * std::erfc(-(x + md) / (spread * std::sqrt(2.0))); };
            const double whole = phi(h / 2) - phi(-h / 2);
            if (whole > 0) edge = (phi(std::min(top, h / 2)) - phi(-h / 2)) / whole;
          }
          weight[m] *= edge;
        }
      }
      // Targets j + shift + m at the same x while m ≤ lastX, at the same
      // increment above, up to the top cell.
      const std::int64_t lastX = std::min(band, sameX - shift);
      const std::int64_t lastIncrement = std::min(band, steps - 1 - cellShift - shift);
      const double q0 = quadratic[0], q1 = quadratic[1], q2 = quadratic[2];
      for (std::int64_t j = lowest; j <= highest; ++j) {
        if (mass[j] == 0) continue;
        const double* row = t.level.data() + static_cast<std::size_t>(j) * t.stride + 2;
        const double* up = row + t.stride;  // row j + 1
        const std::int64_t centre = j + shift;
        const std::int64_t low = std::max(-band, -centre), high = std::min(lastX, M - 1 - centre);
        // The quadratic for every target, then the cells that read
        // otherwise put right.
        for (std::int64_t m = low; m <= high; ++m) {
          const std::int64_t i = centre + m;
          const double value = (1 - f) * (q0 * row[i - 1] + q1 * row[i] + q2 * row[i + 1]) +
                               f * (q0 * up[i - 1] + q1 * up[i] + q2 * up[i + 1]);
          continuous[i] += mass[j] * weight[m] * value;
        }
        for (const std::int64_t i : {std::int64_t{0}, steps - 1, steps}) {
          const std::int64_t m = i - centre;
          if (m < low || m > high) continue;
          const double value = (1 - f) * (q0 * row[i - 1] + q1 * row[i] + q2 * row[i + 1]) +
                               f * (q0 * up[i - 1] + q1 * up[i] + q2 * up[i + 1]);
          continuous[i] += mass[j] * weight[m] * (atX(j, i) - value);
        }
        for (std::int64_t m = std::max(high + 1, low); m <= std::min(lastIncrement, M - 1 - centre); ++m) {
          if (m <= lastX) continue;
          const std::int64_t i = centre + m;
          continuous[i] += mass[j] * weight[m] * atIncrement(j, i + cellShift, shift + m + cellShift, 1.0);
        }
      }
    }
    for (std::int64_t i = 0; i < M; ++i) next[i] = std::max(0.0, continuous[i]) * power[i];
    if (predicted > 0) {
      // The prediction by masses, not densities, so that it keeps the mass
      // exactly: the cells' masses from the two lattice starts at the same
      // x, each cell split between the grid points whose steps of width h
      // it overlaps, in proportion to ∫x^θ over the parts. (Read as
      // densities at the grid points, the cusp and x^θ near 0 would make a
      // missing trial lose or gain about h^(1 + θ) of the mass.)
      // Lattice start j takes 1 − f of source j and f of source j − 1.
      std::fill(b.sum.begin(), b.sum.end(), 0.0);
      for (std::int64_t j = lowest; j <= highest + 1; ++j) {
        const double weight = (j <= highest ? mass[j] * (1 - f) : 0.0) + (j > lowest ? mass[j - 1] * f : 0.0);
        if (weight == 0) continue;
        const double* row = t.mass.data() + static_cast<std::size_t>(j) * t.stride + 2;
        const std::int64_t last = std::min(M + 1, j + steps - 1);
        for (std::int64_t k = 0; k <= last; ++k) sum[k] += weight * row[k];
      }
      // Cell k's part below (k + split)·h goes to grid point k − 1 when the
      // grid points lie in the upper halves of the cells, else to k.
      const double split = at >= 0 ? at : 1 + at;
      const std::int64_t lower = at >= 0 ? -1 : 0;
      for (std::int64_t k = 0; k <= M + 1; ++k) {
        if (sum[k] == 0) continue;
        const double edge = std::pow(static_cast<double>(k) + split, t.theta + 1);
        const double share = (edge - t.cellPower[static_cast<std::size_t>(k)]) /
                             (t.cellPower[static_cast<std::size_t>(k + 1)] - t.cellPower[static_cast<std::size_t>(k)]);
        const std::int64_t below = std::max<std::int64_t>(0, k + lower);
        if (below < M) next[below] += predicted * sum[k] * share;
        if (below + 1 < M) next[k + lower + 1] += predicted * sum[k] * (1 - share);
      }
    }
    if (point > 0) {
      const double landing = static_cast<double>(steps) + (offset - moved) / h;
      const std::int64_t below = static_cast<std::int64_t>(std::floor(landing));
      const double upper = landing - static_cast<double>(below);
      for (std::int64_t j = lowest; j <= highest; ++j) {
        const std::int64_t i = j + below;
        if (i >= 0 && i < M) next[i] += point * mass[j] * (1 - upper);
        if (upper > 0 && i + 1 >= 0 && i + 1 < M) next[i + 1] += point * mass[j] * upper;
      }
    }
    long double norm = 0;
    double largest = 0;
    for (std::int64_t i = 0; i < M; ++i) {
      norm += next[i];
      largest = std::max(largest, next[i]);
    }
    if (!(norm > 0) || !std::isfinite(static_cast<double>(norm))) return -std::numeric_limits<long double>::infinity();
    total += std::log(norm);
    const double scale = static_cast<double>(1 / norm), cut = largest * kNegligible;
    lowest = M;
    highest = -1;
    for (std::int64_t i = 0; i < M; ++i) {
      mass[i] = next[i] > cut ? next[i] * scale : 0.0;
      if (mass[i] > 0) lowest = std::min(lowest, i), highest = i;
    }
    offset = moved;
  }
  return total;
}

}  // namespace

double filteredLogLikelihood(const ObservedSeries& data, const ModelParameters& parameters,
                             const Observation& observation, double low, double high, const FilterOptions& options) {
  if (options.steps < 1) throw std::invalid_argument("steps must be at least 1, not " + std::to_string(options.steps));
  if (options.threads < 1)
    throw std::invalid_argument("threads must be at least 1, not " + std::to_string(options.threads));
  if (observation.pc > 0 && !(high > low))
    throw std::invalid_argument("the contaminants' range must be wider than 0: the observed times run from " +
                                text(low) + " to " + text(high));
  const ModelParameters& p = parameters;
  const double growth = p.a1 * p.A;
  const double theta = p.c0 / p.a0;

  // The range: the stationary law's high quantile, the start, and the path
  // the times imply (a missing trial taken as no change), with room for one
  // more reaction's growth.
  double top = std::max(gammaQuantile(theta + 1, p.a1 / p.c1, -normalQuantile(kRangeTail)), p.y0);
  for (const std::vector<double>& series : data) {
    long double level = p.y0;
    for (const double time : series) {
      if (std::isnan(time)) continue;
      level += growth - static_cast<long double>(p.a0) * (time - observation.t0 - p.A);
      top = std::max(top, static_cast<double>(level));
    }
  }
  top += growth;
  const std::int64_t steps = options.steps;
  const double h = growth / static_cast<double>(steps);
  const std::int64_t points =
      static_cast<std::int64_t>(std::min(std::ceil(top / h) + 1, static_cast<double>(kFilterMostPoints)));

  const Table table = makeTable(p, steps, points, options.threads);
  Setup s{};
  s.A = p.A;
  s.growth = growth;
  s.a0 = p.a0;
  s.t0 = observation.t0;
  s.sigma = observation.sigma;
  s.spread = p.a0 * observation.sigma;
  s.pc = observation.pc;
  s.low = low;
  s.high = high;
  s.pointMass = std::exp(-p.c1 * p.A);
  s.y0 = p.y0;
  const double spread = p.a0 * observation.sigma;  // the noise's SD in the inhibition
  s.band = spread > 0 ? std::min<std::int64_t>(points, static_cast<std::int64_t>(std::ceil(kNoiseReach * spread / h))) : 0;
  s.weight.resize(static_cast<std::size_t>(2 * s.band + 1));
  long double norm = 0;
  for (std::int64_t m = -s.band; m <= s.band; ++m) {
    const double z = spread > 0 ? static_cast<double>(m) * h / spread : 0.0;
    s.weight[static_cast<std::size_t>(m + s.band)] = std::exp(-z * z / 2);
    norm += s.weight[static_cast<std::size_t>(m + s.band)];
  }
  for (double& w : s.weight) w = static_cast<double>(w / norm);

  std::vector<long double> sums(data.size(), 0.0L);
  const auto task = [&](std::size_t i) {
    Buffers buffers;
    sums[i] = filterSeries(table, s, data[i], buffers);
  };
  runTasks(data.size(), options.threads, task,
           options.threads > 1 ? std::function<void()>([] {}) : std::function<void()>());
  long double total = 0;
  for (const long double sum : sums) total += sum;
  return static_cast<double>(total);
}
