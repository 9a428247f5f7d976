#include "engine/batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "model/checked.h"
#include "model/lane_simulation.h"
#include "model/simulation.h"

namespace {

// Chunks a thread may simulate ahead of the one being absorbed: enough to keep
// the threads busy while absorb writes, few enough to bound the memory held.
constexpr std::uint64_t kChunksAheadPerThread = 4;
// Pieces of one chunk waiting for absorb before its worker waits too.
constexpr std::size_t kPiecesPerChunk = 2;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceReactions = 65536;
// Reactions the lane engine simulates between looks at the cancel flag.
constexpr std::uint64_t kLaneSliceReactions = 1024;
// Threads per core beyond which more threads only cost memory.
constexpr std::uint32_t kThreadsPerCore = 4;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Consecutive series of one set, all within one aligned cell of the chunk grid.
struct Chunk {
  std::uint64_t set = 0;     // number, 0 when there are no sets
  std::size_t setIndex = 0;  // into the parameter sets
  std::uint64_t seed = 0;    // of the set's series
  std::uint64_t first = 0;   // series index within the set, from 0
  std::uint64_t count = 0;
  bool checksPredictions = false;  // holds the set's first series of the run
};

// The chunks of a run, found by index without listing them (there may be
// more than memory holds): those of the first set of the slice, of the whole
// sets between, of the last set.
class ChunkPlan {
 public:
  explicit ChunkPlan(const BatchSetup& setup) : setup_(setup), perChunk_(setup.seriesPerChunk()) {
    const std::uint64_t total = setup.totalSeries();
    end_ = std::min(setup.end, total);
    first_ = std::min(setup.first, end_);
    if (first_ == end_) return;
    firstSet_ = first_ / setup.series;
    lastSet_ = (end_ - 1) / setup.series;
    firstChunks_ = chunksOfSet(firstSet_);
    count_ = firstChunks_;
    if (lastSet_ > firstSet_) {
      middleSets_ = lastSet_ - firstSet_ - 1;
      wholeChunks_ = (setup.series - 1) / perChunk_ + 1;
      count_ += middleSets_ * wholeChunks_ + chunksOfSet(lastSet_);
    }
  }

  std::uint64_t count() const { return count_; }

  Chunk at(std::uint64_t index) const {
    std::uint64_t set = firstSet_;
    std::uint64_t within = index;
    if (index >= firstChunks_) {
      within = index - firstChunks_;
      if (within < middleSets_ * wholeChunks_) {
        set = firstSet_ + 1 + within / wholeChunks_;
        within %= wholeChunks_;
      } else {
        set = lastSet_;
        within -= middleSets_ * wholeChunks_;
      }
    }
    const auto [lo, hi] = rangeOfSet(set);
    Chunk chunk;
    chunk.setIndex = static_cast<std::size_t>(set);
    chunk.set = setup_.sets.empty() ? 0 : set + 1;
    chunk.seed = setup_.sets.empty() ? setup_.seed : setSeed(setup_.seed, set + 1);
    const std::uint64_t cell = lo / perChunk_ + within;
    chunk.first = std::max(lo, cell * perChunk_);
    chunk.count = std::min(hi - cell * perChunk_, perChunk_) + cell * perChunk_ - chunk.first;
    chunk.checksPredictions = chunk.first == lo;
    return chunk;
  }

 private:
  // Series indices [lo, hi) of the set (from 0) within the slice.
  std::pair<std::uint64_t, std::uint64_t> rangeOfSet(std::uint64_t set) const {
    const std::uint64_t start = set * setup_.series;
    return {std::max(first_, start) - start, std::min(end_ - start, setup_.series)};
  }
  std::uint64_t chunksOfSet(std::uint64_t set) const {
    const auto [lo, hi] = rangeOfSet(set);
    return (hi - 1) / perChunk_ - lo / perChunk_ + 1;
  }

  const BatchSetup& setup_;
  std::uint64_t perChunk_;
  std::uint64_t first_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t firstSet_ = 0;
  std::uint64_t lastSet_ = 0;
  std::uint64_t firstChunks_ = 0;
  std::uint64_t middleSets_ = 0;
  std::uint64_t wholeChunks_ = 0;
  std::uint64_t count_ = 0;
};

// A chunk between the worker that simulates it and absorb.
struct Slot {
  std::deque<ChunkOutput> pieces;
  std::exception_ptr error;
  bool finished = false;
};

// Unwinds a worker whose output nobody will take.
struct Abandoned {};

std::string describe(const ReactionId& id) {
  std::string text;
  if (id.set > 0) text = "set " + std::to_string(id.set) + ", ";
  return text + "series " + std::to_string(id.series) + ", reaction " + std::to_string(id.reaction);
}

// Hands the steps of a traced reaction to the writer, passing pieces on as
// they fill.
class WriterSink final : public StepSink {
 public:
  WriterSink(ChunkWriter& writer, const ReactionId& id, ChunkOutput& out, const std::function<void()>& handOver)
      : writer_(writer), id_(id), out_(out), handOver_(handOver) {}
  void step(const LogLine& line) override {
    writer_.step(id_, line, out_);
    if (out_.text.size() >= kPieceBytes) handOver_();
  }

