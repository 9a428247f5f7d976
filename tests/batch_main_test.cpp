// rtsim-batch run as a child process: what reaches standard output and
// standard error, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_parameters.h"
#include "batch/batch_run.h"
#include "batch/moments.h"
#include "app/series_controller.h"
#include "batch/student_t.h"
#include "fake_view.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

Outcome runProgram(const std::vector<std::string>& arguments) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<std::string> words = {RTSIM_BATCH_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, RTSIM_BATCH_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " RTSIM_BATCH_PATH);

  // Both pipes at once, so that neither fills up while the other is read.
  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

double number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << "not a number: " << text;
  return value;
}

TEST(BatchProgram, HelpPrintsTheUsage) {
  const Outcome outcome = runProgram({"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out.rfind("Usage: rtsim-batch", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find("--format F"), std::string::npos);
  EXPECT_EQ(outcome.err, "");
}

struct Failure {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* message;  // a line of standard error
  friend std::ostream& operator<<(std::ostream& out, const Failure& c) { return out << c.name; }
};

class ProgramFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(ProgramFailures, GiveTheirMessageAndStatusAndNothingOnStandardOutput) {
  std::vector<std::string> arguments = {"--series", "50", "--seed", "1"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const Outcome outcome = runProgram(arguments);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(("\n" + outcome.err).find("\nrtsim-batch: " + std::string(GetParam().message) + "\n"), std::string::npos)
      << outcome.err;
}

// Work steps of some 1e307 each: a rare long one overflows the accumulated
// work, within the first series for this seed.
const std::vector<std::string> kOverflowDuringTheRun = {"--A", "5e307", "--a1",   "1e-300", "--a0",
                                                        "1",   "--c1",  "3e-308", "--c0",   "1"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFailures,
    ::testing::Values(
        Failure{"BrokenRule", {"--c1", "-1"}, 2, "C1 less then or equal to 0"},
        Failure{"NotANumber", {"--A", "abc"}, 2, "Ongeldige waarde: abc"},
        Failure{"NotANumberWhereZeroWouldPass", {"--y0", "abc"}, 2, "Ongeldige waarde: abc"},
        Failure{"UnknownOption", {"--bogus"}, 2, "unknown option '--bogus'"},
        Failure{"MissingValue", {"--format"}, 2, "option --format needs a value"},
        Failure{
            "NoSeries", {"--series", "0"}, 2, "--series needs a whole number from 1 to 18446744073709551615, not '0'"},
        Failure{"FractionalReactions",
                {"--reactions", "2.5"},
                2,
                "--reactions needs a whole number from 1 to 2147483647, not '2.5'"},
        Failure{"NoThreads", {"--threads", "0"}, 2, "--threads needs a whole number from 1 to 4294967295, not '0'"},
        Failure{"SeedBeyond64Bits",
                {"--seed", "18446744073709551616"},
                2,
                "--seed needs a whole number from 0 to 18446744073709551615, not '18446744073709551616'"},
        Failure{"UnknownFormat", {"--format", "json"}, 2, "--format needs 'summary' or 'csv', not 'json'"},
        Failure{"AxisSpanOverflows", {"--a1", "1e300", "--a0", "1e-300"}, 1, "Floating point overflow."},
        Failure{"StoringOverflows", {"--A", "1e400"}, 1, "Floating point overflow."},
        // MeanRT and the SD are fine, ExpectedRT is not: the window would fail
        // after the first reaction, so even a CSV run fails.
        Failure{"ExpectedRTOverflows",
                {"--format", "csv", "--A", "1", "--a1", "1e-10", "--a0", "1e-300", "--c1", "1e300", "--y0", "1e308"},
                1,
                "Floating point overflow."},
        Failure{"OverflowDuringTheRun", kOverflowDuringTheRun, 1, "Floating point overflow."},
        Failure{"OverflowDuringACsvRun", kOverflowDuringTheRun + std::vector<std::string>{"--format", "csv"}, 1,
                "Floating point overflow."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchProgram, CsvHasAHeaderAndTheWindowsReactionTimesInSeriesOrder) {
  const Outcome outcome =
      runProgram({"--series", "3", "--reactions", "4", "--seed", "7", "--format", "csv", "--threads", "2"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "") << "no seed line for a given seed";
  const std::vector<std::string> csv = lines(outcome.out);
  ASSERT_EQ(csv.size(), 1u + 3 * 4);
  EXPECT_EQ(csv[0], "series,reaction,rt");

  QuietView view;
  Xoshiro256Uniform random;
  SeriesController window(view, random);
  std::size_t row = 1;
  for (int s = 1; s <= 3; ++s) {
    window.FormCreate(seriesSeed(7, s - 1));
    window.BitBtn1Click();
    for (int n = 1; n <= 4; ++n, ++row) {
      window.ButtonBeginClick();
      const std::string prefix = std::to_string(s) + ',' + std::to_string(n) + ',';
      ASSERT_EQ(csv[row].rfind(prefix, 0), 0u) << csv[row];
      EXPECT_EQ(number(std::string_view(csv[row]).substr(prefix.size())), window.state().run.XValue) << csv[row];
    }
  }
}

TEST(BatchProgram, AClockSeedIsPrintedAndRepeatsTheRun) {
  const std::vector<std::string> run = {"--series", "5", "--reactions", "3", "--format", "csv"};
  const Outcome first = runProgram(run);
  ASSERT_EQ(first.status, 0);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first.err, match, std::regex("seed: ([0-9]+)\n"))) << first.err;
  const Outcome again = runProgram(run + std::vector<std::string>{"--seed", match[1]});
  EXPECT_EQ(again.out, first.out);
}

TEST(BatchProgram, TheSameSeedGivesTheSameBytesOnAnyNumberOfThreads) {
  // 20000 reactions: two chunks, so two threads share the work.
  for (const char* format : {"summary", "csv"}) {
    const std::vector<std::string> run = {"--series", "2000", "--seed", "5", "--format", format};
    const Outcome one = runProgram(run + std::vector<std::string>{"--threads", "1"});
    const Outcome two = runProgram(run + std::vector<std::string>{"--threads", "2"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_FALSE(one.out.empty());
    EXPECT_TRUE(one.out == two.out) << format;
  }
}

struct ParameterSet {
  const char* name;
  std::map<std::string, std::string> options;
  friend std::ostream& operator<<(std::ostream& out, const ParameterSet& c) { return out << c.name; }
};

class SummaryNumbers : public ::testing::TestWithParam<ParameterSet> {};

// The summary against the same run's reaction times and the model computed
// here; the printed numbers have nine significant digits. 16800 reactions make
// two chunks, so the statistics of chunks are merged too.
TEST_P(SummaryNumbers, AgreeWithTheRunsReactionTimesAndTheModel) {
  constexpr int kSeries = 4200;
  constexpr int kReactions = 4;
  std::vector<std::string> run = {
      "--series", std::to_string(kSeries), "--reactions", std::to_string(kReactions), "--seed", "11"};
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  const char* names[] = {"A", "a1", "a0", "c1", "c0", "y0"};
  for (std::size_t p = 0; p < 6; ++p) {
    if (const auto found = GetParam().options.find(names[p]); found != GetParam().options.end()) {
      texts[p] = found->second;
      run = run + std::vector<std::string>{"--" + found->first, found->second};
    }
  }
  const Outcome csv = runProgram(run + std::vector<std::string>{"--format", "csv"});
  const Outcome summary = runProgram(run);
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(summary.status, 0) << summary.err;

  std::vector<Moments> simulated(kReactions);
  const std::vector<std::string> rows = lines(csv.out);
  ASSERT_EQ(rows.size(), 1u + kSeries * kReactions);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::string& line = rows[r];
    const std::size_t second = line.find(',');
    const std::size_t third = line.find(',', second + 1);
    const int n = std::stoi(line.substr(second + 1, third - second - 1));
    simulated.at(static_cast<std::size_t>(n - 1)).add(number(std::string_view(line).substr(third + 1)));
  }
  const ModelParameters p = readBatchParameters(texts).parameters;
  const double sd = p.MeanPlusSD() - p.MeanRT();

  const std::vector<std::string> table = lines(summary.out);
  ASSERT_EQ(table.size(), 1u + kReactions + 1);
  EXPECT_EQ(words(table[0]), (std::vector<std::string>{"N", "mean", "sd", "ci95", "expected", "model_sd"}));
  auto near = [](double expected) { return std::abs(expected) * 1e-8; };
  for (int n = 1; n <= kReactions; ++n) {
    const std::vector<std::string> row = words(table[static_cast<std::size_t>(n)]);
    ASSERT_EQ(row.size(), 6u) << table[static_cast<std::size_t>(n)];
    const Moments& m = simulated[static_cast<std::size_t>(n - 1)];
    const double halfWidth = studentT975(kSeries - 1) * m.standardDeviation() / std::sqrt(double{kSeries});
    EXPECT_EQ(row[0], std::to_string(n));
    EXPECT_NEAR(number(row[1]), m.mean, near(m.mean)) << "mean of reaction " << n;
    EXPECT_NEAR(number(row[2]), m.standardDeviation(), near(m.standardDeviation())) << "sd of reaction " << n;
    EXPECT_NEAR(number(row[3]), halfWidth, near(halfWidth)) << "ci95 of reaction " << n;
    EXPECT_NEAR(number(row[4]), p.ExpectedRT(n), near(p.ExpectedRT(n))) << "expected of reaction " << n;
    EXPECT_NEAR(number(row[5]), sd, near(sd));
  }
  std::smatch model;
  ASSERT_TRUE(std::regex_match(table.back(), model, std::regex("MeanRT=([0-9.]+)  AxisSpan=([0-9.]+)  q=([0-9.]+)")))
      << table.back();
  EXPECT_NEAR(number(model[1].str()), p.MeanRT(), near(p.MeanRT()));
  EXPECT_NEAR(number(model[2].str()), p.AxisSpan(), near(p.AxisSpan()));
  EXPECT_NEAR(number(model[3].str()), p.q(), near(p.q()));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, SummaryNumbers,
    ::testing::Values(ParameterSet{"Defaults", {}},
                      ParameterSet{"NoStartInhibition",
                                   {{"A", "3"}, {"a1", "2"}, {"a0", "1.5"}, {"c1", "1"}, {"c0", "0.8"}, {"y0", "0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
