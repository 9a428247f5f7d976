/*
 * Checks how a list of command-line arguments becomes either a filled BatchOptions or one error
 * text. Two parameterized suites share a thin wrapper around parseBatchOptions: one table pairs
 * arguments with a predicate on the stored options, the other with the exact message. The
 * observation's --sigma, --pc and --t0 work differently: the parse lets bad values through, and
 * readObservation later turns the texts into numbers and collects a list of problems. Messages are
 * compared in full, so a change of wording in the parser has to be repeated here.
 */
#include "cli/batch_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The list begins with the first real argument and not with the program's name: a lone "5" is
// already reported as an unexpected argument.
ParsedBatchOptions parse(const std::vector<std::string_view>& arguments) { return parseBatchOptions(arguments); }

// The six texts stand in the order A, a1, a0, c1, c0, y0, which the first row of the accepted
// table confirms option by option.
TEST(BatchOptions, NoArgumentsGiveTheWindowsDefaults) {
  const ParsedBatchOptions parsed = parse({});
  // ASSERT ends the test on a parse error, so the checks below are made on options from a parse
  // that succeeded.
  ASSERT_EQ(parsed.error, "");
  const BatchOptions& o = parsed.options;
  EXPECT_EQ(o.texts, (std::array<std::string, 6>{"5", "1", "1", "0.5", "0.5", "5"}));
  EXPECT_EQ(o.series, 10000u);
  EXPECT_EQ(o.reactions, 10);
  // An empty optional keeps "not given" apart from a given value: --seed 0 is stored as 0, as the
  // RunSettings row checks.
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_FALSE(o.threads.has_value());
  EXPECT_EQ(o.format, BatchFormat::Summary);
  EXPECT_FALSE(o.help);
}

// One row of the table. The name becomes part of the test's name through the lambda at the end of
// the table, so GoogleTest needs it unique there and made of letters, digits and underscores.
struct Accepted {
  const char* name;
  std::vector<std::string_view> arguments;
  // Looks just at the fields its row is about; the defaults of the others are checked elsewhere.
  std::function<bool(const BatchOptions&)> holds;
  // GoogleTest prints the parameter of a failing test with this operator; without it the report
  // would show the struct's raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const Accepted& c) { return out << c.name; }
};

class AcceptedOptions : public ::testing::TestWithParam<Accepted> {};