 private:
  ChunkWriter& writer_;
  const ReactionId& id_;
  ChunkOutput& out_;
  const std::function<void()>& handOver_;
};

// The first reaction number up to `reactions` whose ExpectedRT raises an
// arithmetic error, 0 when none does. ExpectedRT(N) is q^(N-1) * S + M with S
// and M fixed and q^(N-1) falling from 1 towards 0 as N grows: its magnitude,
// convex in q^(N-1), is largest at N = 1 or at N = reactions. If neither end
// fails, no N does; if only the last does, the failing N are the ones from
// some N on, found by halving. A few evaluations instead of one per reaction.
std::int32_t firstFailingPrediction(const ModelParameters& p, std::int32_t reactions) {
  auto fails = [&](std::int32_t n) {
    try {
      p.ExpectedRT(n);
      return false;
    } catch (const checked::ArithmeticError&) {
      return true;
    }
  };
  if (fails(1)) return 1;
  if (!fails(reactions)) return 0;
  std::int32_t passes = 1;
  std::int32_t failing = reactions;
  while (failing - passes > 1) {
    const std::int32_t middle = passes + (failing - passes) / 2;
    (fails(middle) ? failing : passes) = middle;
  }
  return failing;
}

}  // namespace

void simulateSeries(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index, std::span<double> times,
                    Xoshiro256Uniform& random) {
  random.seed(seriesSeed(seed, index));
  // FormCreate takes PreviousA1 from the a1 text, converted exactly as the
  // parameter reading converts it. A window that ran series before carries
  // their last inhibition and leftover work, but the first reaction starts from
  // y0 and replaces both before it ends, so zeros make the same series.
  SeriesState series;
  series.PreviousA1 = parameters.a1;
  RunState run;
  const QuietReactions reactions(parameters);
  for (std::size_t i = 0; i < times.size(); ++i) {
    series.ReactionNumber = static_cast<std::int32_t>(i + 1);
    run.WTerm = 0;
    run.DTerm = 0;
    reactions.run(series, run, random);
    times[i] = run.XValue;
  }
}

void simulateSeriesGroup(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t firstIndex,
                         std::span<const std::size_t> lengths, std::span<double> times, Xoshiro256Uniform& random) {
  // Fewer series than lanes would leave lanes idle from the start.
  const auto lanes = static_cast<std::size_t>(laneWidth(lanePath()));
  if (lanes > 1 && lengths.size() >= lanes) {
    std::vector<SeriesJob> jobs(lengths.size());
    std::size_t begin = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      jobs[s] = SeriesJob{seriesSeed(seed, firstIndex + s), times.subspan(begin, lengths[s])};
      begin += lengths[s];
    }
    if (simulateInLanes(parameters, jobs)) return;
  }
  // One series, no lanes, or an error, which the series in order raise.
  std::size_t begin = 0;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    simulateSeries(parameters, seed, firstIndex + s, times.subspan(begin, lengths[s]), random);
    begin += lengths[s];
  }
}

std::uint64_t setSeed(std::uint64_t seed, std::uint64_t set) {
  // Another stream than the one of a run without sets.
  return seriesSeed(~seed, set - 1);
}

std::uint64_t BatchSetup::totalSeries() const { return series * setCount(); }

std::uint64_t BatchSetup::seriesPerChunk() const {
  return std::max<std::uint64_t>(1, reactionsPerChunk / static_cast<std::uint64_t>(reactions));
}

std::uint32_t usefulThreads(std::uint32_t requested, std::uint64_t chunks) {
  const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t most = std::min<std::uint64_t>(std::uint64_t{cores} * kThreadsPerCore, chunks);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(requested, 1, std::max<std::uint64_t>(1, most)));
}

