/*
 * Turns simulated reactions into text or statistics and prints the summary table. A ChunkWriter
 * fills a chunk's output, either text rows or one Moments per reaction number. SummaryTable merges
 * such moments by row and keeps the rows past its memory limit in a temporary file. writeSummary
 * reads them back in blocks, twice, to align the columns, and sets the model's values beside them,
 * adjusted for the observation by observedMoments.
 */
#include "engine/batch_output.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <optional>
#include <utility>

#include "engine/student_t.h"
#include "model/checked.h"

namespace {

// Without a precision to_chars writes the shortest text that reads back as the same value. The
// longest double takes 24 characters and a 64-bit integer 20, so the buffer always suffices.
template <class Number>
void appendNumber(std::string& text, Number value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  text.append(buffer, end);
}

// "set,series,reaction," or "series,reaction," with the numbers.
void appendReaction(std::string& text, const ReactionId& id) {
  if (id.set > 0) {
    appendNumber(text, id.set);
    text += ',';
  }
  appendNumber(text, id.series);
  text += ',';
  appendNumber(text, id.reaction);
  text += ',';
}

// The time is written so that it reads back as the same double; CsvSummarizer depends on that to
// reach the same statistics.
class CsvWriter final : public ChunkWriter {
 public:
  void endReaction(const ReactionId& id, double time, ChunkOutput& out) override {
    appendReaction(out.text, id);
    appendNumber(out.text, time);
    out.text += '\n';
  }
};

class MomentsWriter final : public ChunkWriter {
 public:
  void endReaction(const ReactionId& id, double time, ChunkOutput& out) override {
    // Reactions count from 1 and firstReaction from 0: with firstReaction 65536, reaction 65537
    // uses slot 0. The reaction must lie past firstReaction, or the cast makes a huge index of a
    // negative difference.
    const auto index = static_cast<std::size_t>(id.reaction - 1 - out.firstReaction);
    if (out.moments.size() <= index) out.moments.resize(index + 1);
    out.moments[index].add(time);
  }
};

// Writes one row for each traced line, in the column order of formatHeader; the two must change
// together. The reaction's time is not used, so the rows show the model's steps without any
// observation.
class StepsWriter final : public ChunkWriter {
 public:
  bool tracesSteps() const override { return true; }
  void step(const ReactionId& id, const LogLine& line, ChunkOutput& out) override {
    std::string& text = out.text;
    appendReaction(text, id);
    appendNumber(text, line.N);
    text += ',';
    appendNumber(text, line.K);
    // A start line shows only the point; the step columns stay empty.
    const bool step = line.kind == LogLine::Kind::Long;
    // The comma is written even when the value is not, so that each row keeps the same number of
    // fields.
    for (const double value : {line.YBegin, line.YEnd, line.WTerm, line.DTerm}) {
      text += ',';
      if (step) appendNumber(text, value);
    }
    text += ',';
    appendNumber(text, line.XValue);
    text += ',';
    appendNumber(text, line.YValue);
    text += ',';
    if (step) appendNumber(text, line.asom);
    text += '\n';
  }
  void endReaction(const ReactionId&, double, ChunkOutput&) override {}
};

// Heads each reaction with a line such as "# set 2 series 7 reaction 3", then writes its steps.
// The time at the end is added only for observed runs.
class LogWriter final : public ChunkWriter {
 public:
  explicit LogWriter(bool observed) : observed_(observed) {}
  bool tracesSteps() const override { return true; }
  void beginReaction(const ReactionId& id, ChunkOutput& out) override {
    out.text += "# ";
    if (id.set > 0) out.text += "set " + std::to_string(id.set) + ' ';
    out.text += "series " + std::to_string(id.series) + " reaction " + std::to_string(id.reaction) + '\n';
  }
  void step(const ReactionId&, const LogLine& line, ChunkOutput& out) override {
    out.text += formatLogLine(line, ".");
    out.text += '\n';
  }
  // The steps are the model's; what was measured of the reaction follows them.
  void endReaction(const ReactionId&, double time, ChunkOutput& out) override {
    if (!observed_) return;
    out.text += "# observed rt ";
    appendNumber(out.text, time);
    out.text += '\n';
  }

