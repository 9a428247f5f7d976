/*
 * Hands lists of arguments straight to parseFitOptions, without starting a program, and checks the
 * settings or the error text that come back. Both are in one result: an empty error means the line
 * was accepted, so tests of accepted lines assert that before they look at the options. Two tables
 * do most of the work, one pairing arguments with a condition on the options, the other with the
 * exact error text. What the settings then do in a run is left to the tests that start the
 * program.
 */
#include "cli/fit_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Taking a vector lets a test pass a braced list. The list begins with the first real argument;
// the program's name is not part of it.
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
  EXPECT_TRUE(o.by.empty());
  // The order is A, a1, a0, c1, c0, y0, so the single value is a0's. Comparing the whole array
  // also shows that the other five are free: an empty optional means not held.
  const std::array<std::optional<double>, 6> a0Only{std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt,
                                                    std::nullopt};
  EXPECT_EQ(o.fit.fixed, a0Only);
}

// One accepted command line with a condition on the options it gives. A failure says only that the
// condition was false, so the row's name has to tell which case it was.
struct Accepted {
  const char* name;
  std::vector<std::string_view> arguments;
  std::function<bool(const FitProgramOptions&)> holds;
  friend std::ostream& operator<<(std::ostream& out, const Accepted& c) { return out << c.name; }
};

class AcceptedFitOptions : public ::testing::TestWithParam<Accepted> {};

