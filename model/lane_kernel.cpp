// The reactions of QuietReactions::run for kWidth series at once, one per
// lane. Compiled once per instruction set (RTSIM_LANE_NAMESPACE,
// RTSIM_LANE_WIDTH): everything here stays in that namespace and calls
// nothing inline from outside it (a test reads the objects' symbols).
#include "model/lane_arithmetic.h"
#include "model/lane_kernel.h"

namespace RTSIM_LANE_NAMESPACE {

namespace {

using Words = std::uint64_t __attribute__((vector_size(8 * kWidth)));

Doubles splat(double x) {
  Doubles v;
  for (int i = 0; i < kWidth; ++i) v[i] = x;
  return v;
}

// Bit i set where lane i is: the sign bits, in one instruction.
unsigned bitsOf(Mask m) {
#if RTSIM_LANE_WIDTH == 8
  using LongLongs = long long __attribute__((vector_size(64)));
  return __builtin_ia32_cvtq2mask512(__builtin_bit_cast(LongLongs, m));
#else
  return static_cast<unsigned>(__builtin_ia32_movmskpd256(__builtin_bit_cast(Doubles, m)));
#endif
}

bool any(Mask m) { return bitsOf(m) != 0; }

// The lowest lane of `bits`, taken out of them.
int takeLowest(unsigned& bits) {
  const int lane = __builtin_ctz(bits);
  bits &= bits - 1;
  return lane;
}

// Lane by lane: a where the mask is set, b elsewhere.
template <class Vector>
Vector select(Mask m, Vector a, Vector b) {
  return m ? a : b;
}

Words rotl(Words x, int k) { return (x << k) | (x >> (64 - k)); }

// The seeding and the draws of Xoshiro256Uniform, one generator per lane.
struct Generators {
  Words s[4];

  void seed(int lane, std::uint64_t seed) {
    for (Words& word : s) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word[lane] = z ^ (z >> 31);
    }
  }

  // The next draw of the lanes in `take`, whose generators step on; the
  // others' values are unspecified and their generators stay.
  Doubles next(Mask take) {
    const Words bits = rotl(s[1] * 5, 7) * 9;
    const Words t = s[1] << 17;
    Words n[4];
    n[2] = s[2] ^ s[0];
    n[3] = s[3] ^ s[1];
    n[1] = s[1] ^ n[2];
    n[0] = s[0] ^ n[3];
    n[2] ^= t;
    n[3] = rotl(n[3], 45);
    for (int i = 0; i < 4; ++i) s[i] = select(take, n[i], s[i]);
    // The 53 bits as a double, exactly, in two halves each below 2^52 (added
    // to 2^52 and taken off again), then the centre of the cell as the
    // scalar path rounds it.
    const Words high = bits >> 12;
    const Words low = (bits >> 11) & 1;
    const Words exponent52 = splatWords(0x4330000000000000ULL);
    const Doubles two52 = splat(0x1p52);
    const Doubles value = (__builtin_bit_cast(Doubles, high | exponent52) - two52) * 2 +
                          (__builtin_bit_cast(Doubles, low | exponent52) - two52);
    return (value + 0.5) * 0x1.0p-53;
  }

  static Words splatWords(std::uint64_t x) {
    Words v;
    for (int i = 0; i < kWidth; ++i) v[i] = x;
    return v;
  }
};

// A lane's series, kept apart from the vectors: where its reaction times go,
// and the snapshot of the series at the start of the reaction in progress.
struct LaneSlot {
  double* time;  // of the reaction in progress
  double* end;   // of the series' times
  LaneSeries start;
};

class Engine {
 public:
  explicit Engine(LaneRun& run)
      : run_(run),
        p_(*run.parameters),
        terms_(p_),
        A_(splat(p_.A)),
        a1_(splat(p_.a1)),
        a0_(splat(p_.a0)),
        y0_(splat(p_.y0)),
        zero_(splat(0)) {}