 private:
  bool observed_;
};

// "  sigma=S  pc=P  t0=T", each value the shortest text that reads back as it.
std::string observationText(const Observation& observation) {
  // Each entry brings its two leading spaces, so the result can be appended straight to a line
  // already begun.
  std::string text;
  for (const auto& [name, value] : {std::pair<const char*, double>{"sigma", observation.sigma},
                                    {"pc", observation.pc},
                                    {"t0", observation.t0}}) {
    text += "  ";
    text += name;
    text += '=';
    appendNumber(text, value);
  }
  return text;
}

// An unnamed file in TMPDIR (or /tmp), gone when closed: cluster nodes point
// TMPDIR at their local scratch space.
std::FILE* temporaryFile() {
  // A TMPDIR that is set but empty counts as unset.
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/rtsim-batch-XXXXXX";
  const int descriptor = mkstemp(path.data());
  std::FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "w+b");
  if (!file) {
    // Saved first, because close() may change errno.
    const std::string reason = std::strerror(errno);
    if (descriptor >= 0) close(descriptor);
    throw std::runtime_error("cannot make a temporary file in " + path.substr(0, path.rfind('/')) + ": " + reason);
  }
  // The open stream keeps the data reachable without a name, so even a killed process leaves no
  // file behind from here on.
  unlink(path.c_str());
  return file;
}

// plainNumber of a column's values, made once for a run of the same value:
// the model's standard deviation never changes, the expected value no longer
// once its power has vanished, and a single series has no deviation at all.
class NumberText {
 public:
  // Bits are compared because a NaN never equals itself, and a column full of them would be
  // formatted anew for every row. The returned text changes with the next different value, so each
  // column needs its own object.
  const std::string& operator()(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    if (!made_ || bits != bits_) {
      text_ = plainNumber(x);
      bits_ = bits;
      made_ = true;
    }
    return text_;
  }

 private:
  std::uint64_t bits_ = 0;
  bool made_ = false;
  std::string text_;
};

}  // namespace

// Summary and Log get no header here: writeSummary makes its own once it knows the widths.
// CsvSummarizer::line recognises the Csv header by its exact text.
std::string formatHeader(BatchFormat format, bool sets) {
  const std::string set = sets ? "set," : "";
  switch (format) {
    case BatchFormat::Csv:
      return set + "series,reaction,rt\n";
    case BatchFormat::Steps:
      return set + "series,reaction,N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom\n";
    case BatchFormat::Summary:
    case BatchFormat::Log:
      break;
  }
  return {};
}

// Summary has no text per reaction; its writer only gathers moments, which are printed later from
// a SummaryTable.
std::unique_ptr<ChunkWriter> makeWriter(BatchFormat format, bool, bool observed) {
  switch (format) {
    case BatchFormat::Csv:
      return std::make_unique<CsvWriter>();
    case BatchFormat::Steps:
      return std::make_unique<StepsWriter>();
    case BatchFormat::Log:
      return std::make_unique<LogWriter>(observed);
    case BatchFormat::Summary:
      break;
  }
  return std::make_unique<MomentsWriter>();
}

void SummaryTable::absorb(const ChunkOutput& piece) {
  merge(static_cast<std::size_t>(piece.firstReaction), piece.moments);
}