// The assertion on the error comes first, so a refused line fails with its message instead of with
// a condition that does not hold.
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
                   // An empty optional never equals a number, so y0 held at 0 is told apart from
                   // y0 not held. The row also shows that repeated --fix options add up, that
                   // NAME=X may itself follow an equals sign, and that a0 can be moved from its
                   // default of 1.
                   return o.fit.fixed[static_cast<std::size_t>(Parameter::y0)] == 0.0 &&
                          o.fit.fixed[static_cast<std::size_t>(Parameter::a0)] == 2.0 &&
                          o.fit.fixed[static_cast<std::size_t>(Parameter::c1)] == 1e-3 &&
                          !o.fit.fixed[static_cast<std::size_t>(Parameter::A)];
                 }},
        Accepted{"FileAndRunSettings",
                 {"data.csv", "--bootstrap", "0", "--seed", "7", "--threads", "2", "--format", "csv", "--output",
                  "fit.csv", "--shard", "2/3", "--no-header"},
                 [](const FitProgramOptions& o) {
                   // The shard's two numbers are stored apart, 2 of 3, and --no-header turns
                   // header off.
                   return o.file == "data.csv" && o.fit.bootstrap == 0 && o.seed == 7u && o.threads == 2u &&
                          o.format == FitFormat::Csv && o.output == "fit.csv" && o.shard == 2 && o.shards == 3 &&
                          o.header == false;
                 }},
        Accepted{"SearchEffort", {"data.csv", "--replicates", "2", "--starts", "1"},
                 [](const FitProgramOptions& o) { return o.fit.replicates == 2u && o.fit.starts == 1u; }},
        // The reader checks the columns against the header.
        Accepted{"ByColumnsInTheirOrder", {"--by", "session,instruction", "data.csv"},
                 [](const FitProgramOptions& o) {
                   // The order given is kept, and the file name may come after the options.
                   return o.by == std::vector<std::string>{"session", "instruction"} && o.file == "data.csv";
                 }},
        Accepted{"ByALaterRepeatWins", {"--by=participant", "--by", "x"},
                 [](const FitProgramOptions& o) { return o.by == std::vector<std::string>{"x"}; }},
        Accepted{"StandardInputByName", {"-", "--seed=1"}, [](const FitProgramOptions& o) { return o.file == "-"; }},
        Accepted{"RecoverReadsTheTruthAndDesign",
                 {"recover", "--A", "3", "--y0", "-1", "--series", "20", "--reactions", "50", "--datasets", "7",
                  "--parameters", "sweep.csv"},
                 [](const FitProgramOptions& o) {
                   // The true values are kept as the text typed, so y0 = -1 passes here although
                   // --fix y0=-1 is refused. It also shows that a word starting with a minus sign
                   // is taken as the value of the option before it.
                   return o.recover && o.texts[0] == "3" && o.texts[5] == "-1" && o.series == 20 &&
                          o.reactions == 50 && o.datasets == 7 && o.parametersFile == "sweep.csv";
                 }},
        Accepted{"LikelihoodWithAJointTest",
                 {"data.csv", "--method", "likelihood", "--test", "c0=0.5", "--test=y0=0"},
                 [](const FitProgramOptions& o) {
                   // Indexes 4 and 5 are c0 and y0. Two --test options form one joint test, and
                   // naming a parameter there does not hold it in the fit itself, so fixed[4]
                   // stays empty.
                   return o.fit.method == FitMethod::Likelihood && o.test[4] == 0.5 && o.test[5] == 0.0 &&
                          !o.test[0] && !o.fit.fixed[4];
                 }},
        Accepted{"LikelihoodWithATestOfNoNoise",
                 {"data.csv", "--method", "likelihood", "--free", "sigma,pc", "--test", "sigma=0"},
                 [](const FitProgramOptions& o) {
                   // Index 0 is sigma and 1 is pc. A test of sigma = 0 must be stored as a value
                   // and not as nothing, which is why the optional is compared with 0.0 while pc's
                   // is checked for being empty.
                   return o.testObservation[0] == 0.0 && !o.testObservation[1] && o.fit.freeSigma &&
                          o.fit.observation.sigma == 0;
                 }},
        Accepted{"LikelihoodWithBootstrapIntervals",
                 {"recover", "--intervals", "bootstrap", "--method", "likelihood", "--bootstrap", "50"},
                 [](const FitProgramOptions& o) {
                   return o.fit.intervals == IntervalMethod::Bootstrap && o.fit.bootstrap == 50u;
                 }},
        Accepted{"MomentsIsTheDefault", {"data.csv"},
                 [](const FitProgramOptions& o) {
                   // Profile is stored even though the method is moments, so the stored interval
                   // method alone does not tell which intervals a run gives.
                   return o.fit.method == FitMethod::Moments && !o.loglik &&
                          o.fit.intervals == IntervalMethod::Profile;
                 }},
        Accepted{"LoglikReadsParametersObservationAndSteps",
                 {"loglik", "data.csv", "--A", "5", "--a1", "1", "--a0", "1", "--c1", "0.5", "--c0", "0.5", "--y0",
                  "5", "--t0", "0.2", "--steps", "400", "--format", "csv", "--shard", "1/2"},
                 [](const FitProgramOptions& o) {
                   // Loglik shares the parameter texts with recover and the observation with the
                   // fit; options left out of the line, such as --sigma, stay at 0.
                   return o.loglik && !o.recover && o.file == "data.csv" && o.texts[3] == "0.5" &&
                          o.fit.observation.t0 == 0.2 && o.fit.observation.sigma == 0 && o.steps == 400u &&
                          o.format == FitFormat::Csv && o.shards == 2;
                 }},
        Accepted{"NothingOfTheObservationWithoutItsOptions", {"data.csv"},
                 [](const FitProgramOptions& o) {
                   return o.fit.observation.none() && !o.fit.freeSigma && !o.fit.freePc && o.missing == 0;
                 }},
        Accepted{"FreeAddsUpAndT0IsKnown", {"data.csv", "--free", "pc", "--free=sigma", "--t0", "0.15"},
                 [](const FitProgramOptions& o) {
                   // --free adds to what earlier ones named, unlike --by, where the last one
                   // replaces the rest. Freeing sigma and pc leaves their values in the
                   // observation at 0.
                   return o.fit.freeSigma && o.fit.freePc && o.fit.observation.t0 == 0.15 &&
                          o.fit.observation.sigma == 0 && o.fit.observation.pc == 0;
                 }},
        Accepted{"RecoverSeesThroughTheObservation",
                 {"recover", "--sigma", "0.2", "--pc", "0.02", "--missing", "0.05", "--free", "sigma,pc"},
                 [](const FitProgramOptions& o) {
                   // In recover a quantity can be given a true value and be estimated as well, so
                   // sigma and pc are set and free at once.
                   return o.fit.observation.sigma == 0.2 && o.fit.observation.pc == 0.02 && o.missing == 0.05 &&
                          o.fit.freeSigma && o.fit.freePc;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused command line and the full text of its error. The text is written without the
// "rtsim-fit: " that the program puts in front of it.
struct Refused {
  const char* name;
  std::vector<std::string_view> arguments;
  const char* error;
  friend std::ostream& operator<<(std::ostream& out, const Refused& c) { return out << c.name; }
};

class RefusedFitOptions : public ::testing::TestWithParam<Refused> {};

// Compares the whole error, so any change to a message's wording has to be made in the table too.
TEST_P(RefusedFitOptions, SayWhy) { EXPECT_EQ(parse(GetParam().arguments).error, GetParam().error); }

// Some rows depend on a default: a0 is held at 1 from the start, so FixEverything needs to name
// just the other five, and testing a0 is refused without any --fix on the line. Others show which
// check comes first: "--test c1=0" complains about the value before the missing --method
// likelihood, and "loglik --sigma x" about the number before the six missing parameters. Where a
// line has several faults, a change in the order of the checks changes the message.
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
        Refused{"ParameterOutsideRecover", {"--A", "5"}, "option --A applies to recover and loglik only"},
        Refused{"UnknownMethod", {"--method", "ml"}, "--method needs 'moments' or 'likelihood', not 'ml'"},
        Refused{"TestWithMoments", {"--test", "c0=1"}, "--test c0 needs --method likelihood"},
        Refused{"UnknownIntervals", {"--method", "likelihood", "--intervals", "wald"},
                "--intervals needs 'profile' or 'bootstrap', not 'wald'"},
        Refused{"IntervalsWithMoments", {"--intervals", "bootstrap"},
                "--intervals needs --method likelihood: the moment fit's intervals are always the bootstrap's"},
        Refused{"TestInRecover", {"recover", "--method", "likelihood", "--test", "c0=1"},
                "option --test does not apply to recover"},
        Refused{"TestOfAFixedParameter", {"--method", "likelihood", "--test", "a0=2"},
                "--test a0: a0 is held by --fix already (a0 unless --fix names another)"},
        Refused{"TestBreaksTheWindowsRule", {"--test", "c1=0"},
                "--test c1=0: C1 less then or equal to 0 (c1 must be above 0)"},
        Refused{"TestUnknownName", {"--test", "b=1"},
                "--test needs NAME=X with NAME one of A, a1, a0, c1, c0, y0, sigma, pc, not 'b=1'"},
        Refused{"TestOfAHeldSigma", {"--method", "likelihood", "--test", "sigma=0"},
                "--test sigma needs --free sigma: the fit holds sigma otherwise"},
        Refused{"TestOfPcOutOfItsRange", {"--method", "likelihood", "--free", "pc", "--test", "pc=0.5"},
                "--test pc=0.5: the share of contaminants must be at least 0 and below 0.5"},
        Refused{"TestOfSigmaWithMoments", {"--free", "sigma", "--test", "sigma=0"},
                "--test sigma needs --method likelihood"},
        Refused{"LoglikNeedsEveryParameter", {"loglik", "d.csv", "--A", "5", "--c0", "1"},
                "loglik needs every parameter; missing: --a1, --a0, --c1, --y0"},
        Refused{"LoglikTakesNoFitOption",
                {"loglik", "d.csv", "--bootstrap", "0"}, "option --bootstrap does not apply to loglik"},
        Refused{"ObservationOnlyForLoglik", {"--sigma", "1"}, "option --sigma applies to recover and loglik only"},
        Refused{"NegativeSigma",
                {"loglik", "d.csv", "--A", "5", "--a1", "1", "--a0", "1", "--c1", "1", "--c0", "1", "--y0", "1",
                 "--sigma", "-1"},
                "--sigma -1: the noise's SD must be a finite number 0 or more"},
        Refused{"SigmaNotANumber", {"loglik", "--sigma", "x"}, "--sigma needs a number, not 'x'"},
        Refused{"NoDatasets", {"recover", "--datasets", "0"},
                "--datasets needs a whole number from 1 to 4294967295, not '0'"},
        Refused{"ByEmptyName", {"--by", "session,,instruction"},
                "--by needs column names separated by commas, not 'session,,instruction'"},
        Refused{"ByNothing", {"--by="}, "--by needs column names separated by commas, not ''"},
        Refused{"ByTrailingComma", {"--by", "session,"}, "--by needs column names separated by commas, not 'session,'"},
        Refused{"ByTwice", {"--by", "session,instruction,session"}, "--by names column 'session' twice"},
        Refused{"ByInRecover", {"recover", "--by", "session"},
                "option --by applies to the fit of a file only, not to recover"},
        Refused{"EmptyOutputName", {"--output="}, "--output needs a file name"},
        Refused{"Unknown", {"--bogus"}, "unknown option '--bogus'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The unknown option after --help or --version would be refused if it were read, as the table
// above shows, so its passing unnoticed proves that reading stops there. The second line checks
// the short form, and that it works after recover as well.
TEST(FitOptions, HelpAndVersionStopTheReading) {
  EXPECT_TRUE(parse({"--help", "--bogus"}).options.help);
  EXPECT_TRUE(parse({"recover", "-h"}).options.help);
  const ParsedFitOptions version = parse({"--version", "--bogus"});
  EXPECT_EQ(version.error, "");
  EXPECT_TRUE(version.options.version);
}

}  // namespace