  bool simulate() {
    run_.reactions = 0;
    run_.redone = 0;
    run_.draws = 0;
    run_.scalarDraws = 0;
    run_.scalarOperations = 0;
    forcedState_ = 0x243F6A8885A308D3ULL;
    Mask begin = {};
    for (int lane = 0; lane < kWidth; ++lane)
      if (takeJob(lane)) begin[lane] = -1;
    for (;;) {
      while (any(begin)) {
        const Mask done = beginReactions(begin);
        Mask redone = {};
        if (!resolve(begin, redone)) return false;
        begin = finish(done | redone);
      }
      if (!any(active_)) return true;
      pass();
      Mask redone = {};
      if (!resolve(active_, redone)) return false;
      begin = finish(((asom_ >= A_) & active_) | redone);
    }
  }

 private:
  // Gives the lane the next job with reactions; false when none is left.
  bool takeJob(int lane) {
    while (nextJob_ < run_.jobCount) {
      const LaneJob& job = run_.jobs[nextJob_++];
      if (job.count == 0) continue;
      slots_[lane].time = job.times;
      slots_[lane].end = job.times + job.count;
      slots_[lane].start.reactionNumber = 0;
      random_.seed(lane, job.seed);
      carried_[lane] = 0;
      leftover_[lane] = 0;
      active_[lane] = -1;
      return true;
    }
    active_[lane] = 0;
    return false;
  }

  // Starts the reactions of the lanes in `lanes`: the start from y0 for a
  // series' first, otherwise the carried state and the leftover work, which
  // may complete the reaction on its own. Returns the lanes so completed.
  Mask beginReactions(Mask lanes) {
    Mask first = {};
    for (unsigned bits = bitsOf(lanes); bits != 0;) {
      const int lane = takeLowest(bits);
      LaneSeries& start = slots_[lane].start;
      if (++start.reactionNumber == 1) first[lane] = -1;
      start.carriedInhibition = carried_[lane];
      start.leftoverWork = leftover_[lane];
      for (int i = 0; i < 4; ++i) start.random[i] = random_.s[i][lane];
    }
    const Mask later = lanes & ~first;
    // The leftover was produced with this a1: its rescale is by exactly 1.
    Doubles value = multiplyAdd(a1_, leftover_, carried_, later);
    const Mask done = (leftover_ >= A_) & later;
    Doubles cutLeftover = {}, completion = {};
    if (any(done)) {
      cutLeftover = subtract(leftover_, A_, done);
      completion = multiplyAdd(a1_, A_, carried_, done);
    }

    x_ = select(first, zero_, select(done, A_, select(later, leftover_, x_)));
    asom_ = select(first, zero_, select(later, leftover_, asom_));
    value = select(done, completion, value);
    carried_ = select(done, completion, carried_);
    leftover_ = select(done, cutLeftover, leftover_);
    inhibition_ = select(first, y0_, select(later, value, inhibition_));
    restNext_ = select(later & ~done, ~Mask{}, select(lanes, Mask{}, restNext_));
    const Words lines = __builtin_bit_cast(Words, first) & 1;  // 1 line, or 2
    lines_ = select(lanes, 2 - lines, lines_);
    return done;
  }

  // One pass of the steps: a work step for the lanes whose next step is one,
  // then a rest step for every lane. A later reaction's steps open with a
  // rest: its lane waits through the work step of its first pass.
  void pass() {
    const Mask work = active_ & ~restNext_;
    // Both draws first, and the rest term as far as its draw takes it, the
    // two logarithms side by side: the long chains of the terms then run
    // beside each other and the work step instead of one after another
    // (the processor's window holds too few instructions to overlap them
    // as far apart as the steps have them).
    const Doubles workDraw = random_.next(work);
    const Doubles restDraw = random_.next(active_);
    const kernels::Pair workLog = kernels::logBelowOne(workDraw);
    const kernels::Pair restLog = terms_.restTakesLog() ? kernels::logBelowOne(restDraw) : kernels::Pair{};
    const LaneTerms::RestDraw rest = terms_.restDraw(restDraw, restLog);
    if (any(work)) workStep(work, workDraw, workLog);
    restStep(active_, rest);
    lines_ += (__builtin_bit_cast(Words, work) & 1) + (__builtin_bit_cast(Words, active_) & 1);
    restNext_ = Mask{};
  }