// Splits the rows at memoryRows_. If that were 100, 30 rows from row 90 would put 10 into memory
// and 20 at the start of the file, since file offsets count from row memoryRows_.
void SummaryTable::merge(std::size_t first, std::span<const Moments> moments) {
  // Before the split below, which moves `first` and shortens `moments`.
  size_ = std::max(size_, first + moments.size());
  if (first < memoryRows_) {
    const std::size_t inMemory = std::min(moments.size(), memoryRows_ - first);
    if (memory_.size() < first + inMemory) memory_.resize(first + inMemory);
    for (std::size_t i = 0; i < inMemory; ++i) memory_[first + i].merge(moments[i]);
    moments = moments.subspan(inMemory);
    first += inMemory;
  }
  if (moments.empty()) return;
  // Made at the first row that needs it, so a small table never touches the disk.
  if (!spill_) spill_.reset(temporaryFile());
  // Rows never written read as zero bytes: empty statistics. Rows past the
  // ones written so far (every row, for one long series) are taken as they
  // are, as merging into empty statistics does.
  std::vector<Moments> rows;
  std::span<const Moments> merged = moments;
  // Some of these rows may already be in the file: they are read back, merged and written again.
  // Rows past the file's end come back empty from read().
  if (first - memoryRows_ < filedRows_) {
    rows.resize(moments.size());
    read(first, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].merge(moments[i]);
    merged = rows;
  }
  filedRows_ = std::max(filedRows_, first - memoryRows_ + merged.size());
  // Rows are filed as their raw bytes, so Moments must stay trivially copyable.
  const auto* bytes = reinterpret_cast<const char*>(merged.data());
  std::size_t left = merged.size_bytes();
  auto offset = static_cast<off_t>((first - memoryRows_) * sizeof(Moments));
  // A write that the system cuts short (a disk that fills up) sets no error;
  // the next one, which gets nothing done, fails with the reason.
  while (left > 0) {
    // pwrite and pread take their own offset and bypass the stream's buffer, so the FILE only owns
    // the descriptor and needs no seek or flush.
    const ssize_t n = pwrite(fileno(spill_.get()), bytes, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so a full disk is named as the reason.
      throw std::runtime_error(std::string("cannot write a temporary file: ") + std::strerror(n < 0 ? errno : ENOSPC));
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
    offset += n;
  }
}

// All rows start out empty, so any that neither memory nor the file holds come back as empty
// statistics instead of an error.
void SummaryTable::read(std::size_t first, std::span<Moments> out) const {
  std::fill(out.begin(), out.end(), Moments());
  for (std::size_t i = 0; i < out.size() && first + i < std::min(memoryRows_, memory_.size()); ++i) {
    out[i] = memory_[first + i];
  }
  if (!spill_ || first + out.size() <= memoryRows_) return;
  // The rows that memory answers for. With memoryRows_ at 100 and 30 rows wanted from row 90, 10
  // are skipped and the file is read from offset 0.
  const std::size_t skip = first < memoryRows_ ? memoryRows_ - first : 0;
  const std::span<Moments> beyond = out.subspan(skip);
  const auto offset = static_cast<off_t>((first + skip - memoryRows_) * sizeof(Moments));
  if (pread(fileno(spill_.get()), beyond.data(), beyond.size_bytes(), offset) < 0) {
    throw std::runtime_error(std::string("cannot read a temporary file: ") + std::strerror(errno));
  }
}

// Past the memory rows this costs a file read per call, so a loop over many rows should use read()
// with a block.
Moments SummaryTable::at(std::size_t index) const {
  Moments m;
  read(index, std::span(&m, 1));
  return m;
}

std::string plainNumber(double x, int significant) {
  if (std::isnan(x)) return "-";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Handled here because the logarithm below has no finite value for 0.
  if (x == 0) return "0";
  // std::to_chars with a precision writes what printf's %.*g and %.*f write
  // (correctly rounded, ties to even), without the format parsing and without
  // the numeric locale a window's toolkit sets (a decimal comma in German).
  char buffer[64];
  // Very small and very large values take the general form, which also bounds the length of the
  // fixed form for the buffer.
  if (std::fabs(x) < 1e-4 || std::fabs(x) >= 1e15) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, significant).ptr;
    return std::string(buffer, end);
  }
  // The place of the first digit sets the decimals: 0.00123 to 4 digits has magnitude -3, so 6
  // decimals give "0.001230", trimmed to "0.00123". Digits before the point are never rounded
  // away: 123456 to 4 digits would need -2 decimals, gets 0 and stays whole.
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(x))));
  const int decimals = std::max(0, significant - 1 - magnitude);
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  // Only behind a point may zeros go, or "100" would become "1". "3.000" loses its zeros first and
  // then the bare point.
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

