// The lane engine against the scalar path: series of any parameters, lengths
// and seeds, on every lane path of the processor, with lanes sent to the
// scalar path at random; the same reaction times bit for bit, and where the
// scalar path raises an error, lanes that give up.
#include <optional>
#include <vector>

#include "fuzz_input.h"
#include "model/lane_simulation.h"
#include "model/simulation.h"

namespace {

// Keeps every reaction short, however slowly its work accumulates.
constexpr std::uint64_t kMaxSteps = 2000;

std::optional<std::vector<double>> scalarSeries(const ModelParameters& p, std::uint64_t seed, std::size_t length) {
  const QuietReactions reactions(p, kMaxSteps);
  Xoshiro256Uniform random(seed);
  SeriesState series;
  series.PreviousA1 = p.a1;
  RunState run;
  std::vector<double> times;
  try {
    for (std::size_t n = 1; n <= length; ++n) {
      series.ReactionNumber = static_cast<std::int32_t>(n);
      run.WTerm = 0;
      run.DTerm = 0;
      reactions.run(series, run, random);
      times.push_back(run.XValue);
    }
  } catch (const checked::ArithmeticError&) {
    return std::nullopt;
  } catch (const StepLimitError&) {
    return std::nullopt;
  }
  return times;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  ModelParameters p;
  p.A = input.positive();
  p.a1 = input.positive();
  p.a0 = input.positive();
  p.c1 = input.positive();
  p.c0 = input.positive();
  p.y0 = std::fabs(input.finite());
  const std::uint64_t shape = input.bits();
  const std::uint64_t seed = input.bits();
  const std::size_t count = 1 + shape % 19;
  const double forcedDoubt = static_cast<double>((shape >> 8) % 5) / 4;
  std::vector<std::size_t> lengths;
  bool failing = false;
  std::vector<std::optional<std::vector<double>>> expected;
  for (std::size_t s = 0; s < count; ++s) {
    lengths.push_back((shape >> (16 + 2 * s)) % 4 * (1 + s % 5));
    expected.push_back(scalarSeries(p, seriesSeed(seed, s), lengths.back()));
    failing = failing || !expected.back();
  }
  for (LanePath path : {LanePath::Avx2, LanePath::Avx512}) {
    if (availableLanePath(path) != path) continue;
    std::vector<std::vector<double>> times;
    std::vector<SeriesJob> jobs;
    for (std::size_t s = 0; s < count; ++s) times.emplace_back(lengths[s]);
    for (std::size_t s = 0; s < count; ++s) jobs.push_back({seriesSeed(seed, s), times[s]});
    LaneOptions options;
    options.path = path;
    options.maxSteps = kMaxSteps;
    options.forcedDoubt = forcedDoubt;
    // Now and then a lanes' limit on steps that sends long reactions whole
    // to the scalar path.
    if ((shape >> 62) & 1) options.laneSteps = 8 + (shape >> 56) % 32;
    const bool done = simulateInLanes(p, jobs, options);
    if (done == failing) {
      std::fprintf(stderr, "width %d: lanes %s, scalar path %s\n", laneWidth(path), done ? "done" : "gave up",
                   failing ? "raised an error" : "done");
      std::abort();
    }
    if (failing) continue;
    for (std::size_t s = 0; s < count; ++s)
      for (std::size_t n = 0; n < lengths[s]; ++n)
        requireSame({std::bit_cast<std::uint64_t>(times[s][n]), {}},
                    {std::bit_cast<std::uint64_t>((*expected[s])[n]), {}}, "reaction time");
  }
  return 0;
}