bool runBatch(const BatchSetup& setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb,
              const BatchProgress& progress) {
  const ChunkPlan plan(setup);
  const std::uint64_t chunks = plan.count();
  if (chunks == 0) return true;
  const std::uint64_t threads = usefulThreads(setup.threads, chunks);
  const std::uint64_t window = threads * kChunksAheadPerThread;
  std::vector<Slot> slots(window);
  auto cancelled = [&] { return setup.cancel && setup.cancel->load(std::memory_order_relaxed); };

  std::mutex mutex;
  std::condition_variable chunkReady;  // a piece or the end of a chunk
  std::condition_variable slotFree;    // a chunk absorbed, a piece taken, or the run ends
  std::uint64_t nextChunk = 0;
  std::uint64_t absorbed = 0;
  std::uint64_t failedChunk = UINT64_MAX;  // the first chunk known to have failed
  bool abandon = false;                    // no output will be taken any more

  auto hand = [&](Slot& slot, std::uint64_t index, ChunkOutput& out) {
    std::unique_lock lock(mutex);
    slotFree.wait(lock, [&] { return abandon || index > failedChunk || slot.pieces.size() < kPiecesPerChunk; });
    if (abandon || index > failedChunk) throw Abandoned{};
    slot.pieces.push_back(std::move(out));
    lock.unlock();
    chunkReady.notify_all();
  };

  auto simulateChunk = [&](ChunkWriter& writer, Xoshiro256Uniform& random, std::uint64_t index, Slot& slot) {
    const Chunk chunk = plan.at(index);
    const ModelParameters& p = setup.sets.empty() ? setup.parameters : setup.sets[chunk.setIndex];
    const bool traced = writer.tracesSteps();
    const QuietReactions reactions(p, setup.maxSteps);
    ChunkOutput out;
    auto fresh = [&](std::int32_t firstReaction) {
      const std::uint64_t lastSeries = out.lastSeries;
      const std::int32_t lastReaction = out.lastReaction;
      out = ChunkOutput();
      // A piece handed over within a reaction goes on with that reaction.
      out.lastSeries = lastSeries;
      out.lastReaction = lastReaction;
      out.firstReaction = firstReaction;
      out.set = chunk.set;
      out.chunk = index;
    };
    fresh(0);
    // The window computes the expected reaction time after every reaction; it
    // depends on the reaction number only, so the first series of a set meets
    // its errors first.
    const std::int32_t failingPrediction = chunk.checksPredictions ? firstFailingPrediction(p, setup.reactions) : 0;
    std::int32_t nextReaction = 0;
    const std::function<void()> handOver = [&] {
      hand(slot, index, out);
      fresh(nextReaction);
    };
    // The series of a chunk whose steps nobody reads go side by side in the
    // lanes first (when there are enough to fill them), their reaction times
    // kept; the loop below then hands these to the writer as it does the
    // scalar path's. Where a reaction has an error the lanes give up, and the
    // scalar path raises it in run order.
    std::vector<double> simulated;
    const auto lanes = static_cast<std::uint64_t>(laneWidth(lanePath()));
    if (!traced && lanes > 1 && chunk.count >= lanes) {
      const auto length = static_cast<std::size_t>(setup.reactions);
      simulated.resize(chunk.count * length);
      std::vector<SeriesJob> jobs(chunk.count);
      for (std::uint64_t i = 0; i < chunk.count; ++i)
        jobs[i] = SeriesJob{seriesSeed(chunk.seed, chunk.first + i),
                            std::span<double>(simulated).subspan(i * length, length)};
      LaneOptions options;
      options.maxSteps = setup.maxSteps;
      // The lanes take the chunk in slices, with a look at the cancel flag
      // between them: a chunk of long reactions takes seconds. Each series
      // is its seed's alone, so slicing changes no time. A slice the lanes
      // refuse leaves the whole chunk to the scalar path, as before.
      const std::uint64_t slice =
          std::max(lanes, kLaneSliceReactions / static_cast<std::uint64_t>(setup.reactions) / lanes * lanes);
      for (std::uint64_t first = 0; first < chunk.count; first += slice) {
        if (cancelled()) throw Abandoned{};
        const auto count = static_cast<std::size_t>(std::min(slice, chunk.count - first));
        if (!simulateInLanes(p, std::span<const SeriesJob>(jobs).subspan(first, count), options)) {
          simulated.clear();
          break;
        }
      }
    }
    const double* simulatedTime = simulated.empty() ? nullptr : simulated.data();
    // The observation is applied reaction by reaction, whichever path made
    // the model's time: its stream is the series' own, so the lanes and the
    // scalar path give the same observed times. A run without contaminants
    // needs no AxisSpan (nor its arithmetic errors).
    const Observation& observation = setup.observation;
    const double low = observation.t0;
    const double high = observation.pc > 0 ? static_cast<double>(static_cast<long double>(low) + p.AxisSpan()) : low;
    std::optional<SeriesObservation> observed;
    for (std::uint64_t i = 0; i < chunk.count; ++i) {
      random.seed(seriesSeed(chunk.seed, chunk.first + i));
      if (!observation.none()) observed.emplace(observation, low, high, chunk.seed, chunk.first + i);
      SeriesState series;
      series.PreviousA1 = p.a1;  // as FormCreate converts the a1 text
      RunState run;
      for (std::int32_t n = 1; n <= setup.reactions; ++n) {
        if (cancelled()) throw Abandoned{};
        const ReactionId id{chunk.set, chunk.first + i + 1, n, index};
        nextReaction = n - 1;
        series.ReactionNumber = n;
        run.WTerm = 0;
        run.DTerm = 0;
        out.lastSeries = id.series;
        out.lastReaction = n;
        writer.beginReaction(id, out);
        try {
          if (simulatedTime) {
            run.XValue = *simulatedTime++;
          } else if (traced) {
            WriterSink sink(writer, id, out, handOver);
            reactions.trace(series, run, random, sink);
          } else {
            reactions.run(series, run, random);
          }
        } catch (const StepLimitError& error) {
          throw StepBoundError(describe(id) + ": " + error.what());
        }
        writer.endReaction(id, observed ? observed->next(run.XValue) : run.XValue, out);
        ++out.reactions;
        if (i == 0 && n == failingPrediction) p.ExpectedRT(n);
        nextReaction = n == setup.reactions ? 0 : n;
        if (out.text.size() >= kPieceBytes || out.moments.size() >= kPieceReactions) handOver();
      }
    }
    out.lastOfChunk = true;
    hand(slot, index, out);
  };

  auto work = [&] {
    std::unique_ptr<ChunkWriter> writer = writers();
    Xoshiro256Uniform random;
    for (;;) {
      std::uint64_t index = 0;
      {
        std::unique_lock lock(mutex);
        slotFree.wait(lock, [&] {
          return abandon || failedChunk != UINT64_MAX || nextChunk == chunks || nextChunk < absorbed + window;
        });
        if (abandon || failedChunk != UINT64_MAX || nextChunk == chunks) return;
        index = nextChunk++;
      }
      Slot& slot = slots[index % window];
      std::exception_ptr error;
      try {
        simulateChunk(*writer, random, index, slot);
      } catch (const Abandoned&) {
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        slot.error = error;
        slot.finished = true;
        // Chunks are claimed in order, so every chunk before this one is
        // claimed already and will still arrive; none after it can matter.
        if (error) failedChunk = std::min(failedChunk, index);
      }
      chunkReady.notify_all();
      slotFree.notify_all();
    }
  };

  std::vector<std::thread> workers;
  // Whatever ends the run, no thread outlives it.
  struct Joiner {
    std::vector<std::thread>& workers;
    std::mutex& mutex;
    bool& abandon;
    std::condition_variable& slotFree;
    ~Joiner() {
      {
        std::lock_guard lock(mutex);
        abandon = true;
      }
      slotFree.notify_all();
      for (std::thread& worker : workers) worker.join();
    }
  } joiner{workers, mutex, abandon, slotFree};

  for (std::uint64_t i = 0; i < threads; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      if (workers.empty()) throw;
      break;  // the threads that did start share all the chunks
    }
  }

  std::uint64_t seriesDone = 0;
  std::uint64_t reactionsDone = 0;
  auto lastReport = std::chrono::steady_clock::now();
  auto report = [&](bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!progress || (!force && now - lastReport < kProgressInterval)) return;
    lastReport = now;
    progress(seriesDone, reactionsDone);
  };

  for (std::uint64_t index = 0; index < chunks; ++index) {
    Slot& slot = slots[index % window];
    for (;;) {
      ChunkOutput piece;
      {
        std::unique_lock lock(mutex);
        while (slot.pieces.empty() && !slot.finished) {
          if (cancelled()) return false;
          if (chunkReady.wait_for(lock, kProgressInterval) == std::cv_status::timeout) {
            lock.unlock();
            report(true);
            lock.lock();
          }
        }
        if (slot.pieces.empty()) break;
        piece = std::move(slot.pieces.front());
        slot.pieces.pop_front();
      }
      slotFree.notify_all();
      if (cancelled()) return false;
      reactionsDone += piece.reactions;
      absorb(piece);
      report(false);
    }
    if (slot.error) std::rethrow_exception(slot.error);
    if (cancelled()) return false;
    seriesDone += plan.at(index).count;
    {
      std::lock_guard lock(mutex);
      slot.finished = false;
      absorbed = index + 1;
    }
    slotFree.notify_all();
    report(false);
  }
  report(true);
  return true;
}