// Every line begins with '#', which CsvSummarizer skips as a comment.
std::string summaryComments(const BatchSetup& setup, std::string_view setsFile) {
  std::string text = "# rtsim " RTSIM_VERSION "\n# ";
  if (setup.sets.empty()) {
    const ModelParameters& p = setup.parameters;
    const std::pair<const char*, double> values[] = {{"A", p.A},   {"a1", p.a1}, {"a0", p.a0},
                                                     {"c1", p.c1}, {"c0", p.c0}, {"y0", p.y0}};
    for (const auto& [name, value] : values) {
      // The first value follows "# " directly; only later ones need the gap.
      if (text.back() != ' ') text += "  ";
      text += name;
      text += '=';
      appendNumber(text, value);
    }
  } else {
    text += "parameters=" + std::string(setsFile) + "  sets=" + std::to_string(setup.sets.size());
  }
  if (!setup.observation.none()) text += observationText(setup.observation);
  text += "\n# seed=" + std::to_string(setup.seed) + "  series=" + std::to_string(setup.series) +
          "  reactions=" + std::to_string(setup.reactions) + '\n';
  const std::uint64_t total = setup.totalSeries();
  // `first` counts from 0 and `end` is exclusive, so 100 and 200 print as "101 to 200". An `end`
  // past the total is cut to it.
  if (setup.first > 0 || setup.end < total) {
    text += "# only the series " + std::to_string(setup.first + 1) + " to " + std::to_string(std::min(setup.end, total)) +
            " of " + std::to_string(total) + '\n';
  }
  return text;
}

// Treats what is observed as a mixture: with weight 1 - pc the model's time plus noise of
// deviation sigma, with weight pc a time spread evenly over the axis span, all shifted by t0. The
// variance is the weighted variances plus a term for the distance between the two means. For mean
// 4, sd 1, span 12, pc 0.5 and no sigma or t0, the mean is 5 and the variance 0.5 + 6 + 1 = 7.5.
std::pair<double, double> observedMoments(double mean, double sd, double axisSpan, const Observation& observation) {
  if (observation.none()) return {mean, sd};
  const long double t0 = observation.t0, pc = observation.pc, sigma = observation.sigma;
  const long double modelMean = t0 + mean;
  if (pc == 0) {
    // A shift alone leaves the deviation as it is; returning sd itself avoids the rounding of
    // squaring it and taking the root.
    if (sigma == 0) return {static_cast<double>(modelMean), sd};
    return {static_cast<double>(modelMean), static_cast<double>(std::sqrt(static_cast<long double>(sd) * sd + sigma * sigma))};
  }
  const long double span = axisSpan;
  const long double contaminantMean = t0 + span / 2;
  const long double difference = modelMean - contaminantMean;
  const long double variance = (1 - pc) * (static_cast<long double>(sd) * sd + sigma * sigma) +
                               pc * span * span / 12 + pc * (1 - pc) * difference * difference;
  return {static_cast<double>((1 - pc) * modelMean + pc * contaminantMean), static_cast<double>(std::sqrt(variance))};
}

