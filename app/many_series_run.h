#ifndef RTSIM_APP_MANY_SERIES_RUN_H
#define RTSIM_APP_MANY_SERIES_RUN_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_job.h"
#include "engine/batch_output.h"
#include "engine/histogram.h"
#include "engine/moments.h"

/// The model's values beside the simulated ones.
struct ModelValues {
  std::vector<double> expectedRT;  ///< ExpectedRT(N) for N = 1, 2, ...
  double standardDeviation = 0;    ///< MeanPlusSD - MeanRT
  double meanRT = 0;
  double axisSpan = 0;
  double q = 0;
};

/// The model's values for reactions 1 to `reactions`, computed in the order
/// the window first computes them; their arithmetic errors are thrown.
ModelValues modelValues(const ModelParameters& parameters, std::int32_t reactions);

/// Many series with the same parameters, run in the background with the batch
/// engine, and their figures as they build up: the moments of the reaction
/// times of every reaction number (made and merged exactly as rtsim-batch's
/// summary makes them, so the same options give the same summary, bit for
/// bit), and a histogram of each of the first kHistogramReactions reaction
/// numbers. The figures grow a chunk of series at a time, so they always
/// belong to the first seriesDone() series. Memory does not grow with the
/// number of series.
class ManySeriesRun {
 public:
  /// Reaction numbers 1 to this keep a histogram.
  static constexpr std::int32_t kHistogramReactions = 100;
  /// Time between two calls of `changed` while the run goes on.
  static constexpr std::chrono::milliseconds kUpdateInterval{200};

  /// The figures of the first `seriesDone` series, all of them of the same series.
  struct Snapshot {
    std::uint64_t seriesDone = 0;
    std::vector<Moments> moments;         ///< one per reaction number
    std::optional<Histogram> histogram;   ///< of the reaction number asked for, if it keeps one
  };

  /// Computes the model's values (its arithmetic errors are thrown here,
  /// before anything runs) and starts the run; setup.cancel is the run's
  /// own. `changed` is called on the run's thread at most every
  /// kUpdateInterval while chunks arrive, and once when the run has ended.
  ManySeriesRun(const BatchSetup& setup, std::function<void()> changed);
  /// Cancels the run and waits for it.
  ~ManySeriesRun();

  const BatchSetup& setup() const { return setup_; }
  const ModelValues& model() const { return model_; }

  /// The figures so far. `reaction` (from 1) chooses the histogram.
  Snapshot snapshot(std::int32_t reaction) const;
  std::uint64_t seriesDone() const;

  /// The summary table of the series done with its comment lines, as
  /// rtsim-batch --format summary prints it for that many series.
  std::string summary() const;

  /// See BatchJob.
  void cancel() { job_->cancel(); }
  void wait() { job_->wait(); }
  BatchJob::State state() const { return job_->state(); }
  std::string error() const { return job_->error(); }

 private:
  class Writer;
  void publish(std::uint64_t chunk, std::vector<double> times);
  void absorb(ChunkOutput& piece);

  BatchSetup setup_;
  ModelValues model_;
  std::size_t histogramReactions_;
  std::function<void()> changed_;
  std::chrono::steady_clock::time_point lastChange_;

  // The reaction times of the reactions that keep a histogram, by chunk,
  // between the workers and absorb: as few as the chunks the engine holds
  // between the two.
  std::mutex pendingMutex_;
  std::map<std::uint64_t, std::vector<double>> pending_;

  // The pieces of the chunk being absorbed (one, unless a series is longer
  // than the engine's piece), merged into the figures when it is complete.
  std::vector<Moments> chunkMoments_;
  std::uint64_t chunkReactions_ = 0;

  mutable std::mutex mutex_;
  std::uint64_t seriesDone_ = 0;
  std::vector<Moments> moments_;
  std::vector<Histogram> histograms_;

  std::unique_ptr<BatchJob> job_;  // last: it runs on all of the above
};

#endif