  void workStep(Mask lanes, Doubles u, const kernels::Pair& log) {
    Doubles work = terms_.workOf(u, log, take(lanes));
    checkTerms(work, lanes, LaneOperation::Work, u);
    const Doubles inhibition = multiplyAdd(a1_, work, inhibition_, lanes);
    const Doubles asom = add(asom_, work, lanes);
    // The step is cut where the accumulated work equals A; inhibition and
    // asom keep their untruncated values.
    const Mask cut = (asom >= A_) & lanes;
    if (any(cut)) {
      const Doubles excess = subtract(asom, A_, cut);
      Doubles end = subtractProduct(inhibition, excess, a1_, cut);
      end = select(end < zero_, zero_, end);
      const Doubles cutWork = subtract(work, excess, cut);
      work = select(cut, cutWork, work);
      carried_ = select(cut, end, carried_);
      leftover_ = select(cut, excess, leftover_);
    }
    const Doubles x = add(x_, work, lanes);
    inhibition_ = select(lanes, inhibition, inhibition_);
    asom_ = select(lanes, asom, asom_);
    x_ = select(lanes, x, x_);
  }

  void restStep(Mask lanes, const LaneTerms::RestDraw& draw) {
    Doubles rest = terms_.restOf(draw, inhibition_, take(lanes));
    checkTerms(rest, lanes, LaneOperation::Rest, draw.u, inhibition_);
    Doubles inhibition = subtractProduct(inhibition_, a0_, rest, lanes);
    inhibition = select(inhibition < zero_, zero_, inhibition);
    Doubles x = add(x_, rest, lanes);
    // The rest after the completing work step is taken, but not in the time.
    const Mask completed = (asom_ >= A_) & lanes;
    if (any(completed)) x = select(completed, subtract(x, rest, completed), x);
    inhibition_ = select(lanes, inhibition, inhibition_);
    x_ = select(lanes, x, x_);
  }

  // The arithmetic of lane_arithmetic.h on the lanes of `lanes`, those it
  // leaves in doubt taken from the scalar path.
  Doubles add(Doubles a, Doubles b, Mask lanes) {
    Doubles r = RTSIM_LANE_NAMESPACE::add(a, b, take(lanes));
    check(r, lanes, LaneOperation::Add, a, b);
    return r;
  }
  Doubles subtract(Doubles a, Doubles b, Mask lanes) {
    Doubles r = RTSIM_LANE_NAMESPACE::subtract(a, b, take(lanes));
    check(r, lanes, LaneOperation::Subtract, a, b);
    return r;
  }
  Doubles multiplyAdd(Doubles a, Doubles b, Doubles c, Mask lanes) {
    Doubles r = RTSIM_LANE_NAMESPACE::multiplyAdd(a, b, c, take(lanes));
    check(r, lanes, LaneOperation::MultiplyAdd, a, b, c);
    return r;
  }
  Doubles subtractProduct(Doubles c, Doubles a, Doubles b, Mask lanes) {
    Doubles r = RTSIM_LANE_NAMESPACE::subtractProduct(c, a, b, take(lanes));
    check(r, lanes, LaneOperation::SubtractProduct, c, a, b);
    return r;
  }

  // A fresh doubt mask for an operation on `lanes`.
  Mask& take(Mask lanes) {
    doubt_ = Mask{};
    if (run_.forcedDoubt != 0)
      for (unsigned bits = bitsOf(lanes); bits != 0;) {
        const int lane = takeLowest(bits);
        if (forced()) doubt_[lane] = -1;
      }
    return doubt_;
  }