// Without a model the last two columns and the closing line are left out. `write` receives the
// text in pieces, in order, and must not keep the views, as the buffer behind them is reused.
void writeSummary(const SummaryTable& simulated, const ModelParameters* model, std::uint64_t set,
                  const std::function<void(std::string_view)>& write, const Observation& observation) {
  constexpr std::size_t kBlock = 65536;
  const std::size_t rows = simulated.size();
  // The cells of a row, viewing texts that stay unchanged until the next row
  // is made: a row is neither built nor copied as strings.
  struct Row {
    // Seven is the full row: set, N, mean, sd, ci95, expected and model_sd. rowAt must push its
    // cells in the order of the header.
    std::array<std::string_view, 7> cells;
    std::size_t size = 0;
    void push(std::string_view cell) { cells[size++] = cell; }
  };
  Row header;
  if (set > 0) header.push("set");
  for (const std::string_view name : {"N", "mean", "sd", "ci95"}) header.push(name);
  if (model) {
    header.push("expected");
    header.push("model_sd");
  }
  // In the order the window first computes them.
  double axisSpan = 0, meanRT = 0, modelSd = 0, q = 0;
  // The expected values are computed once when few, for each pass when many.
  std::vector<double> expected;
  std::optional<ExpectedReactionTimes> expectedTimes;
  auto expectedAt = [&](std::size_t i) {
    // While the vector is being filled, the index asked for equals its size, so this falls through
    // to the computation.
    if (i < expected.size()) return expected[i];
    if (!expectedTimes) expectedTimes.emplace(*model);
    return expectedTimes->at(static_cast<std::int32_t>(i + 1));
  };
  if (model) {
    axisSpan = model->AxisSpan();
    meanRT = model->MeanRT();
    modelSd = model->MeanPlusSD() - meanRT;
    q = model->q();
    if (rows <= SummaryTable::kMemoryRows) {
      for (std::size_t i = 0; i < rows; ++i) expected.push_back(expectedAt(i));
    }
  }
  std::vector<Moments> block(std::min(rows, kBlock));
  // No block read yet. With 100000 rows, blocks start at rows 0 and 65536, and the second pass
  // reads both again; up to 65536 rows a single read serves both passes.
  std::size_t blockFirst = SIZE_MAX;
  Row row;
  const std::string setText = std::to_string(set);
  char numberBuffer[24];
  NumberText meanText, sdText, halfWidthText, expectedText, modelSdText;
  auto rowAt = [&](std::size_t i) -> const Row& {
    if (blockFirst == SIZE_MAX || i < blockFirst || i - blockFirst >= block.size()) {
      blockFirst = i;
      simulated.read(i, std::span(block).first(std::min(kBlock, rows - i)));
    }
    const Moments& m = block[i - blockFirst];
    const double sd = m.standardDeviation();
    // Half the width of the 95% confidence interval of the mean: 25 values with sd 2 give 2.064 *
    // 2 / 5, about 0.83. Below two values there are no degrees of freedom, so the result of
    // standardDeviation() is passed on.
    const double halfWidth = m.count < 2 ? sd : studentT975(m.count - 1) * sd / std::sqrt(static_cast<double>(m.count));
    row.size = 0;
    if (set > 0) row.push(setText);
    const auto numberEnd = std::to_chars(numberBuffer, numberBuffer + sizeof numberBuffer, i + 1).ptr;
    // The cell views numberBuffer, which is declared outside the lambda so that it outlives the
    // call; the next row overwrites it.
    row.push(std::string_view(numberBuffer, static_cast<std::size_t>(numberEnd - numberBuffer)));
    row.push(meanText(m.mean()));
    row.push(sdText(sd));
    row.push(halfWidthText(halfWidth));
    if (model) {
      // These are the model's mean and sd, hiding the simulated sd that was pushed above.
      const auto [mean, sd] = observedMoments(expectedAt(i), modelSd, axisSpan, observation);
      row.push(expectedText(mean));
      row.push(modelSdText(sd));
    }
    return row;
  };

  // Two passes, the first for the widths of the columns, so that no table is
  // ever held as text.
  std::array<std::size_t, 7> widths{};
  auto widen = [&](const Row& r) {
    for (std::size_t c = 0; c < r.size; ++c) widths[c] = std::max(widths[c], r.cells[c].size());
  };
  widen(header);
  for (std::size_t i = 0; i < rows; ++i) widen(rowAt(i));

  std::string text;
  auto append = [&](const Row& r) {
    for (std::size_t c = 0; c < r.size; ++c) {
      if (c > 0) text += "  ";
      // Pads on the left, so numbers line up at their right edge. widths must already cover every
      // row, or this subtraction would wrap around.
      text.append(widths[c] - r.cells[c].size(), ' ');
      text += r.cells[c];
    }
    text += '\n';
    // Passes the text on at about 1 MiB, which keeps memory bounded however many rows there are.
    if (text.size() >= (std::size_t{1} << 20)) {
      write(text);
      text.clear();
    }
  };
  append(header);
  for (std::size_t i = 0; i < rows; ++i) append(rowAt(i));
  if (model) {
    if (set > 0) text += "set=" + std::to_string(set) + "  ";
    // Only the mean is adjusted for the observation; AxisSpan and q are the model's own.
    text += "MeanRT=" + plainNumber(observedMoments(meanRT, modelSd, axisSpan, observation).first) +
            "  AxisSpan=" + plainNumber(axisSpan) + "  q=" + plainNumber(q);
    if (!observation.none()) text += observationText(observation);
    text += '\n';
  }
  write(text);
}

// Goes through the same table and writer as a run's summary, so the texts agree, but gathers the
// result in one string.
std::string summaryText(const std::vector<Moments>& simulated, const ModelParameters* model, std::uint64_t set,
                        const Observation& observation) {
  SummaryTable table;
  ChunkOutput piece;
  piece.moments = simulated;
  table.absorb(piece);
  std::string text;
  writeSummary(table, model, set, [&](std::string_view piece) { text += piece; }, observation);
  return text;
}
