#ifndef RTSIM_ENGINE_BATCH_RUN_H
#define RTSIM_ENGINE_BATCH_RUN_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/moments.h"
#include "engine/observation.h"
#include "model/log_format.h"
#include "model/parameters.h"
#include "model/random.h"

/// Simulates series `index` of a batch into `times`, one reaction time per
/// reaction: the series the window makes when created with the seed
/// seriesSeed(seed, index) and then started times.size() times, without its
/// drawing and logging. `parameters` must have passed ReadParameters; `random`
/// is reseeded. Arithmetic errors propagate.
void simulateSeries(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index, std::span<double> times,
                    Xoshiro256Uniform& random);

/// simulateSeries for the series firstIndex, firstIndex + 1, ... of the
/// lengths given, their reaction times one series after another in `times`
/// (as long as all together): the same doubles and errors, several series
/// side by side where the processor has vector lanes for them (lanePath()).
void simulateSeriesGroup(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t firstIndex,
                         std::span<const std::size_t> lengths, std::span<double> times, Xoshiro256Uniform& random);

/// The seed from which the series of parameter set `set` (from 1) of a run
/// started from `seed` are seeded: a set's series do not depend on the sets
/// before or after it.
std::uint64_t setSeed(std::uint64_t seed, std::uint64_t set);

/// The steps (log lines) a reaction may take unless told otherwise: the main
/// window's log capacity, rtsim-batch's default and the many-series window's
/// bound.
inline constexpr std::uint64_t kDefaultMaxSteps = std::uint64_t{1} << 20;

/// A batch to simulate: every set's series, one after the other, or a
/// contiguous slice of them.
struct BatchSetup {
  /// The one parameter set when `sets` is empty; its series are seeded from
  /// `seed` directly and it has no number (0).
  ModelParameters parameters;
  /// Parameter sets numbered from 1, each with `series` series seeded from
  /// setSeed(seed, its number). All must have passed ReadParameters.
  std::vector<ModelParameters> sets;
  std::uint64_t series = 1;  ///< per set
  std::int32_t reactions = 1;
  std::uint64_t seed = 0;
  std::uint32_t threads = 1;
  /// Only the series [first, end) of all sets' series in a row (set by set,
  /// each set's series in order); an `end` beyond the last series means up to
  /// the last. A slice with `end` <= `first` is empty.
  std::uint64_t first = 0;
  std::uint64_t end = UINT64_MAX;
  /// A reaction with more log lines than this ends the run (0: no bound).
  std::uint64_t maxSteps = 0;
  /// A chunk holds max(1, reactionsPerChunk / reactions) series and is aligned
  /// on a multiple of that within its set: its series never depend on the
  /// threads or the slice, so neither does anything computed per chunk.
  std::uint64_t reactionsPerChunk = 16384;
  /// When set, the run stops soon after it becomes true.
  const std::atomic<bool>* cancel = nullptr;
  /// What the writers' reaction times are made of: observeSeries of each
  /// series' model times, from the series' own seed and index (the set's
  /// seed for sets), contaminants uniform over [t0, t0 + AxisSpan] of the
  /// set's parameters. Must have passed checkObservation. Traced steps stay
  /// the model's; none(): the model's times, nothing drawn.
  Observation observation;

  std::uint64_t setCount() const { return sets.empty() ? 1 : sets.size(); }
  std::uint64_t totalSeries() const;  ///< of all sets, slice or not
  std::uint64_t seriesPerChunk() const;
};

/// One reaction of a batch; numbers from 1, `set` 0 when there are no sets.
struct ReactionId {
  std::uint64_t set = 0;
  std::uint64_t series = 0;
  std::int32_t reaction = 0;
  std::uint64_t chunk = 0;  ///< the chunk's place in the run, from 0
};

/// A piece of output, made on a worker and handed over in run order. A chunk
/// gives one or more pieces: a piece ends at the reaction (or, for traced
/// steps, the step) where its text passes about a megabyte, or where it holds
/// statistics of 65536 reaction numbers.
struct ChunkOutput {
  std::string text;  ///< lines of output
  /// Statistics of reaction numbers firstReaction + 1, + 2, ... over the
  /// chunk's series (a chunk of several series has them all in one piece).
  std::vector<Moments> moments;
  std::int32_t firstReaction = 0;
  std::uint64_t reactions = 0;  ///< completed in this piece
  std::uint64_t set = 0;  ///< of the chunk
  std::uint64_t chunk = 0;
  /// The series and reaction (numbers from 1) that the piece's text ends in:
  /// the last reaction begun when the piece was handed over.
  std::uint64_t lastSeries = 0;
  std::int32_t lastReaction = 0;
  bool lastOfChunk = false;
};

/// Turns the reactions a worker simulates into output. One writer per worker,
/// so a writer may keep its own state; it must not touch anything shared.
class ChunkWriter {
 public:
  virtual ~ChunkWriter() = default;
  /// True to receive every log line through step(), at some cost in speed.
  virtual bool tracesSteps() const { return false; }
  virtual void beginReaction(const ReactionId&, ChunkOutput&) {}
  virtual void step(const ReactionId&, const LogLine&, ChunkOutput&) {}
  /// The reaction is done; `time` is its reaction time (the observed one
  /// when the setup has an observation).
  virtual void endReaction(const ReactionId& id, double time, ChunkOutput& out) = 0;
};

using ChunkWriterFactory = std::function<std::unique_ptr<ChunkWriter>()>;
/// Takes each piece of output on the thread that called runBatch, in run order.
using ChunkAbsorb = std::function<void(ChunkOutput& output)>;
/// Told the series and reactions done (all sets), on the calling thread,
/// about every 0.1 s.
using BatchProgress = std::function<void(std::uint64_t seriesDone, std::uint64_t reactionsDone)>;

/// A reaction passed the bound on its steps; the text names it.
class StepBoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The most threads a run uses, whatever it is given: more do not help.
std::uint32_t usefulThreads(std::uint32_t requested, std::uint64_t chunks);

/// Simulates the batch on up to setup.threads threads (fewer when there are
/// fewer chunks, beyond usefulThreads, or when the system refuses more). A
/// few pieces per thread at most are held between the writers and absorb,
/// so memory does not grow with the number of series or reactions. An error
/// (arithmetic, step bound) ends the run: the error of the first reaction in
/// run order that had one is thrown, after the pieces before it were absorbed.
/// An error thrown by absorb also ends the run and is rethrown. Returns false
/// when cancelled. Every thread has ended when runBatch returns or throws.
bool runBatch(const BatchSetup& setup, const ChunkWriterFactory& writers, const ChunkAbsorb& absorb,
              const BatchProgress& progress);

#endif