  // Counts the draws of a step term, then checks it.
  void checkTerms(Doubles& r, Mask lanes, LaneOperation operation, Doubles x, Doubles y = Doubles{}) {
    run_.draws += static_cast<std::uint64_t>(__builtin_popcount(bitsOf(lanes)));
    const std::uint64_t before = run_.scalarOperations;
    check(r, lanes, operation, x, y);
    run_.scalarDraws += run_.scalarOperations - before;
  }

  // Takes the doubtful lanes of `lanes` in the last operation's result `r`
  // from the scalar path; a scalar error ends the run.
  void check(Doubles& r, Mask lanes, LaneOperation operation, Doubles x, Doubles y, Doubles z = Doubles{}) {
    const unsigned bits = bitsOf(doubt_ & lanes);
    if (bits != 0) [[unlikely]]
      fallBack(r, bits, operation, x, y, z);
  }

  // Out of line: it is rare, and the operations stay small where they are.
  __attribute__((noinline)) void fallBack(Doubles& r, unsigned bits, LaneOperation operation, Doubles x, Doubles y,
                                          Doubles z) {
    while (bits != 0) {
      const int lane = takeLowest(bits);
      const double in[3] = {x[lane], y[lane], z[lane]};
      double out = 0;
      if (!run_.fallback.operate(run_.fallback.context, operation, in, out)) failed_ = true;
      r[lane] = out;
      ++run_.scalarOperations;
    }
  }

  // The forced doubt of the tests: a lane's turn comes at random.
  bool forced() {
    forcedState_ = forcedState_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(forcedState_ >> 32) < run_.forcedDoubt;
  }

  // Redoes by the fallback the reactions of the lanes in `lanes` that are
  // past the line limit, and returns them in `redone`, each at the end of its
  // reaction. False when the fallback or an operation raised an error.
  bool resolve(Mask lanes, Mask& redone) {
    if (failed_) return false;
    const Mask over = __builtin_bit_cast(Mask, lines_) > static_cast<std::int64_t>(run_.stepLimit);
    for (unsigned redo = bitsOf(over & lanes); redo != 0;) {
      const int lane = takeLowest(redo);
      LaneSeries series = slots_[lane].start;
      double time = 0;
      if (!run_.fallback.redo(run_.fallback.context, series, time)) return false;
      ++run_.redone;
      carried_[lane] = series.carriedInhibition;
      leftover_[lane] = series.leftoverWork;
      for (int i = 0; i < 4; ++i) random_.s[i][lane] = series.random[i];
      x_[lane] = time;
      redone[lane] = -1;
    }
    return true;
  }

  // Stores the reaction times of the lanes in `done`, and returns those of
  // them that begin another reaction (of their series or of the next job).
  Mask finish(Mask done) {
    Mask begin = {};
    for (unsigned bits = bitsOf(done); bits != 0;) {
      const int lane = takeLowest(bits);
      LaneSlot& slot = slots_[lane];
      *slot.time = x_[lane];
      ++run_.reactions;
      if (++slot.time < slot.end || takeJob(lane)) begin[lane] = -1;
    }
    return begin;
  }

  LaneRun& run_;
  const ModelParameters& p_;
  const LaneTerms terms_;
  const Doubles A_, a1_, a0_, y0_, zero_;
  std::uint64_t nextJob_ = 0;
  std::uint64_t forcedState_ = 0;
  LaneSlot slots_[kWidth] = {};
  Generators random_ = {};
  Doubles asom_ = {}, inhibition_ = {}, x_ = {}, carried_ = {}, leftover_ = {};
  Mask active_ = {};     // lanes with a series
  Mask restNext_ = {};   // lanes whose next step is a rest
  Mask doubt_ = {};      // lanes of the last operation in doubt
  bool failed_ = false;  // an operation raised an error on the scalar path
  Words lines_ = {};     // log lines of each lane's reaction so far
};

}  // namespace

bool arithmeticHolds() { return laneArithmeticHolds(); }

bool simulate(LaneRun& run) {
  return Engine(run).simulate();
}

}  // namespace RTSIM_LANE_NAMESPACE
