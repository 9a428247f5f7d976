/*
 * Checks that the statistics made from a CSV match those a run makes directly, and that malformed
 * CSV text is refused with an exact message. The first test runs the same setup twice, once into
 * summary tables and once into CSV text, then feeds that text line by line to a CsvSummarizer and
 * compares the results set by set. The second sends short hand-written texts through a helper that
 * turns a SummarizeError into a string to compare.
 */
#include "cli/summarize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/batch_parameters.h"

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
  // In the last case 70000 reactions do not fit in four chunks of 16384 (65536), so one series
  // spans at least five pieces.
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
          // The table holds one set at a time, so it is kept and emptied when the first piece of
          // the next set arrives, before that piece is absorbed. Sets count from 1; 0 means no
          // piece has come yet and keeps an empty table from being stored.
          if (piece.set != set && set != 0) {
            keep(table);
            table = SummaryTable();
          }
          set = piece.set;
          table.absorb(piece);
        },
        nullptr);
    // No later piece announces the end of the last set, so it is kept here.
    keep(table);

    std::string csv = formatHeader(BatchFormat::Csv, true);
    runBatch(
        setup, [] { return makeWriter(BatchFormat::Csv, true); }, [&](ChunkOutput& piece) { csv += piece.text; },
        nullptr);
    std::vector<std::vector<Moments>> readBack;
    std::vector<std::uint64_t> sets;
    // The summarizer gets the run's own chunk size: floating-point sums depend on how they are
    // grouped, and the comparison below is exact.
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
      // The newline is left out of the line and stepped over by end + 1, so the last line must end
      // in one too.
      summarizer.line(std::string_view(csv).substr(start, end - start), "times.csv", ++line);
      start = end + 1;
    }
    // Only the end of the input shows that the last set is complete.
    summarizer.finish();

    EXPECT_EQ(sets, (std::vector<std::uint64_t>{1, 2}));
    // Fatal on a mismatch, because the loops index both results with the same numbers.
    ASSERT_EQ(readBack.size(), direct.size());
    for (std::size_t s = 0; s < direct.size(); ++s) {
      ASSERT_EQ(readBack[s].size(), direct[s].size());
      for (std::size_t n = 0; n < direct[s].size(); ++n) {
        EXPECT_EQ(readBack[s][n].count, direct[s][n].count);
        EXPECT_EQ(readBack[s][n].mean(), direct[s][n].mean()) << "set " << s + 1 << " reaction " << n + 1;
        EXPECT_EQ(readBack[s][n].squaredDeviations, direct[s][n].squaredDeviations);
      }
    }
  }
}

// Feeds `text` line by line as one input named times.csv; returns the sets
// summed up, or the error's text.
struct Reading {
  std::vector<std::uint64_t> sets;
  std::vector<std::uint64_t> counts;  // of reaction 1, per set
  // Stays empty when the whole text is accepted.
  std::string error;
};

Reading summarize(std::string_view text) {
  Reading reading;
  CsvSummarizer summarizer([&](std::uint64_t set, const SummaryTable& t) {
    reading.sets.push_back(set);
    reading.counts.push_back(t.at(0).count);
  });
  try {
    std::uint64_t line = 0;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      // Without a final newline, substr(0, npos) takes the rest and the text is then emptied.
      // Blank lines are passed on and counted too, so line numbers in messages match the text.
      summarizer.line(text.substr(0, end), "times.csv", ++line);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    summarizer.finish();
  } catch (const SummarizeError& error) {
    reading.error = error.what();
  }
  return reading;
}

// What a run never writes is refused with the line; a byte-order mark and
// blank lines, which editors and spreadsheets add, are not.
TEST(CsvSummarizer, RefusesWhatNoRunWrites) {
  // Rows of three fields are series, reaction and time; rows of four have the set in front. So
  // "1,7,1,5" after "2,1,1,5" is set 1, series 7 after set 2. The first row settles the number of
  // fields, which makes "1,2" after "1,1,5" an error.
  const std::pair<const char*, const char*> cases[] = {
      {"1,1,nan\n", "times.csv:1: the reaction time 'nan' is not a finite number from 0"},
      {"1,1,inf\n", "times.csv:1: the reaction time 'inf' is not a finite number from 0"},
      {"1,1,-inf\n", "times.csv:1: the reaction time '-inf' is not a finite number from 0"},
      {"1,1,-2.5\n", "times.csv:1: the reaction time '-2.5' is not a finite number from 0"},
      {"1,1,5\n2,1,5\n4,1,5\n", "times.csv:3: series 4 comes after series 2: the series between are missing"},
      {"1,1,5\n2,1,5\n1,1,5\n", "times.csv:3: series 1 comes after series 2"},
      {"2,1,1,5\n1,7,1,5\n", "times.csv:2: set 1, series 7 comes after set 2, series 1"},
      {"1,1,1,5\n3,1,1,5\n", "times.csv:2: set 3, series 1 comes after set 1, series 1: the sets between are missing"},
      {"1,1,1,5\n2,2,1,5\n", "times.csv:2: set 2, series 2 comes after set 1, series 1: a set begins with series 1"},
      // Shards of runs with different --series: set 2 ends early, or runs on.
      {"1,1,1,5\n1,2,1,5\n2,1,1,5\n3,1,1,5\n",
       "times.csv:4: set 3, series 1 comes after set 2, series 1: set 2 has 1 series where the sets before have 2"},
      {"1,1,1,5\n2,1,1,5\n2,2,1,5\n",
       "times.csv:3: set 2, series 2 comes after set 2, series 1: the sets before have 1 series"},
      {"1,1,5\n1,2\n", "times.csv:2: 2 fields where 3 were expected"},
      {"1,1,5\n7\n", "times.csv:2: 1 field where 3 were expected"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(summarize(text).error, error) << text;

  const Reading marked = summarize("\xEF\xBB\xBFseries,reaction,rt\r\n1,1,5\r\n\r\n \t\n2,1,6\n\n");
  EXPECT_EQ(marked.error, "");
  // Reaction 1 occurs in series 1 and 2, hence a count of 2: the header and the blank lines add
  // nothing.
  EXPECT_EQ(marked.counts, std::vector<std::uint64_t>{2});
  // A shard that starts within a set, as --shard makes it.
  const Reading shard = summarize("1,3,1,5\n1,4,1,5\n2,1,1,5\n2,2,1,5\n");
  EXPECT_EQ(shard.error, "");
  // Set 1 may begin at series 3 because it is the first in the input; set 2 must begin at series
  // 1, and may end at 2 although set 1 ran to 4.
  EXPECT_EQ(shard.sets, (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