// The rows hold string_views of string literals, which live as long as the program, so they are
// still valid when the tests run after registration.
TEST_P(AcceptedOptions, AreStored) {
  const ParsedBatchOptions parsed = parse(GetParam().arguments);
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(GetParam().holds(parsed.options));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedOptions,
    ::testing::Values(
        Accepted{"ParameterTextsAreKeptAsTyped",
                 {"--A", " 2,5 ", "--a1", "x", "--a0", "3", "--c1", "1e-3", "--c0", "7", "--y0", "0"},
                 [](const BatchOptions& o) {
                   // The parse keeps these texts without judging them: surrounding spaces, a
                   // decimal comma and even "x" come through unchanged.
                   return o.texts == std::array<std::string, 6>{" 2,5 ", "x", "3", "1e-3", "7", "0"};
                 }},
        Accepted{"NegativeValueIsAValueNotAnOption",
                 {"--y0", "-1"},
                 [](const BatchOptions& o) { return o.text(Parameter::y0) == "-1"; }},
        Accepted{"ValueAfterEquals",
                 {"--c1=0.25", "--series=7"},
                 [](const BatchOptions& o) { return o.text(Parameter::c1) == "0.25" && o.series == 7; }},
        Accepted{"LaterRepeatWins",
                 {"--A", "1", "--A", "2"},
                 [](const BatchOptions& o) { return o.text(Parameter::A) == "2"; }},
        Accepted{"RunSettings",
                 {"--series", "3", "--reactions", "4", "--seed", "0", "--threads", "8", "--format", "csv"},
                 [](const BatchOptions& o) {
                   // Comparing an optional with a value is true only if it holds that value, so
                   // o.seed == 0u also proves that the seed was stored.
                   return o.series == 3 && o.reactions == 4 && o.seed == 0u && o.threads == 8u &&
                          o.format == BatchFormat::Csv;
                 }},
        Accepted{"LargestValues",
                 {"--series", "18446744073709551615", "--reactions", "2147483647", "--seed", "18446744073709551615"},
                 [](const BatchOptions& o) {
                   // The ends of the ranges are 2^64 - 1 and 2^31 - 1 and still belong to them;
                   // the rejected table tries series and reactions one higher.
                   return o.series == 18446744073709551615u && o.reactions == 2147483647 &&
                          o.seed == 18446744073709551615u;
                 }},
        Accepted{"ResearchScale",
                 {"--parameters", "sweep.csv", "--shard", "2/3", "--no-header", "--max-steps", "0", "--format",
                  "steps", "--threads", "1024"},
                 [](const BatchOptions& o) {
                   // "2/3" is split into shard 2 of 3 shards. parametersGiven stays false although
                   // a parameter file was named; a parameter option such as --c1 sets it, as the
                   // summarize row shows.
                   return o.parametersFile == "sweep.csv" && o.shard == 2 && o.shards == 3 && o.header == false &&
                          o.maxSteps == 0 && o.format == BatchFormat::Steps && o.threads == 1024u &&
                          !o.parametersGiven && !o.summarize;
                 }},
        Accepted{"DefaultsForTheNewSettings",
                 {"--format=log"},
                 [](const BatchOptions& o) {
                   // Without --shard the run is shard 1 of 1, the whole of it. The default step
                   // bound is 2^20 = 1048576.
                   return o.format == BatchFormat::Log && o.shard == 1 && o.shards == 1 && !o.header &&
                          o.maxSteps == 1048576u && !o.parametersFile;
                 }},
        Accepted{"SummarizeTakesFilesAndTheModel",
                 {"summarize", "a.csv", "--c1", "2", "-", "b.csv"},
                 [](const BatchOptions& o) {
                   // The files keep their order although --c1 stands between them, and the 2 after
                   // it is its value, not a file. A lone "-" counts as a file and not as an
                   // option.
                   return o.summarize && o.files == std::vector<std::string>{"a.csv", "-", "b.csv"} &&
                          o.parametersGiven && o.text(Parameter::c1) == "2";
                 }},
        Accepted{"HelpStopsTheReading", {"--help", "--bogus"}, [](const BatchOptions& o) { return o.help; }},
        Accepted{"ShortHelp", {"-h"}, [](const BatchOptions& o) { return o.help; }}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of arguments that must fail, with the complete message expected. Names follow the same
// GoogleTest rules as in the accepted table.
struct Rejected {
  const char* name;
  std::vector<std::string_view> arguments;
  const char* error;
  friend std::ostream& operator<<(std::ostream& out, const Rejected& c) { return out << c.name; }
};

class RejectedOptions : public ::testing::TestWithParam<Rejected> {};

// Looks at the error alone; what the options hold after a failed parse is left open.
TEST_P(RejectedOptions, GiveTheirError) { EXPECT_EQ(parse(GetParam().arguments).error, GetParam().error); }

INSTANTIATE_TEST_SUITE_P(
    Table, RejectedOptions,
    ::testing::Values(
        Rejected{"UnknownOption", {"--b"}, "unknown option '--b'"},
        Rejected{"NamesAreCaseSensitive", {"--a", "5"}, "unknown option '--a'"},
        Rejected{"UnknownOptionWithValue", {"--speed=3"}, "unknown option '--speed'"},
        Rejected{"PositionalArgument", {"5"}, "unexpected argument '5'"},
        Rejected{"MissingValueAtTheEnd", {"--A"}, "option --A needs a value"},
        Rejected{"OptionInPlaceOfValue", {"--A", "--a1", "1"}, "option --A needs a value"},
        Rejected{
            "ZeroSeries", {"--series", "0"}, "--series needs a whole number from 1 to 18446744073709551615, not '0'"},
        Rejected{"SeriesBeyond64Bits",
                 {"--series", "18446744073709551616"},
                 "--series needs a whole number from 1 to 18446744073709551615, not '18446744073709551616'"},
        Rejected{"FractionalReactions",
                 {"--reactions", "1.5"},
                 "--reactions needs a whole number from 1 to 2147483647, not '1.5'"},
        Rejected{"ReactionsBeyondTheModelsIntegers",
                 {"--reactions", "2147483648"},
                 "--reactions needs a whole number from 1 to 2147483647, not '2147483648'"},
        Rejected{"SignedThreads", {"--threads", "+2"}, "--threads needs a whole number from 1 to 1024, not '+2'"},
        Rejected{"ZeroThreads", {"--threads", "0"}, "--threads needs a whole number from 1 to 1024, not '0'"},
        Rejected{"AMillionThreads", {"--threads", "1000000"}, "--threads needs a whole number from 1 to 1024, not '1000000'"},
        Rejected{"ShardZero", {"--shard", "0/3"}, "--shard needs I/N with 1 <= I <= N, not '0/3'"},
        Rejected{"ShardBeyondItsCount", {"--shard", "4/3"}, "--shard needs I/N with 1 <= I <= N, not '4/3'"},
        Rejected{"ShardWithoutCount", {"--shard", "2"}, "--shard needs I/N with 1 <= I <= N, not '2'"},
        Rejected{"NegativeStepBound", {"--max-steps", "-1"},
                 "--max-steps needs a whole number from 0 to 18446744073709551615, not '-1'"},
        Rejected{"RunOptionToSummarize", {"summarize", "--series", "3"}, "option --series does not apply to summarize"},
        Rejected{"HeaderToSummarize", {"summarize", "--header"}, "unknown option '--header'"},
        Rejected{
            "NegativeSeed", {"--seed", "-1"}, "--seed needs a whole number from 0 to 18446744073709551615, not '-1'"},
        Rejected{
            "SeedWithSpace", {"--seed", " 1"}, "--seed needs a whole number from 0 to 18446744073709551615, not ' 1'"},
        Rejected{"EmptyNumber", {"--series="}, "--series needs a whole number from 1 to 18446744073709551615, not ''"},
        Rejected{"UnknownFormat", {"--format", "CSV"}, "--format needs 'summary', 'csv', 'steps' or 'log', not 'CSV'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The values of --sigma, --pc and --t0 as read for a run: numbers as a
// parameter's text reads, each checked by the observation's rules, every
// bad one named by its option and its text.
TEST(BatchObservation, IsReadAndCheckedValueByValue) {
  // The expected observation lists sigma, pc and t0 in that order. A field left out is 0, which is
  // also what a rejected value leaves behind.
  struct Case {
    std::vector<std::string_view> arguments;
    Observation observation;
    std::vector<std::string> problems;
  };
  // The text "nan" already fails as a number, while "1e400" gets past the reading and fails the
  // rule that asks for a finite value. The upper bound of pc is open, so 0.5 itself is refused.
  // Spaces around " 3e-1 " do no harm.
  const Case cases[] = {
      {{}, {}, {}},
      {{"--sigma", "0.25", "--pc=0.05", "--t0", " 3e-1 "}, {0.25, 0.05, 0.3}, {}},
      {{"--sigma", "0", "--pc", "0", "--t0", "0"}, {}, {}},
      {{"--sigma", "-1"}, {}, {"--sigma '-1': the noise's SD must be a finite number 0 or more"}},
      {{"--sigma", "nan"}, {}, {"--sigma 'nan': Ongeldige waarde: nan"}},
      {{"--sigma", "1e400"}, {}, {"--sigma '1e400': the noise's SD must be a finite number 0 or more"}},
      {{"--pc", "0.5"}, {}, {"--pc '0.5': the share of contaminants must be at least 0 and below 0.5"}},
      {{"--pc", "-0.1"}, {}, {"--pc '-0.1': the share of contaminants must be at least 0 and below 0.5"}},
      {{"--t0", "-0.2"}, {}, {"--t0 '-0.2': the non-decision time must be a finite number 0 or more"}},
      {{"--t0", ""}, {}, {"--t0 '': Ongeldige waarde: "}},
      {{"--t0", "0.3s"}, {}, {"--t0 '0.3s': Ongeldige waarde: 0.3s"}},
      // Every bad value is told; the good ones are kept.
      {{"--sigma", "x", "--pc", "0.1", "--t0", "-1"},
       {0, 0.1, 0},
       {"--sigma 'x': Ongeldige waarde: x", "--t0 '-1': the non-decision time must be a finite number 0 or more"}},
  };
  for (const Case& c : cases) {
    const ParsedBatchOptions parsed = parse(c.arguments);
    // Holds for the bad rows too: an unusable observation value is no parse error and appears
    // first in the problems of readObservation.
    ASSERT_EQ(parsed.error, "");
    std::vector<std::string> problems;
    const Observation observation = readObservation(parsed.options, problems);
    EXPECT_EQ(problems, c.problems);
    // The fields are compared one by one, so that a failure names the field, and exactly: "3e-1"
    // must read as the same double as the literal 0.3.
    EXPECT_EQ(observation.sigma, c.observation.sigma);
    EXPECT_EQ(observation.pc, c.observation.pc);
    EXPECT_EQ(observation.t0, c.observation.t0);
  }
  // summarize accepts --t0 as well, and the file name after its value is not mistaken for part of
  // it. The option is kept as text.
  const ParsedBatchOptions summarize = parse({"summarize", "--t0", "0.2", "times.csv"});
  EXPECT_EQ(summarize.error, "");
  EXPECT_EQ(summarize.options.t0, "0.2");
}

}  // namespace
