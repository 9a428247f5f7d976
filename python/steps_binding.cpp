#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/batch_run.h"
#include "python/bindings.h"
#include "python/python_call.h"

namespace py = pybind11;

namespace {

// One line of `--format steps`, laid out without gaps so that the structured
// array's fields sit one after the other.
#pragma pack(push, 1)
struct StepRecord {
  std::int64_t series;
  std::int32_t reaction;
  std::int32_t N;
  std::int32_t K;
  double YBegin;
  double YEnd;
  double WTerm;
  double DTerm;
  double XValue;
  double YValue;
  double asom;
};
#pragma pack(pop)

// The records travel to the calling thread as the bytes of the pieces' text:
// runBatch hands pieces over in run order and bounds how many wait, which is
// all the order and memory the records need.
class RecordWriter final : public ChunkWriter {
 public:
  bool tracesSteps() const override { return true; }

  void step(const ReactionId& id, const LogLine& line, ChunkOutput& out) override {
    // A start line shows only the point: its step columns are NaN, as the
    // CSV leaves them empty.
    const bool step = line.kind == LogLine::Kind::Long;
    const auto stepValue = [step](double value) { return step ? value : std::numeric_limits<double>::quiet_NaN(); };
    const StepRecord record{static_cast<std::int64_t>(id.series),
                            id.reaction,
                            line.N,
                            line.K,
                            stepValue(line.YBegin),
                            stepValue(line.YEnd),
                            stepValue(line.WTerm),
                            stepValue(line.DTerm),
                            line.XValue,
                            line.YValue,
                            stepValue(line.asom)};
    out.text.append(reinterpret_cast<const char*>(&record), sizeof record);
  }

  void endReaction(const ReactionId&, double, ChunkOutput&) override {}
};

// `budget`: the most bytes the records may take; more raise TooLargeError
// as soon as they are reached, before the whole run is held.
py::array_t<StepRecord> steps(const ParameterTexts& texts, std::uint64_t series, std::int32_t reactions,
                              std::uint64_t seed, std::uint32_t threads, std::uint64_t maxSteps,
                              std::uint64_t budget) {
  const BatchSetup setup = runSetup(texts, series, reactions, seed, threads, maxSteps);
  // The pieces are kept as they come and copied once into the array: a
  // string grown to the whole would need up to twice the result meanwhile.
  std::vector<std::string> pieces;
  std::uint64_t size = 0;
  runBatchInterruptibly(
      setup, [] { return std::make_unique<RecordWriter>(); },
      [&](ChunkOutput& piece) {
        size += piece.text.size();
        if (size > budget) {
          throw TooLargeError("steps needs more than " + std::to_string(budget) +
                              " bytes for its records, the memory available");
        }
        pieces.push_back(std::move(piece.text));
      });
  py::array_t<StepRecord> records(static_cast<py::ssize_t>(size / sizeof(StepRecord)));
  copyInterruptibly(pieces, reinterpret_cast<char*>(records.mutable_data()));
  return records;
}

}  // namespace

void bindSteps(py::module_& module) {
  PYBIND11_NUMPY_DTYPE(StepRecord, series, reaction, N, K, YBegin, YEnd, WTerm, DTerm, XValue, YValue, asom);
  module.def("steps", &steps, py::arg("texts"), py::arg("series"), py::arg("reactions"), py::arg("seed"),
             py::arg("threads"), py::arg("max_steps"), py::arg("budget"));
}
