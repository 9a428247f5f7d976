#ifndef RTSIM_BATCH_BATCH_RUN_H
#define RTSIM_BATCH_BATCH_RUN_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "batch/moments.h"
#include "model/parameters.h"
#include "model/random.h"

/// Simulates series `index` of a batch into `times`, one reaction time per
/// reaction: the series the window makes when created with the seed
/// seriesSeed(seed, index) and then started times.size() times, without its
/// drawing and logging. `parameters` must have passed ReadParameters; `random`
/// is reseeded. Arithmetic errors propagate.
void simulateSeries(const ModelParameters& parameters, std::uint64_t seed, std::uint64_t index, std::span<double> times,
                    Xoshiro256Uniform& random);

/// A batch to simulate.
struct BatchSetup {
  ModelParameters parameters;  ///< must have passed ReadParameters
  std::uint64_t series = 1;
  std::int32_t reactions = 1;
  std::uint64_t seed = 0;
  std::uint32_t threads = 1;
  /// A chunk holds max(1, reactionsPerChunk / reactions) series: its size
  /// never depends on the threads, so neither does anything computed per chunk.
  /// The default is some milliseconds of work: an even spread over the
  /// threads, and handing chunks over costs next to nothing.
  std::uint64_t reactionsPerChunk = 16384;
};

/// Consecutive series of a batch, simulated.
struct SeriesChunk {
  std::uint64_t first = 0;  ///< index of its first series, from 0
  std::uint64_t count = 0;
  std::int32_t reactions = 0;
  std::span<const double> times;  ///< count * reactions reaction times, series by series

  double time(std::uint64_t series, std::int32_t reaction) const {
    return times[series * static_cast<std::uint64_t>(reactions) + static_cast<std::uint64_t>(reaction)];
  }
};

/// A format's share of one chunk, made on the worker that simulated it.
struct ChunkOutput {
  std::string text;              ///< lines of output
  std::vector<Moments> moments;  ///< statistics, one per reaction number
};

/// Turns a chunk into its output. Runs on several workers at once, so it may
/// touch only the chunk, the output and what no thread changes.
using ChunkDigest = std::function<void(const SeriesChunk& chunk, ChunkOutput& output)>;
/// Takes each chunk's output on the thread that called runBatch, in series order.
using ChunkAbsorb = std::function<void(ChunkOutput& output)>;
/// Told the number of series done, on the calling thread, about every 0.1 s.
using BatchProgress = std::function<void(std::uint64_t seriesDone)>;

/// Simulates the batch on up to setup.threads threads (fewer when there are
/// fewer chunks, or when the system refuses more). A few chunks at most are
/// held between simulation and absorb, so memory does not grow with the number
/// of series. An arithmetic error ends the run: the error of the
/// lowest-numbered series that had one is thrown, after the chunks before its
/// chunk were absorbed. An error thrown by absorb also ends the run and is
/// rethrown. Every thread has ended when runBatch returns or throws.
void runBatch(const BatchSetup& setup, const ChunkDigest& digest, const ChunkAbsorb& absorb,
              const BatchProgress& progress);

#endif
