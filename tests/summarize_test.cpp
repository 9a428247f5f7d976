#include "batch/summarize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_parameters.h"

namespace {

// The statistics of the run itself and of its CSV read back, bit for bit:
// several series a chunk, chunks cut by a slice, sets, and series long enough
// to come in pieces.
TEST(CsvSummarizer, SumsUpAsTheRunDoes) {
  struct Case {
    std::uint64_t series;
    std::int32_t reactions;
    std::uint64_t reactionsPerChunk;
    std::uint64_t first;
  };
  const ModelParameters p = readBatchParameters({"5", "1", "1", "0.5", "0.5", "5"}).parameters;
  const ModelParameters q = readBatchParameters({"3", "2", "1", "1", "0.5", "0"}).parameters;
  for (const Case& c : {Case{23, 3, 10, 0}, Case{23, 3, 10, 5}, Case{2, 70000, 16384, 0}}) {
    BatchSetup setup;
    setup.sets = {p, q};
    setup.series = c.series;
    setup.reactions = c.reactions;
    setup.reactionsPerChunk = c.reactionsPerChunk;
    setup.first = c.first;
    setup.seed = 4;
    setup.threads = 2;

    std::vector<std::vector<Moments>> direct;
    SummaryTable table;
    std::uint64_t set = 0;
    auto keep = [&](const SummaryTable& t) {
      std::vector<Moments> rows(t.size());
      t.read(0, rows);
      direct.push_back(rows);
    };
    runBatch(
        setup, [] { return makeWriter(BatchFormat::Summary, true); },
        [&](ChunkOutput& piece) {
          if (piece.set != set && set != 0) {
            keep(table);
            table = SummaryTable();
          }
          set = piece.set;
          table.absorb(piece);
        },
        nullptr);
    keep(table);

    std::string csv = formatHeader(BatchFormat::Csv, true);
    runBatch(
        setup, [] { return makeWriter(BatchFormat::Csv, true); }, [&](ChunkOutput& piece) { csv += piece.text; },
        nullptr);
    std::vector<std::vector<Moments>> readBack;
    std::vector<std::uint64_t> sets;
    CsvSummarizer summarizer(
        [&](std::uint64_t s, const SummaryTable& t) {
          sets.push_back(s);
          std::vector<Moments> rows(t.size());
          t.read(0, rows);
          readBack.push_back(rows);
        },
        c.reactionsPerChunk);
    std::uint64_t line = 0;
    for (std::size_t start = 0; start < csv.size();) {
      const std::size_t end = csv.find('\n', start);
      summarizer.line(std::string_view(csv).substr(start, end - start), "times.csv", ++line);
      start = end + 1;
    }
    summarizer.finish();

    EXPECT_EQ(sets, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_EQ(readBack.size(), direct.size());
    for (std::size_t s = 0; s < direct.size(); ++s) {
      ASSERT_EQ(readBack[s].size(), direct[s].size());
      for (std::size_t n = 0; n < direct[s].size(); ++n) {
        EXPECT_EQ(readBack[s][n].count, direct[s][n].count);
        EXPECT_EQ(readBack[s][n].mean, direct[s][n].mean) << "set " << s + 1 << " reaction " << n + 1;
        EXPECT_EQ(readBack[s][n].squaredDeviations, direct[s][n].squaredDeviations);
      }
    }
  }
}

}  // namespace
