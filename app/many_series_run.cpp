#include "app/many_series_run.h"

#include <algorithm>

ModelValues modelValues(const ModelParameters& parameters, std::int32_t reactions) {
  ModelValues model;
  model.axisSpan = parameters.AxisSpan();
  model.meanRT = parameters.MeanRT();
  model.standardDeviation = parameters.MeanPlusSD() - model.meanRT;
  model.q = parameters.q();
  model.expectedRT.reserve(static_cast<std::size_t>(reactions));
  for (std::int32_t n = 1; n <= reactions; ++n) model.expectedRT.push_back(parameters.ExpectedRT(n));
  return model;
}

// rtsim-batch's summary writer, which also keeps the reaction times of the
// reactions that have a histogram and hands them over when its chunk's last
// series has made them, before the chunk's last piece leaves the worker.
class ManySeriesRun::Writer final : public ChunkWriter {
 public:
  explicit Writer(ManySeriesRun& run)
      : summary_(makeWriter(BatchFormat::Summary, false)),
        run_(run),
        early_(static_cast<std::int32_t>(run.histogramReactions_)),
        seriesPerChunk_(run.setup_.seriesPerChunk()) {}

  void endReaction(const ReactionId& id, double time, ChunkOutput& out) override {
    summary_->endReaction(id, time, out);
    if (id.reaction > early_) return;
    // A chunk given up part way leaves times that belong to no chunk.
    if (id.chunk != chunk_) {
      times_.clear();
      chunk_ = id.chunk;
    }
    times_.push_back(time);
    if (id.reaction == early_ && (id.series % seriesPerChunk_ == 0 || id.series == run_.setup_.series)) {
      run_.publish(id.chunk, std::move(times_));
      times_.clear();
    }
  }

 private:
  std::unique_ptr<ChunkWriter> summary_;
  ManySeriesRun& run_;
  std::int32_t early_;
  std::uint64_t seriesPerChunk_;
  std::uint64_t chunk_ = 0;
  std::vector<double> times_;
};

ManySeriesRun::ManySeriesRun(const BatchSetup& setup, std::function<void()> changed)
    : setup_(setup),
      model_(modelValues(setup.parameters, setup.reactions)),
      histogramReactions_(static_cast<std::size_t>(std::min(setup.reactions, kHistogramReactions))),
      changed_(std::move(changed)),
      chunkMoments_(static_cast<std::size_t>(setup.reactions)),
      moments_(static_cast<std::size_t>(setup.reactions)) {
  setup_.sets.clear();
  setup_.first = 0;
  setup_.end = UINT64_MAX;
  histograms_.reserve(histogramReactions_);
  for (std::size_t n = 0; n < histogramReactions_; ++n)
    histograms_.push_back(Histogram::around(model_.expectedRT[n], model_.standardDeviation));
  lastChange_ = std::chrono::steady_clock::now();
  job_ = std::make_unique<BatchJob>(
      setup_, [this] { return std::make_unique<Writer>(*this); }, [this](ChunkOutput& piece) { absorb(piece); },
      [this] {
        if (changed_) changed_();
      });
}

ManySeriesRun::~ManySeriesRun() { job_.reset(); }

void ManySeriesRun::publish(std::uint64_t chunk, std::vector<double> times) {
  std::lock_guard lock(pendingMutex_);
  pending_[chunk] = std::move(times);
}

void ManySeriesRun::absorb(ChunkOutput& piece) {
  const auto first = static_cast<std::size_t>(piece.firstReaction);
  for (std::size_t i = 0; i < piece.moments.size(); ++i) chunkMoments_[first + i].merge(piece.moments[i]);
  chunkReactions_ += piece.reactions;
  if (!piece.lastOfChunk) return;

  std::vector<double> early;
  {
    std::lock_guard lock(pendingMutex_);
    const auto entry = pending_.find(piece.chunk);
    if (entry != pending_.end()) {
      early = std::move(entry->second);
      pending_.erase(entry);
    }
  }
  {
    // Each reaction number's moments merge the chunk's as rtsim-batch's
    // summary merges them piece by piece: a piece's moments are copied into
    // the empty ones of the chunk, so the bits are the same.
    std::lock_guard lock(mutex_);
    for (std::size_t n = 0; n < chunkMoments_.size(); ++n) moments_[n].merge(chunkMoments_[n]);
    for (std::size_t i = 0; i < early.size(); ++i) histograms_[i % histogramReactions_].add(early[i]);
    seriesDone_ += chunkReactions_ / static_cast<std::uint64_t>(setup_.reactions);
  }
  std::fill(chunkMoments_.begin(), chunkMoments_.end(), Moments());
  chunkReactions_ = 0;

  const auto now = std::chrono::steady_clock::now();
  if (now - lastChange_ >= kUpdateInterval) {
    lastChange_ = now;
    if (changed_) changed_();
  }
}

std::uint64_t ManySeriesRun::seriesDone() const {
  std::lock_guard lock(mutex_);
  return seriesDone_;
}

ManySeriesRun::Snapshot ManySeriesRun::snapshot(std::int32_t reaction) const {
  Snapshot snapshot;
  std::lock_guard lock(mutex_);
  snapshot.seriesDone = seriesDone_;
  snapshot.moments = moments_;
  if (reaction >= 1 && static_cast<std::size_t>(reaction) <= histograms_.size())
    snapshot.histogram = histograms_[static_cast<std::size_t>(reaction) - 1];
  return snapshot;
}

std::string ManySeriesRun::summary() const {
  std::vector<Moments> moments;
  // The series done are the first ones, seeded as in a run of that many.
  BatchSetup done = setup_;
  {
    std::lock_guard lock(mutex_);
    moments = moments_;
    done.series = seriesDone_;
  }
  return summaryComments(done) + summaryText(moments, &setup_.parameters);
}
