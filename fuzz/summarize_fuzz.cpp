// The reader of `summarize` on any bytes: it never crashes, refuses with the
// file and line, and what it accepts sums up as a run's tables do: the sets in
// order, every reaction number of a set counted once per series, and finite
// statistics. The first byte sets the chunk size, so that inputs cross chunks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/summarize.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "summarize: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t reactionsPerChunk = 1 + data[0] % 8;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint64_t> sets;
  CsvSummarizer summarizer(
      [&](std::uint64_t set, const SummaryTable& table) {
        require(sets.empty() || set > sets.back(), "sets out of order");
        sets.push_back(set);
        require(table.size() > 0, "an empty table");
        const std::uint64_t series = table.at(0).count;
        for (std::size_t n = 0; n < table.size(); ++n) {
          const Moments m = table.at(n);
          require(m.count == series, "reaction numbers counted unequally");
          require(std::isfinite(m.mean()) && m.mean() >= 0, "a mean that no reaction times give");
          require(m.count < 2 || std::isfinite(m.standardDeviation()), "a standard deviation that is not finite");
        }
      },
      reactionsPerChunk);
  try {
    std::uint64_t line = 0;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      summarizer.line(text.substr(0, end), "times.csv", ++line);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    summarizer.finish();
  } catch (const SummarizeError& error) {
    require(std::string_view(error.what()).starts_with("times.csv:"), "an error without the file and line");
  }
  return 0;
}
