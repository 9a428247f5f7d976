// rtsim-batch run as a child process: what reaches standard output and
// standard error, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/series_controller.h"
#include "engine/batch_parameters.h"
#include "engine/batch_run.h"
#include "engine/moments.h"
#include "engine/observation.h"
#include "engine/student_t.h"
#include "fake_view.h"
#include "file_size_limit.h"

// Runs the built rtsim-batch binary through posix_spawn and compares the bytes it writes with
// other runs, with the window's controller driven in this process, or with model formulas worked
// out here. Most tests go through runProgram, which gathers both output streams and the exit
// status; tests that need overlapping children, a signal or a stream cut short spawn the program
// themselves. Input files come from fileWith, which puts them under one temporary folder shared by
// the process, in a subfolder for the running test. The comparisons rest on fixed seeds, so a run
// can be repeated and set against its shards, its summary or another thread count. runOnLanes and
// FileSizeLimit change conditions that a child is started under, so they must be in place before
// the spawn.
extern char** environ;

namespace {

// What a finished run left behind. runProgram fills both texts up to the end of their pipes before
// it reaps the child, so a test never sees half of an output.
struct Outcome {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Changes to the child's descriptors, made after its standard output and
// error are joined to the pipes that are read.
using Redirect = std::function<void(posix_spawn_file_actions_t&)>;

// Spawns the program, drains its two pipes until both end, then reaps it. A failing program is an
// ordinary result, returned in status; only a pipe or a start that fails throws. The program's
// path is put in front as argv[0], so callers pass only the options.
Outcome runProgram(const std::vector<std::string>& arguments, const Redirect& redirect = {}) {
  int outPipe[2];
  int errPipe[2];
  // With O_CLOEXEC the original pipe ends close when the child starts, and only the copies made by
  // dup2 at descriptors 1 and 2 stay open. A stray write end inherited by some child could hold
  // off the end-of-file that the read loop waits for.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A run that reads standard input gets an immediate end-of-file here instead of waiting for the
  // terminal the tests were started from.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // File actions run in the order they were added, so an open or close of descriptor 1 added here
  // replaces the pipe joined above. The output pipe then ends without data, and Outcome::out stays
  // empty.
  if (redirect) redirect(actions);
  std::vector<std::string> words = {RTSIM_BATCH_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, so that vector must stay unchanged until
  // posix_spawn has returned. The loop variable is a reference for the same reason: a copy would
  // leave a dangling pointer.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno. The child gets the environment
  // as it is at this moment, which is how runOnLanes hands RTSIM_LANES over.
  const int spawned = posix_spawn(&pid, RTSIM_BATCH_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends have to go before the reading starts. While this process held one
  // open, the pipe would have a writer left and would not report its end, and the loop below would
  // wait forever.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " RTSIM_BATCH_PATH);

  // Both pipes at once, so that neither fills up while the other is read.
  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&outcome.out, &outcome.err};
  // Counts the pipes that have not ended yet; the loop goes on until both have.
  int open = 2;
  while (open > 0) {
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      // A closed pipe is marked by descriptor -1, which poll skips. A pipe without events is
      // passed over because reading it could block while the other one fills up.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      // A writer that has gone shows up as an event too, so read is then called and returns 0.
      // That is how the end of a pipe is noticed even when no data is left in it.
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
  // Waiting comes after both pipes have ended. Waiting first could hang: a child with more output
  // than a pipe holds stops in its write until somebody reads.
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, which differs from all the statuses
  // that the tests expect.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Splits at newlines and drops them. A final newline adds no empty last line, while an unfinished
// last line still counts. Empty text gives an empty vector, so a caller that indexes the result
// relies on there being output.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// A summary's table, after the comment lines that lead it.
std::vector<std::string> tableLines(const std::string& text) {
  std::vector<std::string> table = lines(text);
  // Only the leading run of '#' lines is removed. A line of that kind further down would stay in
  // the table and upset the line counts that the tests check.
  const auto comments = std::find_if(table.begin(), table.end(), [](const std::string& line) { return !line.starts_with('#'); });
  table.erase(table.begin(), comments);
  return table;
}

// The text after the comment lines that lead a summary.
std::string withoutComments(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == '#') start = text.find('\n', start) + 1;
  // The rest is returned as raw text rather than as lines, so comparing it with what summarize
  // prints covers blanks and newlines as well.
  return text.substr(start);
}

// Splits at any run of blanks, so the tests of the summary table do not depend on its column
// widths: "1   2.5" gives "1" and "2.5".
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// Reads the whole text as one number; a leading blank or trailing characters count as a failure.
// from_chars ignores the locale and rounds correctly, which lets tests compare a printed value
// with a computed double for exact equality. A failure is recorded without ending the test.
double number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << "not a number: " << text;
  return value;
}

TEST(BatchProgram, HelpPrintsTheUsage) {
  const Outcome outcome = runProgram({"--help"});
  EXPECT_EQ(outcome.status, 0);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same idiom serves as the prefix test in the rest of the tests.
  EXPECT_EQ(outcome.out.rfind("Usage: rtsim-batch", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find("--format F"), std::string::npos);
  EXPECT_EQ(outcome.err, "");
}

// A file in a folder of the test's own, named as given.
// A folder of this process's own, so that two test runs at once (from two
// checkouts) never write each other's files; removed when the process ends.
const std::string& processFolder() {
  // Owns the temporary folder: made in the constructor, deleted with its contents in the
  // destructor.
  struct Folder {
    Folder() : path(::testing::TempDir() + "rtsim-batch-XXXXXX") {
      // mkdtemp replaces the XXXXXX inside the string's own buffer, so afterwards `path` holds the
      // name of the folder that was really made.
      if (!mkdtemp(path.data())) throw std::runtime_error("cannot make a folder in " + ::testing::TempDir());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
  };
  // Made at the first call, so a process whose tests need no file makes no folder. Being static,
  // it lasts until normal process exit, and paths handed out earlier stay valid through the whole
  // run.
  static const Folder folder;
  return folder.path;
}

// Writes `content` to <process folder>/<suite>-<test>/<name> and returns that path. Tests may use
// the same file name without disturbing one another, while a second call with the same name inside
// one test overwrites the first file. It must be called from a running test, because the folder is
// named after the current test.
std::string fileWith(const std::string& name, const std::string& content) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string own = std::string(test->test_suite_name()) + '-' + test->name();
  // Names of parameterized tests contain slashes, such as "Table/ProgramFailures". Left in, they
  // would ask for nested folders, and mkdir makes only one level.
  std::replace(own.begin(), own.end(), '/', '_');
  const std::string folder = processFolder() + '/' + own;
  // The result is not looked at because the folder already exists from the second call in a test
  // on. If it could not be made at all, the fopen below fails and throws.
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + '/' + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path);
  // The length is given, so content with a NUL byte inside is written whole.
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  return path;
}

// Whether `err` has a line "rtsim-batch: ...<ending>".
bool hasMessageEnding(const std::string& err, const std::string& ending) {
  for (const std::string& line : lines(err)) {
    // The size is compared before the subtraction because it is unsigned: with a line shorter than
    // the ending, the difference would wrap to a huge position. Only the ending has to match, so a
    // message may begin with the path of a temporary file that differs from run to run.
    if (line.rfind("rtsim-batch: ", 0) == 0 && line.size() >= ending.size() &&
        line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}

// One row of the table of failing runs. In the table, status 2 goes with input that is refused and
// status 1 with a run that fails while computing. A row that uses "@FILE" must set both `file` and
// `content`, since their null defaults cannot be made into strings.
struct Failure {
  const char* name;
  std::vector<std::string> arguments;  // "@FILE" stands for the path of the file below
  int status;
  const char* message;  // the end of a line of standard error
  const char* file = nullptr;     // its name, if the arguments use one
  const char* content = nullptr;  // and its content
  // googletest prints a parameter through this operator, so a failing case is reported by its
  // name.
  friend std::ostream& operator<<(std::ostream& out, const Failure& c) { return out << c.name; }
};

class ProgramFailures : public ::testing::TestWithParam<Failure> {};

// Runs one row of the table: fill in the defaults, replace "@FILE" by the path of a real file,
// then check the status, an empty standard output and the message.
TEST_P(ProgramFailures, GiveTheirMessageAndStatusAndNothingOnStandardOutput) {
  std::vector<std::string> arguments = GetParam().arguments;
  if (arguments.empty() || arguments[0] != "summarize") {
    // The defaults go in front so that a row's own option comes after them: the row with "--series
    // 0" also passes "--series 50", and its message is about the 0. Rows for summarize are left
    // alone because that word has to stay first.
    arguments.insert(arguments.begin(), {"--series", "50", "--seed", "1"});
  }
  for (std::string& argument : arguments) {
    // Only an argument that is exactly "@FILE" is replaced. The file is made here, while the test
    // runs, because fileWith needs the running test's name.
    if (argument == "@FILE") argument = fileWith(GetParam().file, GetParam().content);
  }
  const Outcome outcome = runProgram(arguments);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
  // This holds for runs in csv format too: a run that fails in its first series must not have
  // printed the header already.
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(hasMessageEnding(outcome.err, GetParam().message)) << outcome.err;
}

// Work steps of some 1e307 each: a rare long one overflows the accumulated
// work, within the first series for this seed.
const std::vector<std::string> kOverflowDuringTheRun = {"--A", "5e307", "--a1",   "1e-300", "--a0",
                                                        "1",   "--c1",  "3e-308", "--c0",   "1"};

// Joins two argument lists. The left one is taken by value, so the caller's list stays as it was
// and can be reused with other endings, as `run + {"--threads", "1"}` and then `run +
// {"--threads", "2"}` do.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFailures,
    ::testing::Values(
        Failure{"BrokenRule", {"--c1", "-1"}, 2, "C1 less then or equal to 0 (c1 must be above 0)"},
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
        Failure{"NoThreads", {"--threads", "0"}, 2, "--threads needs a whole number from 1 to 1024, not '0'"},
        Failure{"AllTheThreadsThereAre",
                {"--threads", "4294967295"},
                2,
                "--threads needs a whole number from 1 to 1024, not '4294967295'"},
        Failure{"SeedBeyond64Bits",
                {"--seed", "18446744073709551616"},
                2,
                "--seed needs a whole number from 0 to 18446744073709551615, not '18446744073709551616'"},
        Failure{"UnknownFormat", {"--format", "json"}, 2, "--format needs 'summary', 'csv', 'steps' or 'log', not 'json'"},
        Failure{"BadShard", {"--shard", "3/2"}, 2, "--shard needs I/N with 1 <= I <= N, not '3/2'"},
        // Work of 1e300 takes about 1e300 steps: only the bound ends it.
        Failure{"RunawayReaction", {"--A", "1e300", "--format", "csv"}, 1,
                "series 1, reaction 1: more than 1048576 steps."},
        Failure{"RunawayReactionInASet", {"--parameters", "@FILE", "--max-steps", "100", "--series", "2"}, 1,
                "set 2, series 1, reaction 1: more than 100 steps.", "sweep.csv", "A\n5\n1e300\n"},
        Failure{"MissingSweepFile", {"--parameters", "/nonexistent/sweep.csv"}, 2,
                "cannot read /nonexistent/sweep.csv: No such file or directory"},
        Failure{"BadSweepRow", {"--parameters", "@FILE"}, 2, "sweep.csv:4:3: c1 '-1': C1 less then or equal to 0 (c1 must be above 0)", "sweep.csv",
                "A, c1\n5,0.5\n\n3,-1\n"},
        Failure{"SweepRowNotANumber", {"--parameters", "@FILE"}, 2, "sweep.csv:2:1: y0 'abc': Ongeldige waarde: abc", "sweep.csv",
                "y0\nabc\n"},
        Failure{"SweepRowOverflows", {"--parameters", "@FILE"}, 2, "sweep.csv:3: Floating point overflow.", "sweep.csv",
                "a1,a0\n1,1\n1e300,1e-300\n"},
        Failure{"SweepRowTooShort", {"--parameters", "@FILE"}, 2, "sweep.csv:2: 1 field where the header has 2",
                "sweep.csv", "A,a1\n5\n"},
        Failure{"SweepUnknownColumn", {"--parameters", "@FILE"}, 2,
                "sweep.csv:1: unknown column 'b1' (the columns are A,a1,a0,c1,c0,y0)", "sweep.csv", "A,b1\n5,1\n"},
        Failure{"SweepWithoutRows", {"--parameters", "@FILE"}, 2, "sweep.csv: no parameter sets", "sweep.csv",
                "A,a1\n"},
        Failure{"SummarizeShortLine", {"summarize", "@FILE"}, 2, "times.csv:3: 2 fields where 3 were expected",
                "times.csv", "series,reaction,rt\n1,1,5.5\n1,2\n"},
        Failure{"SummarizeNotANumber", {"summarize", "@FILE"}, 2,
                "times.csv:2: the reaction time '5.5x' is not a number", "times.csv", "1,1,5\n1,2,5.5x\n"},
        Failure{"SummarizeReactionOutOfOrder", {"summarize", "@FILE"}, 2,
                "times.csv:3: reaction number 4 out of order after 2", "times.csv", "1,1,5\n1,2,6\n1,4,7\n"},
        Failure{"SummarizeShortSeries", {"summarize", "@FILE"}, 2,
                "times.csv:4: series 2 has 1 reaction where the first series has 2", "times.csv",
                "1,1,5\n1,2,6\n2,1,7\n3,1,8\n"},
        Failure{"SummarizeBothFromStandardInput", {"summarize", "--parameters", "-"}, 2,
                "standard input cannot hold both the parameter sets and the reaction times"},
        // A value or prediction that overflows is bad input, from an option as from a sweep file.
        Failure{"AxisSpanOverflows", {"--a1", "1e300", "--a0", "1e-300"}, 2, ": the parameters: Floating point overflow."},
        Failure{"StoringOverflows", {"--A", "1e400"}, 2, ": --A '1e400': Floating point overflow."},
        Failure{"SweepRowStoringOverflows", {"--parameters", "@FILE"}, 2, "sweep.csv:2:3: A '1e400': Floating point overflow.",
                "sweep.csv", "a1,A\n1,1e400\n"},
        Failure{"HeaderWithAValue", {"--header=1"}, 2,
                "option --header takes no value (--header prints the header line, --no-header leaves it out), not '1'"},
        // MeanRT and the SD are fine, ExpectedRT is not: the window would fail
        // after the first reaction, so even a CSV run fails.
        // The first reaction ends after some 400 steps, never far above 1e308;
        // ExpectedRT(1), about 4e308 * (1 - q), overflows.
        Failure{"ExpectedRTOverflows",
                {"--format", "csv", "--A", "40", "--a1", "1", "--a0", "0.25", "--c1", "10", "--c0", "50", "--y0", "1e308"},
                1,
                "Floating point overflow."},
        Failure{"OverflowDuringTheRun", kOverflowDuringTheRun, 1, "Floating point overflow."},
        Failure{"OverflowDuringACsvRun", kOverflowDuringTheRun + std::vector<std::string>{"--format", "csv"}, 1,
                "Floating point overflow."},
        // The observation: every bad value named by its option and text.
        Failure{"NegativeNoise", {"--sigma", "-0.1", "--format", "csv"}, 2,
                "--sigma '-0.1': the noise's SD must be a finite number 0 or more"},
        Failure{"NoiseNotANumber", {"--sigma", "nan"}, 2, "--sigma 'nan': Ongeldige waarde: nan"},
        Failure{"HalfContaminants", {"--pc", "0.5", "--format", "csv"}, 2,
                "--pc '0.5': the share of contaminants must be at least 0 and below 0.5"},
        Failure{"ContaminantsAsText", {"--pc", "ten"}, 2, "--pc 'ten': Ongeldige waarde: ten"},
        Failure{"NegativeNonDecisionTime", {"--t0", "-1", "--format", "log"}, 2,
                "--t0 '-1': the non-decision time must be a finite number 0 or more"},
        Failure{"NonDecisionTimeBeyondTheDoubles", {"--t0", "1e400"}, 2,
                "--t0 '1e400': the non-decision time must be a finite number 0 or more"},
        Failure{"ObservationOfASweep", {"--parameters", "@FILE", "--pc", "0.6"}, 2,
                "--pc '0.6': the share of contaminants must be at least 0 and below 0.5", "sweep.csv", "A\n5\n"},
        Failure{"StepsOfAnObservedRun", {"--format", "steps", "--t0", "0.2"}, 2,
                "leave them out, or use --format log, which ends every reaction with its observed time"},
        Failure{"SummarizeBadObservation", {"summarize", "--sigma", "-2", "@FILE"}, 2,
                "--sigma '-2': the noise's SD must be a finite number 0 or more", "times.csv", "1,1,5\n"},
        Failure{"SummarizeNoisyTimeNotFinite", {"summarize", "--sigma", "0.1", "@FILE"}, 2,
                "times.csv:2: the reaction time 'inf' is not a finite number", "times.csv", "1,1,-0.5\n1,2,inf\n"},
        Failure{"SummarizeNegativeTimeWithoutNoise", {"summarize", "--t0", "0.1", "@FILE"}, 2,
                "times.csv:1: the reaction time '-0.5' is not a finite number from 0", "times.csv", "1,1,-0.5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchProgram, CsvHasAHeaderAndTheWindowsReactionTimesInSeriesOrder) {
  const Outcome outcome =
      runProgram({"--series", "3", "--reactions", "4", "--seed", "7", "--format", "csv", "--threads", "2"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "") << "no seed line for a given seed";
  const std::vector<std::string> csv = lines(outcome.out);
  // One header line and 3 * 4 reactions make 13 lines.
  ASSERT_EQ(csv.size(), 1u + 3 * 4);
  EXPECT_EQ(csv[0], "series,reaction,rt");

  QuietView view;
  Xoshiro256Uniform random;
  SeriesController window(view, random);
  std::size_t row = 1;
  for (int s = 1; s <= 3; ++s) {
    // The output numbers series from 1 while seriesSeed counts from 0, so series 1 uses index 0.
    // Each series starts from a seed of its own, which makes its values independent of the threads
    // that computed the others.
    window.FormCreate(seriesSeed(7, s - 1));
    window.BitBtn1Click();
    for (int n = 1; n <= 4; ++n, ++row) {
      // One click is one reaction, and the state left by the earlier clicks carries over into it.
      // The clicks must therefore follow the order of the rows, after the FormCreate and
      // BitBtn1Click that begin the series.
      window.ButtonBeginClick();
      const std::string prefix = std::to_string(s) + ',' + std::to_string(n) + ',';
      ASSERT_EQ(csv[row].rfind(prefix, 0), 0u) << csv[row];
      // Exact equality, not closeness: the CSV has to print enough digits for the text to read
      // back as the same double.
      EXPECT_EQ(number(std::string_view(csv[row]).substr(prefix.size())), window.state().run.XValue) << csv[row];
    }
  }
}

TEST(BatchProgram, AClockSeedIsPrintedAndRepeatsTheRun) {
  const std::vector<std::string> run = {"--series", "5", "--reactions", "3", "--format", "csv"};
  const Outcome first = runProgram(run);
  ASSERT_EQ(first.status, 0);
  std::smatch match;
  // regex_match has to cover the whole text, so this also shows that nothing but the seed line is
  // on standard error. The match refers into first.err, which therefore has to live until the seed
  // is used below.
  ASSERT_TRUE(std::regex_match(first.err, match, std::regex("seed: ([0-9]+)\n"))) << first.err;
  const Outcome again = runProgram(run + std::vector<std::string>{"--seed", match[1]});
  EXPECT_EQ(again.out, first.out);
}

TEST(BatchProgram, TheSameSeedGivesTheSameBytesOnAnyNumberOfThreads) {
  // 20000 reactions: two chunks, so two threads share the work.
  for (const char* format : {"summary", "csv"}) {
    // The two formats strain different things: the summary merges the statistics of the chunks,
    // and the CSV has to put the rows of the chunks back into series order.
    const std::vector<std::string> run = {"--series", "2000", "--seed", "5", "--format", format};
    const Outcome one = runProgram(run + std::vector<std::string>{"--threads", "1"});
    const Outcome two = runProgram(run + std::vector<std::string>{"--threads", "2"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_FALSE(one.out.empty());
    // Comparing inside EXPECT_TRUE keeps a failure short. EXPECT_EQ would print both outputs, here
    // up to 20000 lines each.
    EXPECT_TRUE(one.out == two.out) << format;
  }
}

// The program run with the environment variable RTSIM_LANES set to `lanes`.
Outcome runOnLanes(const char* lanes, const std::vector<std::string>& arguments) {
  const char* before = std::getenv("RTSIM_LANES");
  // The value is copied before setenv, since changing the variable may invalidate the pointer that
  // getenv returned. An optional keeps "not set" apart from "set to an empty text", so that the
  // environment can be put back exactly.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  // Set in this process because runProgram passes its own environment on to the child. It is put
  // back after the run, so later tests see the environment they started with.
  setenv("RTSIM_LANES", lanes, 1);
  Outcome outcome = runProgram(arguments);
  if (saved) {
    setenv("RTSIM_LANES", saved->c_str(), 1);
  } else {
    unsetenv("RTSIM_LANES");
  }
  return outcome;
}

// Series side by side in vector lanes (where the processor has them, else
// the best it has) or one after another: the same bytes, errors included.
TEST(BatchProgram, TheSameSeedGivesTheSameBytesOnEveryLanePath) {
  // The rows keep the format as their sixth word, because the trace message below names a run by
  // run[5].
  const std::vector<std::vector<std::string>> runs = {
      {"--series", "2000", "--seed", "5", "--format", "summary"},
      {"--series", "2000", "--seed", "5", "--format", "csv", "--c0", "0.3", "--reactions", "7"},
      {"--series", "20", "--seed", "5", "--format", "steps"},
      // The step bound ends this run at series 6369.
      {"--series", "8000", "--seed", "5", "--format", "csv", "--max-steps", "24"},
  };
  for (const std::vector<std::string>& run : runs) {
    // The reference is the plainest path: scalar, on one thread. The loops below run that
    // combination once more, which also checks that a run repeats itself.
    const Outcome reference = runOnLanes("scalar", run + std::vector<std::string>{"--threads", "1"});
    // Guards against a hollow pass in which all paths agree on printing nothing. An empty output
    // is accepted only from a run that ended with status 1, as the one with the step bound does.
    EXPECT_TRUE(!reference.out.empty() || reference.status == 1) << reference.err;
    for (const char* lanes : {"scalar", "avx2", "avx512"})
      for (const char* threads : {"1", "2"}) {
        const Outcome outcome = runOnLanes(lanes, run + std::vector<std::string>{"--threads", threads});
        SCOPED_TRACE(run[5] + " on " + lanes + ", threads " + threads);
        EXPECT_EQ(outcome.status, reference.status);
        // For the run that hits its step bound this means that all paths must report the same
        // series, although several series are under way at once with lanes or threads.
        EXPECT_EQ(outcome.err, reference.err);
        EXPECT_TRUE(outcome.out == reference.out);
      }
  }
}

// Parameters that differ from the defaults, by option name without the dashes. The test uses the
// same entries for the command line and for the model computed in this process.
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
  // These are the program's defaults, in the order of the names below, which is also the order
  // readBatchParameters expects. If a default changed in the program alone, the model computed
  // here would describe another run.
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  const char* names[] = {"A", "a1", "a0", "c1", "c0", "y0"};
  for (std::size_t p = 0; p < 6; ++p) {
    if (const auto found = GetParam().options.find(names[p]); found != GetParam().options.end()) {
      texts[p] = found->second;
      run = run + std::vector<std::string>{"--" + found->first, found->second};
    }
  }
  const Outcome csv = runProgram(run + std::vector<std::string>{"--format", "csv"});
  // The same options and seed as the CSV run, so the summary covers exactly the reaction times
  // that were printed there.
  const Outcome summary = runProgram(run);
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(summary.status, 0) << summary.err;

  std::vector<Moments> simulated(kReactions);
  const std::vector<std::string> rows = lines(csv.out);
  ASSERT_EQ(rows.size(), 1u + kSeries * kReactions);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const std::string& line = rows[r];
    // In "12,3,4.5" the commas are at 2 and 4: the reaction number is the text from 3 with length
    // 4 - 2 - 1 = 1, and the time starts at 5.
    const std::size_t second = line.find(',');
    const std::size_t third = line.find(',', second + 1);
    const int n = std::stoi(line.substr(second + 1, third - second - 1));
    // One Moments per reaction number, taken across the series. Reaction n is stored at n - 1, and
    // at() throws if the output held a number outside 1 to 4.
    simulated.at(static_cast<std::size_t>(n - 1)).add(number(std::string_view(line).substr(third + 1)));
  }
  const ModelParameters p = readBatchParameters(texts).parameters;
  // The SD is not read directly but taken as the distance between the mean and the mean plus one
  // SD.
  const double sd = p.MeanPlusSD() - p.MeanRT();

  const std::vector<std::string> table = tableLines(summary.out);
  // A header, one row for each of the 4 reactions and the closing line with the model's values: 6
  // lines.
  ASSERT_EQ(table.size(), 1u + kReactions + 1);
  EXPECT_EQ(words(table[0]), (std::vector<std::string>{"N", "mean", "sd", "ci95", "expected", "model_sd"}));
  // Rounding to nine significant digits changes a value by at most 5e-9 of its size, so 1e-8 lets
  // the rounding pass and hardly more. An expected 0 gives a tolerance of 0, which asks for exact
  // equality.
  auto near = [](double expected) { return std::abs(expected) * 1e-8; };
  for (int n = 1; n <= kReactions; ++n) {
    const std::vector<std::string> row = words(table[static_cast<std::size_t>(n)]);
    ASSERT_EQ(row.size(), 6u) << table[static_cast<std::size_t>(n)];
    const Moments& m = simulated[static_cast<std::size_t>(n - 1)];
    // Half the width of the 95 % confidence interval of a mean: the 97.5 % point of Student's t
    // with 4199 degrees of freedom, times the standard error, sd / sqrt(4200).
    const double halfWidth = studentT975(kSeries - 1) * m.standardDeviation() / std::sqrt(double{kSeries});
    EXPECT_EQ(row[0], std::to_string(n));
    EXPECT_NEAR(number(row[1]), m.mean(), near(m.mean())) << "mean of reaction " << n;
    EXPECT_NEAR(number(row[2]), m.standardDeviation(), near(m.standardDeviation())) << "sd of reaction " << n;
    EXPECT_NEAR(number(row[3]), halfWidth, near(halfWidth)) << "ci95 of reaction " << n;
    EXPECT_NEAR(number(row[4]), p.ExpectedRT(n), near(p.ExpectedRT(n))) << "expected of reaction " << n;
    // Without an observation the model has one SD for all reactions, so the same number is
    // expected in each row.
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

namespace {

// Starts the program with its standard output into a file; does not wait.
pid_t startProgram(const std::vector<std::string>& arguments, const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With its output in a file the child does not stall when nobody reads from it, so several can
  // run at once. The caller has to wait for the returned process and may trust the file's content
  // only after that. Standard error stays that of the tests.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {RTSIM_BATCH_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, RTSIM_BATCH_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " RTSIM_BATCH_PATH);
  return pid;
}

// Reads in binary, so the bytes are compared unchanged. A file that cannot be opened gives an
// empty text instead of an error.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three parameter sets. The columns are deliberately not in the order of the options, and the four
// that are left out take their value from the options or defaults. ObservedRuns writes the same
// three sets out by hand, so a change here has to be made there too.
const char* const kSweep = "c1,A\n0.5,5\n1,3\n2,0.3\n";

TEST(BatchProgram, VersionAnswersAsTheWindowProgramDoes) {
  for (const char* option : {"--version", "-v"}) {
    const Outcome outcome = runProgram({option});
    EXPECT_EQ(outcome.status, 0) << option;
    EXPECT_TRUE(std::regex_match(outcome.out, std::regex("rtsim-batch [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
}

// A summary says what made it in comment lines that summarize skips: the
// parameters as given, the seed (from the clock too), S and L, the sweep file,
// the slice of a shard; a shard that does not start the run has none, as it
// has no CSV header.
TEST(BatchProgram, TheSummaryIsLedByCommentLinesOfWhatRan) {
  const std::string sweep = fileWith("comment-sweep.csv", kSweep);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string comments;  // after the line with the program and version
  };
  // The comment lines show numbers as the program prints them, not the text typed: "1e-3" comes
  // back as 0.001. The first shard of three covers 10 * 1 / 3 = 3 series in whole numbers, hence
  // "1 to 3 of 10".
  const Case cases[] = {
      {"parameters", {"--A", "6", "--c1", "0.25", "--y0", "1e-3", "--series", "30", "--reactions", "2", "--seed", "7"},
       "# A=6  a1=1  a0=1  c1=0.25  c0=0.5  y0=0.001\n# seed=7  series=30  reactions=2\n"},
      {"sets", {"--parameters", sweep, "--series", "5", "--seed", "0"},
       "# parameters=" + sweep + "  sets=3\n# seed=0  series=5  reactions=10\n"},
      {"first_shard", {"--series", "10", "--reactions", "1", "--seed", "3", "--shard", "1/3"},
       "# A=5  a1=1  a0=1  c1=0.5  c0=0.5  y0=5\n# seed=3  series=10  reactions=1\n# only the series 1 to 3 of 10\n"},
      {"later_shard", {"--series", "10", "--reactions", "1", "--seed", "3", "--shard", "2/3"}, ""},
      {"no_header", {"--series", "10", "--reactions", "1", "--seed", "3", "--no-header"}, ""},
  };
  // What remains after the program's name is the version with its newline. That newline ends the
  // "# rtsim" line in the comparison below, so none is added there.
  const std::string version = runProgram({"--version"}).out.substr(std::string("rtsim-batch ").size());
  for (const Case& c : cases) {
    const Outcome outcome = runProgram(c.arguments);
    ASSERT_EQ(outcome.status, 0) << c.name << outcome.err;
    // The leading comments are what withoutComments drops: the first (whole length - remaining
    // length) characters.
    const std::string comments = outcome.out.substr(0, outcome.out.size() - withoutComments(outcome.out).size());
    EXPECT_EQ(comments, c.comments.empty() ? "" : "# rtsim " + version + c.comments) << c.name;
    // Read back as input, the comment lines are skipped.
    const Outcome times = runProgram(c.arguments + std::vector<std::string>{"--format", "csv", "--header"});
    // The comments come from the summary and the rows from a CSV run with the same options, so the
    // input has '#' lines in front of a header, followed by rows. In the case of the later shard
    // those rows do not begin with series 1.
    const Outcome again = runProgram({"summarize", fileWith("commented.csv", comments + times.out)});
    EXPECT_EQ(again.status, 0) << c.name << again.err;
  }
  // The seed taken from the clock is the one printed.
  const Outcome clock = runProgram({"--series", "3", "--reactions", "1"});
  ASSERT_EQ(clock.status, 0);
  // Standard error is "seed: 123" and a newline. Skipping 6 characters and taking the size less 7
  // leaves just the digits: 10 - 7 = 3 of them here. The text after the seed keeps a longer number
  // from matching by its first digits.
  EXPECT_NE(clock.out.find("# seed=" + clock.err.substr(6, clock.err.size() - 7) + "  series=3"), std::string::npos)
      << clock.out << clock.err;
}

// Three shards as three processes at once, concatenated: the whole run, byte
// for byte, with and without parameter sets.
TEST(BatchShards, ConcatenatedInOrderAreTheWholeRun) {
  const std::string sweep = fileWith("sweep.csv", kSweep);
  for (const std::vector<std::string>& run : {std::vector<std::string>{"--series", "2000", "--reactions", "7"},
                                              std::vector<std::string>{"--parameters", sweep, "--series", "700"}}) {
    const std::vector<std::string> common = run + std::vector<std::string>{"--seed", "99", "--format", "csv"};
    const Outcome whole = runProgram(common);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<pid_t> shards;
    std::vector<std::string> paths;
    for (int i = 1; i <= 3; ++i) {
      paths.push_back(fileWith("shard" + std::to_string(i) + ".csv", ""));
      // All three are started before the first wait, so they really run side by side. With 2000
      // series the shards end at 666, 1333 and 2000, so they are not of equal size.
      shards.push_back(startProgram(
          common + std::vector<std::string>{"--shard", std::to_string(i) + "/3", "--threads", "1"}, paths.back()));
    }
    std::string joined;
    for (int i = 1; i <= 3; ++i) {
      int status = 0;
      // A shard's file is read only after its process has ended, when it is complete. The order of
      // the waits does not matter to the children, since they write to files, but the parts have
      // to be joined in shard order.
      waitpid(shards[static_cast<std::size_t>(i - 1)], &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "shard " << i;
      const std::string part = contentOf(paths[static_cast<std::size_t>(i - 1)]);
      // The header begins with "series," in a plain run and with "set," in a run over parameter
      // sets. A header in a later shard would land in the middle of the joined output.
      EXPECT_EQ(part.rfind("series,", 0) == 0 || part.rfind("set,", 0) == 0, i == 1) << "only shard 1 has the header";
      joined += part;
    }
    EXPECT_TRUE(joined == whole.out) << "the shards differ from the whole run";
  }
  const Outcome headed = runProgram({"--series", "4", "--seed", "1", "--format", "csv", "--shard", "2/2", "--header"});
  // --header and --no-header override the rule about the first shard in both directions: a later
  // shard gets the header, and a whole run begins with its first reaction.
  EXPECT_EQ(lines(headed.out).front(), "series,reaction,rt");
  const Outcome bare = runProgram({"--series", "4", "--seed", "1", "--format", "csv", "--no-header"});
  EXPECT_EQ(lines(bare.out).front().rfind("1,1,", 0), 0u);
}

// summarize on the run's reaction times prints the run's own summary, digit for
// digit: without sets and with them, from concatenated shards, over several
// chunks of series.
TEST(Summarize, AgreesWithTheDirectRun) {
  const std::string sweep = fileWith("sweep.csv", kSweep);
  const std::vector<std::string> single = {"--series", "3500", "--reactions", "10", "--seed", "3", "--c0", "0.8"};
  const Outcome direct = runProgram(single);
  const std::string times = fileWith("times.csv", runProgram(single + std::vector<std::string>{"--format", "csv"}).out);
  // The file holds only reaction times, so the model's parameter has to be given again. With
  // another c0 the simulated columns would stay the same and the expected ones would differ.
  const Outcome again = runProgram({"summarize", "--c0", "0.8", times});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, withoutComments(direct.out));
  ASSERT_NE(again.out, direct.out) << "the run's summary is led by comment lines";
  // Keeps the equality above from passing on outputs that are almost empty.
  ASSERT_GT(direct.out.size(), 200u);

  const Outcome withoutModel = runProgram({"summarize", times});
  EXPECT_EQ(words(lines(withoutModel.out)[0]), (std::vector<std::string>{"N", "mean", "sd", "ci95"}));
  EXPECT_EQ(words(lines(withoutModel.out)[3])[1], words(tableLines(direct.out)[3])[1]) << "the same mean";

  const std::vector<std::string> sets = {"--parameters", sweep, "--series", "2000", "--reactions", "9", "--seed", "4"};
  const Outcome setsDirect = runProgram(sets);
  ASSERT_EQ(setsDirect.status, 0) << setsDirect.err;
  std::vector<std::string> shardFiles;
  for (int i = 1; i <= 2; ++i) {
    shardFiles.push_back(fileWith("shard" + std::to_string(i) + ".csv",
                                  runProgram(sets + std::vector<std::string>{"--format", "csv", "--shard",
                                                                             std::to_string(i) + "/2"})
                                      .out));
  }
  // The files are read as one input in the order given. The first has the header and the second
  // goes on where it ends, possibly in the middle of a parameter set.
  const Outcome setsAgain = runProgram({"summarize", "--parameters", sweep, shardFiles[0], shardFiles[1]});
  ASSERT_EQ(setsAgain.status, 0) << setsAgain.err;
  EXPECT_EQ(setsAgain.out, withoutComments(setsDirect.out));
  // A table for each of the 3 sets: header, 9 reactions and the model's line, 33 lines together.
  EXPECT_EQ(std::count(setsAgain.out.begin(), setsAgain.out.end(), '\n'), 3 * (1 + 9 + 1));
}

// The steps and the log of a run against each other and against the window's
// log for series 1, made through the controller with that series' seed.
TEST(StepsAndLog, AreTheWindowsLogLines) {
  const std::vector<std::string> run = {"--series", "2", "--reactions", "5", "--seed", "8", "--A", "2"};
  const Outcome log = runProgram(run + std::vector<std::string>{"--format", "log"});
  const Outcome steps = runProgram(run + std::vector<std::string>{"--format", "steps"});
  ASSERT_EQ(log.status, 0) << log.err;
  ASSERT_EQ(steps.status, 0) << steps.err;

  FakeView view;
  // Stands for "--A 2" of the runs above. The other fields keep the view's own texts, which must
  // agree with the program's defaults for the logs to match.
  view.texts[Parameter::A] = "2";
  Xoshiro256Uniform random;
  SeriesController window(view, random);
  window.FormCreate(seriesSeed(8, 0));
  window.BitBtn1Click();
  std::vector<std::string> expected;
  std::vector<LogLine> expectedSteps;
  for (int n = 1; n <= 5; ++n) {
    window.ButtonBeginClick();
    // This heading is added by the batch log and is not part of the window's own lines, so the
    // expected text needs it in front of each reaction.
    expected.push_back("# series 1 reaction " + std::to_string(n));
    expected.insert(expected.end(), view.log.begin(), view.log.end());
    // view.lines is used from its end: the last view.log.size() entries belong to the reaction
    // just shown. Collecting them alongside the text keeps the unrounded numbers for the
    // comparison with the steps format.
    expectedSteps.insert(expectedSteps.end(), view.lines.end() - static_cast<std::ptrdiff_t>(view.log.size()),
                         view.lines.end());
  }
  const std::vector<std::string> logLines = lines(log.out);
  ASSERT_GT(logLines.size(), expected.size());
  // Only series 1 was replayed through the controller, so only the start of the log is compared.
  // The next line has to be the heading of series 2.
  EXPECT_EQ(std::vector<std::string>(logLines.begin(), logLines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  EXPECT_EQ(logLines[expected.size()], "# series 2 reaction 1");

  // One steps line per log line, with the same numbers exactly.
  const std::vector<std::string> stepLines = lines(steps.out);
  EXPECT_EQ(stepLines[0], "series,reaction,N,K,YBegin,YEnd,WTerm,DTerm,XValue,YValue,asom");
  // The steps output has one header line, and the log has one heading for each of the 2 * 5
  // reactions. Taking the 1 off and adding the 10 has to give the same number of lines.
  EXPECT_EQ(stepLines.size() - 1 + 2 * 5, logLines.size()) << "a log line for each step, and a line per reaction";
  for (std::size_t i = 0; i < expectedSteps.size(); ++i) {
    const LogLine& want = expectedSteps[i];
    std::vector<std::string> cells;
    std::stringstream row(stepLines[i + 1]);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    // getline yields no cell after a trailing comma, so a row whose last column is empty would
    // come out as 10 cells. The missing empty one is added here.
    if (stepLines[i + 1].back() == ',') cells.emplace_back();
    ASSERT_EQ(cells.size(), 11u) << stepLines[i + 1];
    EXPECT_EQ(cells[0], "1");
    EXPECT_EQ(std::stoi(cells[2]), want.N);
    EXPECT_EQ(std::stoi(cells[3]), want.K);
    EXPECT_EQ(number(cells[8]), want.XValue) << stepLines[i + 1];
    EXPECT_EQ(number(cells[9]), want.YValue) << stepLines[i + 1];
    // Only a line of this kind describes a step and has the five step columns filled. Joining the
    // cells in the other branch shows at once that all five are empty.
    if (want.kind == LogLine::Kind::Long) {
      EXPECT_EQ(number(cells[4]), want.YBegin);
      EXPECT_EQ(number(cells[5]), want.YEnd);
      EXPECT_EQ(number(cells[6]), want.WTerm);
      EXPECT_EQ(number(cells[7]), want.DTerm);
      EXPECT_EQ(number(cells[10]), want.asom);
    } else {
      EXPECT_EQ(cells[4] + cells[5] + cells[6] + cells[7] + cells[10], "") << "a start line has no step";
    }
  }
}

TEST(Sweep, RowsAddedAtTheEndChangeNoEarlierSetAndMissingColumnsTakeTheOptions) {
  const std::vector<std::string> run = {"--series", "5", "--reactions", "3", "--seed", "2", "--format", "csv", "--y0", "0"};
  const Outcome two = runProgram(run + std::vector<std::string>{"--parameters", fileWith("two.csv", "A\n5\n3\n")});
  const Outcome three = runProgram(run + std::vector<std::string>{"--parameters", fileWith("three.csv", "A\n5\n3\n7\n")});
  ASSERT_EQ(two.status, 0) << two.err;
  ASSERT_EQ(three.status, 0) << three.err;
  // The output for two sets has to be the exact beginning of the output for three. This would
  // break if a set's seed depended on how many sets there are.
  EXPECT_EQ(three.out.substr(0, two.out.size()), two.out);
  // The header and 3 sets of 5 series with 3 reactions each: 46 lines.
  EXPECT_EQ(lines(three.out).size(), 1u + 3 * 5 * 3);
  EXPECT_EQ(lines(two.out)[1].rfind("1,1,1,", 0), 0u) << lines(two.out)[1];

  // The column y0 left out: the option's 0, as a set of its own would have it.
  const Outcome bySet =
      runProgram({"--series", "5", "--reactions", "3", "--seed", "2", "--format", "csv", "--parameters",
                  fileWith("full.csv", "y0,A\r\n0,5\r\n0 , 3\r\n")});
  // The same two sets written differently: y0 in a column instead of an option, the columns in
  // another order, Windows line ends, and blanks around a value. None of this may change a byte.
  EXPECT_EQ(bySet.out, two.out);
}

TEST(BatchProgram, TinyValuesKeepTheSummaryNarrow) {
  // 4.9e-324 is the smallest double above 0. Written with plain decimals it would take more than
  // 300 characters, so the limit below holds only if such values are printed with an exponent.
  const Outcome outcome = runProgram({"--series", "20", "--seed", "1", "--A", "4.9e-324", "--y0", "0"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const std::string& line : lines(outcome.out)) EXPECT_LT(line.size(), 100u) << line;
}

TEST(BatchProgram, AStepBoundOfZeroIsNoBound) {
  // About 2000 steps a reaction.
  const std::vector<std::string> run = {"--series", "2", "--reactions", "2", "--seed", "1", "--A", "2000", "--c1", "1"};
  // A bound of 100 is far below the steps needed, so the run has to fail. This shows that the two
  // runs below pass because of their bound and not because the reactions are short.
  EXPECT_EQ(runProgram(run + std::vector<std::string>{"--max-steps", "100"}).status, 1);
  EXPECT_EQ(runProgram(run + std::vector<std::string>{"--max-steps", "0"}).status, 0);
  // The default bound, 1048576 steps as the table of failures shows, is well above what these
  // reactions need.
  EXPECT_EQ(runProgram(run).status, 0);
}

// The most reactions there may be: the CSV streams at once, holding little.
TEST(BatchProgram, TheLongestSeriesStreams) {
  int outPipe[2];
  ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Spawned by hand because runProgram reads until the program ends, and this run has more than
  // two thousand million rows to print.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  std::vector<std::string> words = {RTSIM_BATCH_PATH, "--series", "1", "--reactions", "2147483647", "--seed",
                                    "1",              "--format", "csv"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, RTSIM_BATCH_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Closed so that a child that ends early makes the read below return 0. With this end still open
  // the test would hang instead of failing.
  close(outPipe[1]);
  std::string head;
  char buffer[65536];
  // Past the 32 MB held back before streaming begins.
  while (head.size() < (std::size_t{40} << 20)) {
    const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // Killed while the read end is still open. Closing it first could end the program through its
  // own failed write, and the check for a signal below would then prove nothing.
  kill(pid, SIGKILL);
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal as the cause of death shows that the program was still running, and so was streaming
  // its output, not handing over a finished one.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended by itself";
  ASSERT_GE(head.size(), std::size_t{40} << 20);
  EXPECT_EQ(head.rfind("series,reaction,rt\n1,1,", 0), 0u);
}

// Every number of shards, more than there are series included: the shards
// concatenated are the whole run, an empty shard prints no reaction and no
// header, and its summary is empty.
TEST(BatchShards, AnyNumberOfShardsConcatenateToTheWholeRun) {
  const std::string sweep = fileWith("sweep.csv", "A\n5\n3\n4\n");
  struct Run {
    std::vector<std::string> arguments;
    std::uint64_t series;  // of all sets
  };
  for (const Run& run : {Run{{"--series", "2", "--reactions", "2"}, 2},
                         Run{{"--parameters", sweep, "--series", "1", "--reactions", "2"}, 3}}) {
    const std::vector<std::string> common = run.arguments + std::vector<std::string>{"--seed", "1", "--format", "csv"};
    const Outcome whole = runProgram(common);
    ASSERT_EQ(whole.status, 0) << whole.err;
    // Goes three beyond the number of series, so with 2 series there are runs split into up to 5
    // shards, and some of those must be empty.
    for (std::uint64_t n = 1; n <= run.series + 3; ++n) {
      std::string joined;
      for (std::uint64_t i = 1; i <= n; ++i) {
        const std::string shard = std::to_string(i) + '/' + std::to_string(n);
        const Outcome part = runProgram(common + std::vector<std::string>{"--shard", shard});
        EXPECT_EQ(part.status, 0) << shard << part.err;
        // Shard i of n holds the series [S(i-1)/n, Si/n).
        if ((run.series * (i - 1)) / n == (run.series * i) / n) {
          // Whole-number division decides. With 2 series in 5 shards, shard 1 is [0, 0) and empty,
          // while shard 3 goes from 4 / 5 = 0 to 6 / 5 = 1 and holds the first series.
          EXPECT_EQ(part.out, "") << "empty shard " << shard;
        }
        joined += part.out;
      }
      // This also places the header: it has to come from the shard that holds the first series,
      // which is shard 3 in the example of 2 series in 5 shards, not simply from shard 1.
      EXPECT_EQ(joined, whole.out) << n << " shards";
    }
  }
  const std::vector<std::string> emptyShard = {"--seed", "1", "--series", "2", "--reactions", "2", "--shard", "1/5"};
  const Outcome summary = runProgram(emptyShard);
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(summary.out, "");
  // An explicit --header is obeyed even when the shard has no reactions, so the output is the
  // header alone.
  const Outcome headed = runProgram(emptyShard + std::vector<std::string>{"--format", "csv", "--header"});
  EXPECT_EQ(headed.out, "series,reaction,rt\n");
}

// Reaction times near 1e200 whose squared deviations pass the largest double.
TEST(BatchProgram, HugeReactionTimesHaveAFiniteStandardDeviation) {
  // Two units in the last place apart: sd = 2^612 * sqrt(2) = 2.40365617e+184.
  const Outcome two = runProgram({"summarize", fileWith("times.csv", "1,1,1e200\n2,1,1.0000000000000003e200\n")});
  ASSERT_EQ(two.status, 0) << two.err;
  // The last number is the half width for two values: the t factor for one degree of freedom,
  // 12.7062, times 2.40365617e+184 / sqrt(2), which is 2.15959939e+185.
  EXPECT_EQ(words(lines(two.out)[1]), (std::vector<std::string>{"1", "1e+200", "2.40365617e+184", "2.15959939e+185"}));

  // The run's own statistics against a two-pass computation on the values'
  // differences from the first one, which are exact and of ordinary size.
  const std::vector<std::string> run = {"--A",    "1e200", "--a1",        "1e-200", "--c1", "1e-200",
                                        "--seed", "1",     "--reactions", "3",      "--series", "1000"};
  const Outcome summary = runProgram(run);
  const Outcome csv = runProgram(run + std::vector<std::string>{"--format", "csv"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  std::vector<std::vector<double>> scaled(3);
  for (const std::string& line : lines(csv.out)) {
    if (line.rfind("series", 0) == 0) continue;
    const std::size_t last = line.rfind(',');
    const std::size_t before = line.rfind(',', last - 1);
    const int reaction = std::stoi(line.substr(before + 1, last - before - 1));
    // Scaling by 2^-664 brings 1e200 down to about 1.3. A power of two changes only the exponent,
    // so no digit is lost, and the squares below stay far from overflow.
    scaled[static_cast<std::size_t>(reaction - 1)].push_back(std::ldexp(number(line.substr(last + 1)), -664));
  }
  for (std::size_t n = 0; n < 3; ++n) {
    // A copy, not a reference: the loop below also subtracts it from the first element, which
    // becomes 0 and would change the reference midway.
    const double first = scaled[n][0];
    for (double& x : scaled[n]) x -= first;
    double mean = 0;
    for (const double x : scaled[n]) mean += x / static_cast<double>(scaled[n].size());
    double squares = 0;
    for (const double x : scaled[n]) squares += (x - mean) * (x - mean);
    // The sum of squares is divided by n - 1, as for a sample, and the root is scaled back by
    // 2^664. Scaling before the root would need 2^1328, which no double can hold.
    const double sd = std::ldexp(std::sqrt(squares / static_cast<double>(scaled[n].size() - 1)), 664);
    const double printed = number(words(tableLines(summary.out)[n + 1])[2]);
    // The quotient is compared with 1 because values of this size would need a tolerance as huge
    // as they are; 1e-8 of the quotient is a relative error.
    EXPECT_NEAR(printed / sd, 1, 1e-8) << "reaction " << n + 1;
  }
}

// A reaction number beyond the summary's memory: its statistics go to a
// temporary file, which must never take the place of a closed standard output.
std::string longSeries() {
  std::string text;
  // One series with 2^20 + 5000 = 1053576 reactions, numbered without a gap because summarize
  // refuses numbers out of order.
  for (int n = 1; n <= (1 << 20) + 5000; ++n) text += "1," + std::to_string(n) + ",5\n";
  return text;
}

TEST(BatchProgram, OutputThatCannotBeWrittenIsAFailureWithItsReason) {
  const std::string times = fileWith("long.csv", longSeries());
  const auto outputTo = [](const char* path, int flags) {
    // Captures the path and the flags by value: the returned function runs inside runProgram,
    // after this outer call has ended.
    return [=](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path, flags, 0600);
    };
  };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Redirect redirect;
    const char* message;
  };
  // With descriptor 1 closed, the system would hand that number to the next file opened, and the
  // long input makes summarize open a temporary one. The expected error shows that the output did
  // not end up there. /dev/full accepts the open and fails writes for lack of space.
  const Case cases[] = {
      {"closed", {"summarize", times}, [](posix_spawn_file_actions_t& a) { posix_spawn_file_actions_addclose(&a, 1); },
       "rtsim-batch: cannot write the output: Bad file descriptor.\n"},
      {"full", {"--series", "3", "--seed", "1"}, outputTo("/dev/full", O_WRONLY),
       "rtsim-batch: cannot write the output: No space left on device.\n"},
      {"help", {"--help"}, outputTo("/dev/full", O_WRONLY),
       "rtsim-batch: cannot write the output: No space left on device.\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runProgram(c.arguments, c.redirect);
    EXPECT_EQ(outcome.status, 1) << c.name;
    // The whole of standard error is compared, so the run that draws random numbers needs its
    // fixed seed; otherwise a seed line would come first.
    EXPECT_EQ(outcome.err, c.message) << c.name;
  }
}

// A disk that fills up, as a limit on the size of the files the program writes.
TEST(BatchProgram, AFullDiskEndsTheOutputAtTheEndOfALine) {
  const std::string times = fileWith("long.csv", longSeries());
  const std::string outPath = fileWith("out.csv", "");
  const std::vector<std::string> csv = {"--series", "3000", "--reactions", "10", "--seed", "2", "--format", "csv"};
  const Outcome whole = runProgram(csv);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The limit starts only after the long input, over 10 MB, has been written and the full output
  // for comparison has been taken. It lasts until the end of the test, so it covers both runs
  // below.
  const FileSizeLimit limit(100000);
  ASSERT_TRUE(limit.active());
  const Outcome cut = runProgram(csv, [&](posix_spawn_file_actions_t& actions) {
    // The output goes to a real file because a limit on file size does not touch a pipe. fileWith
    // has already made the file, so the flags need not create it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC, 0600);
  });
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "rtsim-batch: cannot write the output: File too large.\n");
  const std::string written = contentOf(outPath);
  // Close to the 100000 allowed: the program may give up an unfinished last line, but not much of
  // the output before it.
  ASSERT_GT(written.size(), 90000u);
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(whole.out.rfind(written, 0), 0u) << "the start of the run's output";

  // The summary's temporary file: the real reason, not a leftover one.
  const Outcome summary = runProgram({"summarize", times});
  EXPECT_EQ(summary.status, 1);
  EXPECT_EQ(summary.err, "rtsim-batch: cannot write a temporary file: File too large.\n");
}

// One message for a bad value, naming the option or the file, line and
// column, then the window's text; what a file holds is shown escaped.
TEST(BatchProgram, ABadValueGivesOneMessageThatPlacesIt) {
  const std::string sweep = fileWith("sweep.csv", "A,c1\n5,\n");
  const std::string control = fileWith("control.csv", "A\n\x1b[31mx\n");
  // The length is given because the literal contains a NUL, at which the string would otherwise
  // end. The 16 characters include that NUL and the newline after it.
  const std::string times = fileWith("times.csv", std::string("1,1,\x1b]0;title\x07\0\n", 16));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"--A", "nan"}, "rtsim-batch: --A 'nan': Ongeldige waarde: nan\n"},
      {{"--c1", "0,5"}, "rtsim-batch: --c1 '0,5': Ongeldige waarde: 0,5\n"},
      {{"--parameters", sweep}, "rtsim-batch: " + sweep + ":2:3: c1 '': Ongeldige waarde: \n"},
      {{"--parameters", control},
       "rtsim-batch: " + control + ":2:1: A '\\x1B[31mx': Ongeldige waarde: \\x1B[31mx\n"},
      {{"summarize", times}, "rtsim-batch: " + times + ":1: the reaction time '\\x1B]0;title\\x07\\x00' is not a number\n"},
      {{"--A", "5\r\n\xc2\x9b"}, "rtsim-batch: --A '5\\r\\n\\u009B': Ongeldige waarde: 5\\r\\n\\u009B\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runProgram(c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.arguments[1];
    // None of these runs is given a seed, so exact equality also shows that the message is not
    // preceded by a seed line.
    EXPECT_EQ(outcome.err, c.err);
  }
}

// SIGINT or SIGTERM during a long log: the output ends at the end of a line,
// standard error says where, and the status is that of the signal.
TEST(BatchProgram, ASignalEndsTheOutputAtALineAndSaysWhere) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const std::string outPath = fileWith("log" + std::to_string(signal) + ".txt", "");
    int errPipe[2];
    ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log goes to a file, so the program keeps writing without a reader, and the file's size
    // tells when output has begun. Standard error goes to a pipe that is read after the signal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<std::string> words = {RTSIM_BATCH_PATH, "--series", "1000000", "--seed", "1", "--format", "log"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, RTSIM_BATCH_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);
    // Once the log streams, the run is well under way.
    for (int i = 0; i < 6000 && std::filesystem::file_size(outPath) == 0; ++i) usleep(10000);
    // Sent once the file has grown, or after 6000 waits of 10 ms, about a minute, if it has not. A
    // signal at the very start could arrive before there is a line to end at.
    kill(pid, signal);
    std::string err;
    char buffer[4096];
    // Reads until the child has closed its end, so the message is complete. This needs the
    // parent's own write end to be closed, as done above.
    for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    // The shell's convention for a program ended by a signal: 130 for SIGINT, 143 for SIGTERM. The
    // program has to catch the signal and exit by itself, which the check above makes sure of.
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

    const std::string log = contentOf(outPath);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    const std::size_t last = log.rfind("# series ");
    ASSERT_NE(last, std::string::npos);
    // The last heading, "# series 4 reaction 7" for instance, splits into five words, with the
    // series at index 2 and the reaction at 4. The leading :: is needed because the local vector
    // `words` hides the function.
    const std::vector<std::string> at = ::words(log.substr(last, log.find('\n', last) - last));
    const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    EXPECT_EQ(err, "rtsim-batch: stopped by " + name + " in series " + at[2] + ", reaction " + at[4] +
                       ": the output ends there\n");
  }
}

// The reaction times of a csv output, series by series ("set,series" or
// "series" names a series), in the order of the output.
std::vector<std::pair<std::string, std::vector<double>>> seriesOf(const std::string& csv) {
  std::vector<std::pair<std::string, std::vector<double>>> series;
  for (const std::string& line : lines(csv)) {
    if (line.starts_with("series,") || line.starts_with("set,")) continue;
    const std::size_t last = line.rfind(',');
    // Cuts off the last two fields, the reaction and the time: "2,7,3,1.5" is the series "2,7" of
    // a run with sets, and "7,3,1.5" is the series "7" of a plain run.
    const std::string name = line.substr(0, line.rfind(',', last - 1));
    // A new entry starts when the name changes, which works because the rows of a series stand
    // together. A vector keeps the order of the output, which a map would not.
    if (series.empty() || series.back().first != name) series.emplace_back(name, std::vector<double>());
    series.back().second.push_back(number(std::string_view(line).substr(last + 1)));
  }
  return series;
}

// The same three numbers are written as doubles in the call of observeSeries below; the two places
// have to agree.
const std::vector<std::string> kObserved = {"--sigma", "0.3", "--pc", "0.1", "--t0", "0.25"};

// With an observation, the CSV holds observeSeries of the plain run's times,
// bit for bit: each series from its own seed and index (a set's from the
// set's seed), contaminants over [t0, t0 + AxisSpan] of its set.
TEST(ObservedRuns, AreObserveSeriesOfThePlainRunsTimes) {
  const std::string sweep = fileWith("sweep.csv", kSweep);
  // The sets of kSweep written out in the order A, a1, a0, c1, c0, y0, with the defaults filled
  // in. The first one equals the defaults, so it also serves the run without sets.
  const std::vector<std::array<std::string, 6>> sweepSets = {
      {"5", "1", "1", "0.5", "0.5", "5"}, {"3", "1", "1", "1", "0.5", "5"}, {"0.3", "1", "1", "2", "0.5", "5"}};
  for (const bool sets : {false, true}) {
    std::vector<std::string> run = {"--series", "40", "--reactions", "9", "--seed", "21", "--format", "csv"};
    if (sets) run = run + std::vector<std::string>{"--parameters", sweep};
    const Outcome plain = runProgram(run);
    const Outcome observed = runProgram(run + kObserved);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(observed.status, 0) << observed.err;
    auto expected = seriesOf(plain.out);
    ASSERT_EQ(expected.size(), sets ? 120u : 40u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // With sets, 40 series follow one another for each: i = 85 is in set 85 / 40 + 1 = 3, as
      // series index 85 % 40 = 5. Sets count from 1, as setSeed is given them here, while the
      // series index counts from 0.
      const std::size_t set = sets ? i / 40 + 1 : 0;
      const ModelParameters p = readBatchParameters(sets ? sweepSets[set - 1] : sweepSets[0]).parameters;
      const std::uint64_t seed = sets ? setSeed(21, set) : 21;
      // Replaces the plain times by the observed ones in place. The bounds 0.25 and 0.25 +
      // AxisSpan belong to the set, so the model has to be built anew for each set's parameters.
      observeSeries({0.3, 0.1, 0.25}, 0.25, 0.25 + p.AxisSpan(), seed, i % 40, expected[i].second);
    }
    const auto got = seriesOf(observed.out);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, expected[i].first);
      EXPECT_EQ(got[i].second, expected[i].second) << "series " << got[i].first;
    }
    EXPECT_EQ(lines(observed.out).front(), lines(plain.out).front()) << "the same header";
  }
}

// sigma, pc and t0 of 0, given, change no byte of any output.
TEST(ObservedRuns, ZerosGivenAreThePlainRun) {
  const std::string sweep = fileWith("sweep.csv", kSweep);
  const std::vector<std::string> zeros = {"--sigma", "0", "--pc", "0", "--t0", "0"};
  for (const char* format : {"summary", "csv", "steps", "log"}) {
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"--series", "30", "--reactions", "3"},
          std::vector<std::string>{"--parameters", sweep, "--series", "7", "--reactions", "2", "--shard", "2/3"}}) {
      const std::vector<std::string> common = run + std::vector<std::string>{"--seed", "5", "--format", format};
      const Outcome plain = runProgram(common);
      ASSERT_EQ(plain.status, 0) << plain.err;
      // The steps format refuses an observation, so this also shows that three zeros count as
      // none. In the run with sets, shard 2 of 3 holds series 7 to 13 of 21, counted from 0, which
      // is exactly the second set.
      EXPECT_TRUE(runProgram(common + zeros).out == plain.out) << format;
    }
  }
  const std::string times = fileWith("times.csv", runProgram({"--series", "30", "--seed", "5", "--format", "csv"}).out);
  EXPECT_EQ(runProgram({"summarize", "--A", "5", times}).out,
            runProgram(std::vector<std::string>{"summarize", "--A", "5", times} + zeros).out);
}

// An observed run with noise large enough for negative times: its shards
// joined are the whole run, and summarize with the same observation prints
// the run's summary, digit for digit.
TEST(ObservedRuns, ShardsJoinIntoTheWholeRunAndSumUpToItsSummary) {
  const std::string sweep = fileWith("sweep.csv", kSweep);
  const std::vector<std::string> noisy = {"--sigma", "4", "--pc", "0.2", "--t0", "0.5"};
  for (const std::vector<std::string>& model :
       {std::vector<std::string>{"--c0", "0.8"}, std::vector<std::string>{"--parameters", sweep}}) {
    const std::vector<std::string> run =
        model + noisy + std::vector<std::string>{"--series", "3000", "--reactions", "8", "--seed", "13"};
    const Outcome whole = runProgram(run + std::vector<std::string>{"--format", "csv"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find(",-"), std::string::npos) << "some observed times are negative";
    std::string joined;
    for (int i = 1; i <= 3; ++i) {
      const Outcome shard =
          runProgram(run + std::vector<std::string>{"--format", "csv", "--shard", std::to_string(i) + "/3"});
      ASSERT_EQ(shard.status, 0) << shard.err;
      joined += shard.out;
    }
    EXPECT_TRUE(joined == whole.out) << "the shards differ from the whole run";
    const Outcome summary = runProgram(run);
    ASSERT_EQ(summary.status, 0) << summary.err;
    // The times in the file are already observed, so the options may change only the expected
    // columns and not add noise again. They are also needed for the input to be accepted: without
    // noise, summarize refuses a negative time.
    const Outcome again = runProgram(std::vector<std::string>{"summarize"} + model + noisy +
                                     std::vector<std::string>{fileWith("times.csv", joined)});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, withoutComments(summary.out));
    // Starts with a newline because this is the second comment line, right after the one with the
    // version.
    const std::string named = model.size() == 2 && model[0] == "--c0"
                                  ? "\n# A=5  a1=1  a0=1  c1=0.5  c0=0.8  y0=5  sigma=4  pc=0.2  t0=0.5\n"
                                  : "\n# parameters=" + sweep + "  sets=3  sigma=4  pc=0.2  t0=0.5\n";
    EXPECT_NE(summary.out.find(named), std::string::npos) << summary.out.substr(0, 200);
  }
}

// The summary's expected values are those of the observed times: the mixture
// of t0 + time + sigma·z and a contaminant uniform over [t0, t0 + AxisSpan],
// in closed form from the model's ExpectedRT(N), its SD and AxisSpan
// (printed with nine digits); and the simulated means and SDs agree with them:
// the mean within 4 standard errors, the SD from reaction 4 on (where the
// series has forgotten its start, and the model's SD applies) within 3 %.
TEST(ObservedRuns, TheSummarysExpectedValuesAreThoseOfTheObservedTimes) {
  constexpr int kSeries = 20000;
  constexpr int kReactions = 8;
  // These values are repeated as text in the arguments below and in the pattern for the table's
  // last line; all three places must stay equal.
  const double sigma = 0.8, pc = 0.15, t0 = 0.4;
  const Outcome summary = runProgram({"--A", "3", "--c1", "1", "--y0", "0", "--sigma", "0.8", "--pc", "0.15", "--t0",
                                      "0.4", "--series", std::to_string(kSeries), "--reactions",
                                      std::to_string(kReactions), "--seed", "20270104"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const ModelParameters p = readBatchParameters({"3", "1", "1", "1", "0.5", "0"}).parameters;
  const double modelSd = p.MeanPlusSD() - p.MeanRT();
  const double span = p.AxisSpan();
  auto closedForm = [&](double modelMean) {
    const double noisyMean = t0 + modelMean, contaminantMean = t0 + span / 2;
    const double mean = (1 - pc) * noisyMean + pc * contaminantMean;
    // The variance of a mixture: each part's own variance by its share, where a uniform range of
    // length `span` has span * span / 12, plus pc * (1 - pc) times the squared distance of the two
    // means. With pc = 0.15 that last factor is 0.1275. t0 shifts both means and drops out of the
    // distance.
    const double variance = (1 - pc) * (modelSd * modelSd + sigma * sigma) + pc * span * span / 12 +
                            pc * (1 - pc) * (noisyMean - contaminantMean) * (noisyMean - contaminantMean);
    return std::pair(mean, std::sqrt(variance));
  };
  const std::vector<std::string> table = tableLines(summary.out);
  ASSERT_EQ(table.size(), 2u + kReactions);
  auto near = [](double expected) { return std::abs(expected) * 1e-8; };
  bool differentSds = false;
  for (int n = 1; n <= kReactions; ++n) {
    const std::vector<std::string> row = words(table[static_cast<std::size_t>(n)]);
    ASSERT_EQ(row.size(), 6u);
    const auto [mean, sd] = closedForm(p.ExpectedRT(n));
    EXPECT_NEAR(number(row[4]), mean, near(mean)) << "expected of reaction " << n;
    EXPECT_NEAR(number(row[5]), sd, near(sd)) << "sd of reaction " << n;
    // With 20000 series the allowance is 4 / 141.4, about 0.028 of the SD. The seed is fixed, so
    // the outcome does not vary from run to run.
    EXPECT_NEAR(number(row[1]), mean, 4 * sd / std::sqrt(double{kSeries})) << "simulated mean of reaction " << n;
    if (n >= 4) {
      EXPECT_NEAR(number(row[2]), sd, 0.03 * sd) << "simulated sd of reaction " << n;
    }
    // Compares the printed texts with those of reaction 1. One differing row is enough to show
    // that the column is worked out per reaction and is not the model's single SD.
    differentSds |= row[5] != words(table[1])[5];
  }
  EXPECT_TRUE(differentSds) << "the SD depends on how far ExpectedRT(N) is from the contaminants' mean";
  std::smatch model;
  ASSERT_TRUE(std::regex_match(
      table.back(), model,
      std::regex("MeanRT=([0-9.]+)  AxisSpan=([0-9.]+)  q=([0-9.]+)  sigma=0.8  pc=0.15  t0=0.4")))
      << table.back();
  // MeanRT on the last line is the mean of the observed times, so it goes through the same formula
  // as the rows. AxisSpan stays the model's own.
  EXPECT_NEAR(number(model[1].str()), closedForm(p.MeanRT()).first, near(closedForm(p.MeanRT()).first));
  EXPECT_NEAR(number(model[2].str()), span, near(span));
}

}  // namespace
