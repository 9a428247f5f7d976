// simulate_rt and rt_steps: the runs of rtsim-batch --format csv and steps.
#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/batch_run.h"
#include "engine/observation.h"
#include "r_call.h"

namespace {

// The run the R layer asked for: one parameter set, or the sets of a data
// frame when `sets` is not empty.
BatchSetup setupOf(const Rcpp::CharacterVector& texts, const std::string& sets, double series, int reactions,
                   const std::string& seed, int threads, double maxSteps) {
  BatchSetup setup;
  const ParameterTexts parameters = parameterTexts(texts);
  if (sets.empty()) {
    setup.parameters = readParameters(parameters);
  } else {
    setup.sets = readSets(sets, parameters);
  }
  setup.series = static_cast<std::uint64_t>(series);
  setup.reactions = reactions;
  setup.seed = readSeed(seed);
  setup.threads = threadCount(static_cast<std::uint32_t>(threads));
  setup.maxSteps = static_cast<std::uint64_t>(maxSteps);
  return setup;
}

// Series s (from 1) of set k (from 1, or 0 without sets) in the run's order.
std::uint64_t runIndex(const BatchSetup& setup, const ReactionId& id) {
  return (id.set > 0 ? (id.set - 1) * setup.series : 0) + (id.series - 1);
}

// Puts every reaction time in its cell. Each worker writes the cells of its
// own series only; runBatch joins them before R sees the vector.
class VectorWriter final : public ChunkWriter {
 public:
  VectorWriter(const BatchSetup& setup, double* times) : setup_(setup), times_(times) {}

  void endReaction(const ReactionId& id, double time, ChunkOutput&) override {
    times_[runIndex(setup_, id) * static_cast<std::uint64_t>(setup_.reactions) +
           static_cast<std::uint64_t>(id.reaction - 1)] = time;
  }

 private:
  const BatchSetup& setup_;
  double* times_;
};

// One line of --format steps, carried to R's thread as bytes of the pieces'
// text, which runBatch hands over in run order.
struct StepRecord {
  double set;
  double series;
  int reaction;
  int N;
  int K;
  bool step;
  double values[7];  // YBegin, YEnd, WTerm, DTerm, XValue, YValue, asom
};

class RecordWriter final : public ChunkWriter {
 public:
  bool tracesSteps() const override { return true; }

  void step(const ReactionId& id, const LogLine& line, ChunkOutput& out) override {
    const StepRecord record{static_cast<double>(id.set),
                            static_cast<double>(id.series),
                            id.reaction,
                            line.N,
                            line.K,
                            line.kind == LogLine::Kind::Long,
                            {line.YBegin, line.YEnd, line.WTerm, line.DTerm, line.XValue, line.YValue, line.asom}};
    out.text.append(reinterpret_cast<const char*>(&record), sizeof record);
  }

  void endReaction(const ReactionId&, double, ChunkOutput&) override {}
};

}  // namespace

// `observation`: sigma, pc and t0, numbers that the R layer has checked to
// be numbers; their ranges are checked here, before the parameters are read.
extern "C" SEXP rtsim_simulate(SEXP texts, SEXP sets, SEXP series, SEXP reactions, SEXP seed, SEXP threads,
                               SEXP maxSteps, SEXP observation) {
  BEGIN_RCPP
  return guarded([&]() -> SEXP {
    const Rcpp::NumericVector values(observation);
    const Observation observed{values[0], values[1], values[2]};
    try {
      checkObservation(observed);
    } catch (const std::invalid_argument& error) {
      throw RFailure("rtsim_option_error", error.what());
    }
    BatchSetup setup = setupOf(texts, Rcpp::as<std::string>(sets), Rcpp::as<double>(series),
                               Rcpp::as<int>(reactions), Rcpp::as<std::string>(seed), Rcpp::as<int>(threads),
                               Rcpp::as<double>(maxSteps));
    setup.observation = observed;
    const double cells = static_cast<double>(setup.totalSeries()) * setup.reactions;
    Rcpp::NumericVector times(static_cast<R_xlen_t>(cells));
    double* data = times.begin();
    runBatchInterruptibly(
        setup, [&] { return std::make_unique<VectorWriter>(setup, data); }, [](ChunkOutput&) {});
    return times;
  });
  END_RCPP
}

extern "C" SEXP rtsim_steps(SEXP texts, SEXP sets, SEXP series, SEXP reactions, SEXP seed, SEXP threads,
                            SEXP maxSteps) {
  BEGIN_RCPP
  return guarded([&]() -> SEXP {
    const BatchSetup setup = setupOf(texts, Rcpp::as<std::string>(sets), Rcpp::as<double>(series),
                                     Rcpp::as<int>(reactions), Rcpp::as<std::string>(seed), Rcpp::as<int>(threads),
                                     Rcpp::as<double>(maxSteps));
    std::string bytes;
    runBatchInterruptibly(
        setup, [] { return std::make_unique<RecordWriter>(); }, [&](ChunkOutput& piece) { bytes += piece.text; });
    const R_xlen_t n = static_cast<R_xlen_t>(bytes.size() / sizeof(StepRecord));
    Rcpp::NumericVector set(n), series(n);
    Rcpp::IntegerVector reaction(n), N(n), K(n);
    std::array<Rcpp::NumericVector, 7> values;
    for (auto& column : values) column = Rcpp::NumericVector(n);
    for (R_xlen_t i = 0; i < n; ++i) {
      StepRecord record;
      std::memcpy(&record, bytes.data() + static_cast<std::size_t>(i) * sizeof record, sizeof record);
      set[i] = record.set;
      series[i] = record.series;
      reaction[i] = record.reaction;
      N[i] = record.N;
      K[i] = record.K;
      // A start line shows only the point (XValue, YValue): the CSV leaves
      // the other cells empty, R has NA there.
      for (std::size_t c = 0; c < values.size(); ++c) {
        const bool point = c == 4 || c == 5;
        values[c][i] = record.step || point ? record.values[c] : NA_REAL;
      }
    }
    return Rcpp::List::create(Rcpp::Named("set") = set, Rcpp::Named("series") = series,
                              Rcpp::Named("reaction") = reaction, Rcpp::Named("N") = N, Rcpp::Named("K") = K,
                              Rcpp::Named("YBegin") = values[0], Rcpp::Named("YEnd") = values[1],
                              Rcpp::Named("WTerm") = values[2], Rcpp::Named("DTerm") = values[3],
                              Rcpp::Named("XValue") = values[4], Rcpp::Named("YValue") = values[5],
                              Rcpp::Named("asom") = values[6]);
  });
  END_RCPP
}
