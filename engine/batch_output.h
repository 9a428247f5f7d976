#ifndef RTSIM_ENGINE_BATCH_OUTPUT_H
#define RTSIM_ENGINE_BATCH_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/batch_run.h"
#include "engine/moments.h"
#include "engine/observation.h"
#include "model/parameters.h"

/// What rtsim-batch prints.
enum class BatchFormat {
  Summary,  ///< a table of statistics per reaction number
  Csv,      ///< every reaction time
  Steps,    ///< every step of every reaction, as CSV
  Log,      ///< every step as the window's log box shows it
};

/// The CSV header line of a format with a newline ("series,reaction,rt\n"),
/// led by a `set` column when there are sets; empty for the summary and the log.
std::string formatHeader(BatchFormat format, bool sets);

/// The writer of a format's lines (and, for the summary, statistics per
/// reaction number, in ChunkOutput::moments). Numbers are written as the
/// shortest text that reads back as the same double; the log as the window
/// writes it, with a point as the decimal separator. `observed`: the run has
/// an observation, and the log ends each reaction with a line
/// "# observed rt X", the observed time of that reaction (its steps are the
/// model's).
std::unique_ptr<ChunkWriter> makeWriter(BatchFormat format, bool sets, bool observed = false);

/// The statistics of one set (or of a run without sets), one per reaction
/// number, summed up piece by piece in run order. The first `memoryRows` are
/// held in memory; those beyond, in a temporary file (sizeof(Moments) bytes a reaction
/// number), so that memory stays bounded however many reactions a series has.
class SummaryTable {
 public:
  static constexpr std::size_t kMemoryRows = std::size_t{1} << 20;

  explicit SummaryTable(std::size_t memoryRows = kMemoryRows) : memoryRows_(memoryRows) {}

  /// Adds a piece's statistics to those of its reaction numbers. Throws when
  /// the temporary file cannot be written.
  void absorb(const ChunkOutput& piece);
  /// Reaction numbers with statistics so far.
  std::size_t size() const { return size_; }
  /// Copies the statistics of reaction numbers first + 1, first + 2, ... into `out`.
  void read(std::size_t first, std::span<Moments> out) const;
  Moments at(std::size_t index) const;

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  void merge(std::size_t first, std::span<const Moments> moments);

  std::size_t memoryRows_;
  std::size_t size_ = 0;
  std::vector<Moments> memory_;
  std::unique_ptr<std::FILE, Closer> spill_;
  std::size_t filedRows_ = 0;  // rows from memoryRows_ on that the file holds
};

/// Writes the summary table in pieces of about a megabyte: a header line, then per reaction number N its simulated
/// mean reaction time, standard deviation, the half-width of the mean's 95 %
/// confidence interval (Student's t), and, when `model` is given,
/// ExpectedRT(N) and the model's standard deviation, then a line with MeanRT,
/// AxisSpan and q. With `set` above 0 a first column holds it and the model
/// line begins "set=K". Columns are aligned with spaces; "-" stands for a
/// value that one series cannot give. The model's arithmetic errors are thrown.
/// With an `observation` (not none()) the expected values, their SD and
/// MeanRT are those of the observed times (observedMoments), AxisSpan and q
/// stay the model's, and the model line ends with "  sigma=S  pc=P  t0=T".
void writeSummary(const SummaryTable& simulated, const ModelParameters* model, std::uint64_t set,
                  const std::function<void(std::string_view)>& write, const Observation& observation = {});

/// The mean and SD of an observed time whose model time has mean `mean` and
/// SD `sd`, under `observation` with contaminants uniform over [t0, t0 +
/// axisSpan]: the mixture of t0 + time + sigma·z (weight 1 − pc) and the
/// contaminant (weight pc), mean (1 − pc)(t0 + mean) + pc(t0 + axisSpan/2)
/// and variance (1 − pc)(sd² + sigma²) + pc·axisSpan²/12 + pc(1 − pc)·d²,
/// d the difference of the two means. In the extended format; the model's
/// values themselves when the observation is none(), and `sd` itself when
/// only t0 is given.
std::pair<double, double> observedMoments(double mean, double sd, double axisSpan, const Observation& observation);

/// The comment lines that lead a summary, each begun with "# ": the program
/// and its version, the six parameters (or the sweep file `setsFile` and its
/// number of sets), the seed, the series S per set and the reactions L, and
/// the slice when the setup is one. The setup's observation, unless none(),
/// ends the parameters' line: "  sigma=S  pc=P  t0=T".
std::string summaryComments(const BatchSetup& setup, std::string_view setsFile = {});

/// writeSummary into a string.
std::string summaryText(const std::vector<Moments>& simulated, const ModelParameters* model, std::uint64_t set = 0,
                        const Observation& observation = {});

/// `x` with nine significant digits: in plain decimal notation (trailing zeros
/// dropped) from 1e-4 up to 1e15, in exponent notation ("4.94065646e-324")
/// beyond, so that no cell is long. "-" for NaN.
std::string plainNumber(double x, int significant = 9);

#endif
