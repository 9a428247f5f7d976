#include "cli/fit_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

ParsedFitOptions parse(const std::vector<std::string_view>& arguments) { return parseFitOptions(arguments); }

TEST(FitOptions, NoArgumentsFitStandardInputWithA0HeldAt1) {
  const ParsedFitOptions parsed = parse({});
  ASSERT_EQ(parsed.error, "");
  const FitProgramOptions& o = parsed.options;
  EXPECT_FALSE(o.recover);
  EXPECT_EQ(o.file, "-");
  EXPECT_EQ(o.fit.bootstrap, 200u);
  EXPECT_FALSE(o.seed.has_value());
  EXPECT_FALSE(o.threads.has_value());
  EXPECT_EQ(o.format, FitFormat::Text);
  EXPECT_FALSE(o.output.has_value());
  const std::array<std::optional<double>, 6> a0Only{std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt,
                                                    std::nullopt};
  EXPECT_EQ(o.fit.fixed, a0Only);
}

struct Accepted {
  const char* name;
  std::vector<std::string_view> arguments;
  std::function<bool(const FitProgramOptions&)> holds;
  friend std::ostream& operator<<(std::ostream& out, const Accepted& c) { return out << c.name; }
};

class AcceptedFitOptions : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedFitOptions, AreStored) {
  const ParsedFitOptions parsed = parse(GetParam().arguments);
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(GetParam().holds(parsed.options));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedFitOptions,
    ::testing::Values(
        Accepted{"FixesAddUpAndA0CanBeMoved",
                 {"--fix", "y0=0", "--fix=a0=2", "--fix", "c1=1e-3"},
                 [](const FitProgramOptions& o) {
                   return o.fit.fixed[static_cast<std::size_t>(Parameter::y0)] == 0.0 &&
                          o.fit.fixed[static_cast<std::size_t>(Parameter::a0)] == 2.0 &&
                          o.fit.fixed[static_cast<std::size_t>(Parameter::c1)] == 1e-3 &&
                          !o.fit.fixed[static_cast<std::size_t>(Parameter::A)];
                 }},
        Accepted{"FileAndRunSettings",
                 {"data.csv", "--bootstrap", "0", "--seed", "7", "--threads", "2", "--format", "csv", "--output",
                  "fit.csv", "--shard", "2/3", "--no-header"},
                 [](const FitProgramOptions& o) {
                   return o.file == "data.csv" && o.fit.bootstrap == 0 && o.seed == 7u && o.threads == 2u &&
                          o.format == FitFormat::Csv && o.output == "fit.csv" && o.shard == 2 && o.shards == 3 &&
                          o.header == false;
                 }},
        Accepted{"SearchEffort", {"data.csv", "--replicates", "2", "--starts", "1"},
                 [](const FitProgramOptions& o) { return o.fit.replicates == 2u && o.fit.starts == 1u; }},
        Accepted{"StandardInputByName", {"-", "--seed=1"}, [](const FitProgramOptions& o) { return o.file == "-"; }},
        Accepted{"RecoverReadsTheTruthAndDesign",
                 {"recover", "--A", "3", "--y0", "-1", "--series", "20", "--reactions", "50", "--datasets", "7",
                  "--parameters", "sweep.csv"},
                 [](const FitProgramOptions& o) {
                   return o.recover && o.texts[0] == "3" && o.texts[5] == "-1" && o.series == 20 &&
                          o.reactions == 50 && o.datasets == 7 && o.parametersFile == "sweep.csv";
                 }},
        Accepted{"NothingOfTheObservationWithoutItsOptions", {"data.csv"},
                 [](const FitProgramOptions& o) {
                   return o.fit.observation.none() && !o.fit.freeSigma && !o.fit.freePc && o.missing == 0;
                 }},
        Accepted{"FreeAddsUpAndT0IsKnown", {"data.csv", "--free", "pc", "--free=sigma", "--t0", "0.15"},
                 [](const FitProgramOptions& o) {
                   return o.fit.freeSigma && o.fit.freePc && o.fit.observation.t0 == 0.15 &&
                          o.fit.observation.sigma == 0 && o.fit.observation.pc == 0;
                 }},
        Accepted{"RecoverSeesThroughTheObservation",
                 {"recover", "--sigma", "0.2", "--pc", "0.02", "--missing", "0.05", "--free", "sigma,pc"},
                 [](const FitProgramOptions& o) {
                   return o.fit.observation.sigma == 0.2 && o.fit.observation.pc == 0.02 && o.missing == 0.05 &&
                          o.fit.freeSigma && o.fit.freePc;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  std::vector<std::string_view> arguments;
  const char* error;
  friend std::ostream& operator<<(std::ostream& out, const Refused& c) { return out << c.name; }
};

class RefusedFitOptions : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFitOptions, SayWhy) { EXPECT_EQ(parse(GetParam().arguments).error, GetParam().error); }

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFitOptions,
    ::testing::Values(
        Refused{"FixUnknownName", {"--fix", "b1=2"}, "--fix needs NAME=X with NAME one of A, a1, a0, c1, c0, y0, not 'b1=2'"},
        Refused{"FixWithoutValue", {"--fix", "A"}, "--fix needs NAME=X with NAME one of A, a1, a0, c1, c0, y0, not 'A'"},
        Refused{"FixBreaksTheWindowsRule", {"--fix", "c1=0"}, "--fix c1=0: C1 less then or equal to 0 (c1 must be above 0)"},
        Refused{"FixNegativeStartInhibition", {"--fix", "y0=-1"}, "--fix y0=-1: Y0 between 0 and M (y0 must be 0 or more)"},
        Refused{"FixNotANumber", {"--fix", "A=abc"}, "--fix A=abc: Ongeldige waarde: abc"},
        Refused{"FixOverflows", {"--fix", "A=1e400"}, "--fix A=1e400: Floating point overflow."},
        Refused{"FixEverything",
                {"--fix", "A=1", "--fix", "a1=1", "--fix", "c1=1", "--fix", "c0=1", "--fix", "y0=1"},
                "--fix holds every parameter: none is left to estimate"},
        Refused{"NegativeBootstrap", {"--bootstrap", "-1"}, "--bootstrap needs a whole number from 0 to 4294967295, not '-1'"},
        Refused{"NoReplicates", {"--replicates", "0"}, "--replicates needs a whole number from 1 to 1000, not '0'"},
        Refused{"TooManyStarts", {"--starts", "101"}, "--starts needs a whole number from 1 to 100, not '101'"},
        Refused{"NoThreads", {"--threads", "0"}, "--threads needs a whole number from 1 to 1024, not '0'"},
        Refused{"UnknownFormat", {"--format", "summary"}, "--format needs 'text' or 'csv', not 'summary'"},
        Refused{"BadShard", {"--shard", "0/2"}, "--shard needs I/N with 1 <= I <= N, not '0/2'"},
        Refused{"TwoFiles", {"a.csv", "b.csv"}, "unexpected argument 'b.csv'"},
        Refused{"RecoverTakesNoFile", {"recover", "a.csv"}, "unexpected argument 'a.csv'"},
        Refused{"DesignOutsideRecover", {"--series", "10"}, "option --series applies to recover only"},
        Refused{"ParameterOutsideRecover", {"--A", "5"}, "option --A applies to recover only"},
        Refused{"NoDatasets", {"recover", "--datasets", "0"},
                "--datasets needs a whole number from 1 to 4294967295, not '0'"},
        Refused{"EmptyOutputName", {"--output="}, "--output needs a file name"},
        Refused{"Unknown", {"--bogus"}, "unknown option '--bogus'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitOptions, HelpAndVersionStopTheReading) {
  EXPECT_TRUE(parse({"--help", "--bogus"}).options.help);
  EXPECT_TRUE(parse({"recover", "-h"}).options.help);
  const ParsedFitOptions version = parse({"--version", "--bogus"});
  EXPECT_EQ(version.error, "");
  EXPECT_TRUE(version.options.version);
}

}  // namespace
