// rtsim-fit run as a child process: what reaches standard output, standard
// error and the output file, and the exit status. The estimates themselves
// are the estimator's tests'; here runs of the program are compared with each
// other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fit/estimator.h"
#include "fit/likelihood.h"
#include "fit/likelihood_fit.h"
#include "fit/observed_data.h"
#include "engine/csv_tables.h"

// POSIX leaves this declaration to the program. runProgram hands it to posix_spawn, so a child
// runs with the same environment as the test.
extern char** environ;

namespace {

// What one finished run left behind. runProgram returns it after both pipes have ended and the
// child has been waited for, so the three fields belong to the same complete run.
struct Outcome {
  int status = -1;  // the exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs a program to its end and collects both of its output streams. posix_spawn does no PATH
// search, so the program must be given as a path. The default input, /dev/null, ends at once, so a
// child that reads standard input cannot hang on the terminal. A failure to make the pipes or to
// start the program throws; a program that starts and then fails is an ordinary Outcome with its
// status.
Outcome runProgram(const char* program, const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original pipe ends in the child. The copies that the dup2 actions make
  // on descriptors 1 and 2 do not inherit the flag, so those stay open as the child's output and
  // error.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The actions are only recorded here; they are carried out in the child, in the order added,
  // before the program starts. The test's own standard streams are untouched.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // The strings live in this vector and argv points into them, so it must be complete before the
  // first pointer is taken and must stay unchanged until the spawn. The program's path goes in as
  // argv[0], by convention.
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The argument array has no length of its own: a null pointer marks its end.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success, so the result is kept and
  // tested once the actions and the write ends have been released.
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends before reading. A pipe reports its end only when no
  // writer is left, so with these open the loop below would wait forever after the child had
  // exited.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + program);

  // Both pipes at once, so that neither fills up while the other is read.
  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&outcome.out, &outcome.err};
  // Counts the pipes that have not ended yet. Both must reach their end before the loop stops,
  // whichever closes first.
  int open = 2;
  while (open > 0) {
    // A timeout of -1 waits without limit, so a child that hangs makes the test hang as well.
    poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a closed writer may be reported as POLLHUP
      // alone, and the read that then returns 0 is what ends this pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        // Appended by length, so zero bytes in the output are kept. Output longer than the buffer
        // arrives over several turns of the loop.
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips entries with a negative descriptor, so the finished pipe no longer wakes the
        // loop while the other one is still being read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // The wait comes after the reading. The other way round, a child with more output than a pipe
  // holds would block on its write while the parent waited for its exit.
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit status (0 to 255) can equal, so a crash
  // cannot pass for an expected failure status.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Runs rtsim-fit itself; rtsim-batch is started through runProgram directly. The input is the path
// of a file to open as standard input, not the text to send.
Outcome fit(const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
  return runProgram(RTSIM_FIT_PATH, arguments, input);
}

// Takes the first list by value, so a test can extend one shared list of arguments again and again
// without changing it. A braced list cannot be an operand of +, which is why callers spell out
// std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A folder of this process's own, so that two test runs at once never write
// each other's files; removed when the process ends.
const std::string& processFolder() {
  // Ties the folder's life to an object, so that making and removing it stay together. mkdtemp
  // overwrites the six X's in place, after which path holds the real name; it needs the writable
  // buffer that data() gives.
  struct Folder {
    Folder() : path(::testing::TempDir() + "rtsim-fit-XXXXXX") {
      if (!mkdtemp(path.data())) throw std::runtime_error("cannot make a folder in " + ::testing::TempDir());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
  };
  // Made on first use and destroyed when the process exits normally, which removes the folder with
  // all test folders inside it. Later calls return the same path.
  static const Folder folder;
  return folder.path;
}

// The current test's own folder.
std::string testFolder() {
  // There is a current test only while one is running. This function, and those that build on it
  // such as fileWith and modelData, must therefore be called from a test's body and not from a
  // table of parameters.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string own = std::string(test->test_suite_name()) + '-' + test->name();
  // Names of parameterized tests contain slashes, which would ask for nested folders. The row
  // EmptyFile, for example, gets
  // Table_FitFailures-GiveTheirMessageAndStatusAndWriteNothing_EmptyFile.
  std::replace(own.begin(), own.end(), '/', '_');
  const std::string folder = processFolder() + '/' + own;
  // Called anew for each file a test writes, so from the second call on mkdir finds the folder
  // there and fails; its result is ignored for that reason.
  mkdir(folder.c_str(), 0700);
  return folder;
}

// Writes a file into the current test's folder and returns its path. A file of the same name is
// replaced. The stream is a temporary that closes at the end of its statement, so the content is
// on disk before a child is started to read it.
std::string fileWith(const std::string& name, const std::string& content) {
  const std::string path = testFolder() + '/' + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A file that cannot be opened gives an empty string, not an error. The tests compare with text
// that is not empty, so a missing file still shows up as a difference.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names without their folder, in a set, so the order in which the directory lists them does not
// matter. Comparing the whole set also catches temporary files left behind.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// `participants` participants of `series` series of `reactions` reaction
// times, rt drifting with each so that none is like another.
std::string observed(int participants, int series, int reactions) {
  // The remainder runs from 0 to 22, so participant p has times from 5 + p to 5 + p + 8.14. For
  // P1, series 1, reaction 1 it is 48 % 23 = 2, giving 6 + 0.74 = 6.740000; reaction 2 has 65 % 23
  // = 19, giving 13.030000. No randomness is involved, so the same counts always give the same
  // file.
  std::string text = "participant,series,reaction,rt\n";
  for (int p = 1; p <= participants; ++p)
    for (int s = 1; s <= series; ++s)
      for (int n = 1; n <= reactions; ++n)
        text += std::string("P") + std::to_string(p) + ',' + std::to_string(s) + ',' + std::to_string(n) + ',' +
                std::to_string(5 + p + 0.37 * ((s * 31 + n * 17) % 23)) + '\n';
  return text;
}

// The limit as text, taken from the fit's own constant, so that the expected messages follow it if
// it changes.
const std::string kMinimum = std::to_string(kMinimumReactionTimes);

// Times enough for one participant: `rows` lines of rt only.
std::string times(std::size_t rows, const std::string& value = "5.5") {
  // No header is written; callers put "rt\n" in front. The default value matters to the failure
  // table: some expected messages quote 5.5 or a guess of A made from such data, and would change
  // with it.
  std::string text;
  for (std::size_t i = 0; i < rows; ++i) text += value + '\n';
  return text;
}

TEST(FitProgram, HelpAndVersion) {
  const Outcome help = fit({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match nowhere but at position 0, so this tests that
  // the output starts with the text. The same idiom is used throughout these tests.
  EXPECT_EQ(help.out.rfind("Usage: rtsim-fit", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--fix NAME=X"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const Outcome version = fit({"--version"});
  EXPECT_EQ(version.status, 0);
  // regex_match must cover the whole output, so any extra line beside the version would fail.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("rtsim-fit [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
}

// One row of the failure table: the arguments, the input they are run on, and the status and
// message expected of the run. Placeholders are needed because the input's path is not known until
// the test runs.
struct Failure {
  const char* name;
  std::vector<std::string> arguments;  // "@FILE" stands for the path of the input file below
  int status;
  std::string message;   // a whole line of standard error after "rtsim-fit: ", "@FILE" for the input's path
  std::string content;   // of the input file times.csv
  // Lets GoogleTest show a row by its name where it prints the parameter.
  friend std::ostream& operator<<(std::ostream& out, const Failure& c) { return out << c.name; }
};

// Holds no state of its own; it ties the test below to the rows of the table.
class FitFailures : public ::testing::TestWithParam<Failure> {};

// Every failure leaves an existing output file as it was and no other file.
TEST_P(FitFailures, GiveTheirMessageAndStatusAndWriteNothing) {
  // Written for every row, even one that names another file or none, so that the check of the
  // folder at the end is the same for all.
  const std::string input = fileWith("times.csv", GetParam().content);
  const std::string output = fileWith("fit.csv", "the last run's\n");
  // These options suit both a fit and recover, so they can follow any row's own arguments. They
  // also keep a run short if it goes through where it should have failed.
  std::vector<std::string> arguments = GetParam().arguments + std::vector<std::string>{"--seed", "1", "--bootstrap", "0", "--replicates", "2", "--starts", "1"};
  for (std::string& argument : arguments) {
    // Only an argument that is exactly the placeholder is replaced; one with the placeholder
    // inside a longer word would reach the program as it stands.
    if (argument == "@FILE") argument = input;
  }
  // A row that tests --output brings its own and must not get a second one. In that case the old
  // file is not named to the program at all, and still has to be unchanged.
  if (std::find(arguments.begin(), arguments.end(), "--output") == arguments.end()) {
    arguments = arguments + std::vector<std::string>{"--output", output};
  }
  const Outcome outcome = fit(arguments);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  std::string message = GetParam().message;
  // Replaces the first placeholder only, so a message may hold just one. The 5 is the length of
  // "@FILE".
  if (const std::size_t at = message.find("@FILE"); at != std::string::npos) message.replace(at, 5, input);
  // The newline put in front lets the first line of standard error match like any other. The
  // message must then fill a whole line, while other lines may stand before or after it.
  EXPECT_NE(("\n" + outcome.err).find("\nrtsim-fit: " + message + "\n"), std::string::npos) << outcome.err;
  // The row ControlCharacterShownEscaped puts this byte into its input; its message must show it
  // as the four characters \x01 instead.
  EXPECT_EQ(outcome.err.find('\x01'), std::string::npos) << "a control character shown raw";
  EXPECT_EQ(contentOf(output), "the last run's\n");
  EXPECT_EQ(filesIn(testFolder()), (std::set<std::string>{"times.csv", "fit.csv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitFailures,
    ::testing::Values(
        Failure{"EmptyFile", {"@FILE"}, 2, "@FILE:1: the file is empty", ""},
        Failure{"OnlyBlankLines", {"@FILE"}, 2, "@FILE:1: the file is empty", "\n \r\n\n"},
        Failure{"HeaderOnly", {"@FILE"}, 2, "@FILE:2: no reaction times below the header", "\xEF\xBB\xBFrt\r\n\r\n"},
        Failure{"NoRtColumn", {"@FILE"}, 2, "@FILE:1: the header 'reaction,time' has no column 'rt'",
                "reaction,time\n1,5\n"},
        Failure{"RtTwice", {"@FILE"}, 2, "@FILE:1: column 'rt' appears twice", "rt,rt\n5,5\n"},
        Failure{"NotANumber", {"@FILE"}, 2, "@FILE:4: rt 'abc' is not a finite number above 0",
                "rt\n5\n6\nabc\n" + times(kMinimumReactionTimes)},
        Failure{"Zero", {"@FILE"}, 2, "@FILE:2: rt '0' is not a finite number above 0", "rt\n0\n"},
        Failure{"Negative", {"@FILE"}, 2, "@FILE:2: rt '-1.5' is not a finite number above 0", "rt\n-1.5\n"},
        Failure{"Infinite", {"@FILE"}, 2, "@FILE:2: rt 'inf' is not a finite number above 0", "rt\ninf\n"},
        Failure{"NotANumberAtAll", {"@FILE"}, 2, "@FILE:2: rt 'nan' is not a finite number above 0", "rt\nnan\n"},
        Failure{"BeyondTheDoubles", {"@FILE"}, 2, "@FILE:2: rt '1e400' is not a finite number above 0", "rt\n1e400\n"},
        Failure{"Empty", {"@FILE"}, 2, "@FILE:3: rt '' is not a finite number above 0", "series,rt\n1,5\n1,\n"},
        Failure{"DecimalComma", {"@FILE"}, 2, "@FILE:2: rt '5,5' is not a finite number above 0", "series\trt\n1\t5,5\n"},
        Failure{"ControlCharacterShownEscaped", {"@FILE"}, 2,
                "@FILE:2: rt '5\\x01\\tx' is not a finite number above 0", "rt,y\n5\x01\tx,1\n"},
        Failure{"ReactionGap", {"@FILE"}, 2, "@FILE:4: reaction 3 skips reaction 2",
                "series,reaction,rt\n1,1,5\n2,1,5\n1,3,5\n"},
        Failure{"ReactionGapOfMore", {"@FILE"}, 2, "@FILE:3: reaction 5 skips reactions 2 to 4",
                "reaction,rt\n1,5\n5,5\n"},
        Failure{"SeriesStartsLate", {"@FILE"}, 2, "@FILE:2: reaction 2 skips reaction 1", "reaction,rt\n2,5\n"},
        Failure{"ReactionRepeat", {"@FILE"}, 2, "@FILE:4: reaction 2 repeats in its series",
                "series,reaction,rt\n1,1,5\n1,2,5\n1,2,5\n"},
        Failure{"ReactionNotAWholeNumber", {"@FILE"}, 2, "@FILE:2: reaction '1.5' is not a whole number from 1",
                "reaction,rt\n1.5,5\n"},
        Failure{"TooFewForOneParticipant", {"@FILE"}, 2,
                "@FILE:" + std::to_string(kMinimumReactionTimes + 4) + ": participant 'P2' has " +
                    std::to_string(kMinimumReactionTimes - 1) + " reaction times; a fit needs at least " + kMinimum,
                [] {
                  std::string text = "participant,rt\n";
                  for (std::size_t i = 0; i <= kMinimumReactionTimes; ++i) text += "P1,5\n";
                  text += "\n";
                  for (std::size_t i = 1; i < kMinimumReactionTimes; ++i) text += "P2,5\n";
                  return text;
                }()},
        Failure{"TooFewWithoutParticipants", {"@FILE"}, 2,
                "@FILE:2: 3 reaction times; a fit needs at least " + kMinimum, "rt\n5\n6\n7\n"},
        Failure{"FieldsMissing", {"@FILE"}, 2, "@FILE:3: 1 fields where the header has 2",
                "participant,rt\nP1,5\nP1\n"},
        Failure{"QuoteNotClosed", {"@FILE"}, 2, "@FILE:2: a quoted cell has no closing quote",
                "participant,rt\n\"P1,5\n"},
        Failure{"MissingFile", {"/nonexistent/times.csv"}, 2,
                "cannot read /nonexistent/times.csv: No such file or directory", ""},
        Failure{"InputIsAFolder", {"/"}, 2, "cannot read /", ""},
        Failure{"OutputFolderMissing",
                {"@FILE", "--output", "/nonexistent/fit.csv"},
                2,
                "cannot write /nonexistent/fit.csv: No such file or directory",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"FixRefused", {"@FILE", "--fix", "c0=-2"}, 2, "--fix c0=-2: C0 less then or equal to 0 (c0 must be above 0)",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"FixMakesReactionsTooLong", {"@FILE", "--fix", "c1=1e6"}, 2,
                "@FILE:2: the fixed value of c1 makes a reaction about 5.225e+06 work steps long (c1·A, with "
                "A = 5.225 guessed from the data); a fit allows at most 500: fix c1 at 95.6938 or below",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"FixedAAndC1MakeReactionsTooLong", {"@FILE", "--fix", "A=10", "--fix", "c1=60"}, 2,
                "@FILE:2: the fixed values of A and c1 make a reaction about 600 work steps long (c1·A); a fit "
                "allows at most 500",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"FreeT0", {"@FILE", "--free", "sigma,t0"}, 2,
                "--free t0: t0 cannot be estimated beside A: A includes any non-decision time not given with --t0",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"FreeUnknownName", {"@FILE", "--free", "sigma,tau"}, 2, "--free needs sigma, pc or sigma,pc, not 'sigma,tau'",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"T0Negative", {"@FILE", "--t0", "-0.1"}, 2,
                "--t0 -0.1: the non-decision time must be a finite number 0 or more", "rt\n" + times(kMinimumReactionTimes)},
        Failure{"T0NotANumber", {"@FILE", "--t0", "0.2s"}, 2, "--t0 needs a number, not '0.2s'",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"TimeNotAboveT0", {"@FILE", "--t0", "5.5"}, 2,
                "@FILE:2: a reaction time of 5.5 is not above t0 = 5.5, the non-decision time that every time includes",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"RecoverContaminantsHalf", {"recover", "--pc", "0.5", "--free", "pc"}, 2,
                "--pc 0.5: the share of contaminants must be at least 0 and below 0.5", ""},
        Failure{"RecoverNoiseNegative", {"recover", "--sigma", "-1"}, 2,
                "--sigma -1: the noise's SD must be a finite number 0 or more", ""},
        Failure{"RecoverEveryTrialMissing", {"recover", "--missing", "1"}, 2,
                "--missing needs a share of trials from 0 to below 1, not '1'", ""},
        Failure{"NoiseOutsideRecover", {"@FILE", "--sigma", "0.1"}, 2, "option --sigma applies to recover and loglik only",
                "rt\n" + times(kMinimumReactionTimes)},
        Failure{"RecoverTooSmallADesign", {"recover", "--series", "1", "--reactions", "3"}, 2,
                "--series 1 and --reactions 3 make 3 reaction times a data set; a fit needs at least " + kMinimum, ""},
        Failure{"RecoverBadTruth", {"recover", "--c1", "0"}, 2, "--c1 '0': C1 less then or equal to 0 (c1 must be above 0)", ""},
        Failure{"RecoverBadSweepRow", {"recover", "--parameters", "@FILE"}, 2,
                "@FILE:3:1: A '-5': A less then or equal to 0 (A must be above 0)", "A,y0\n5,0\n-5,0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the failure table, where an output file exists beforehand: here there is
// none, and one reaction time is too few for a fit, so the folder must still hold nothing but the
// input.
TEST(FitProgram, AFailedRunMakesNoOutputFile) {
  const std::string input = fileWith("times.csv", "rt\n5\n");
  const Outcome outcome = fit({input, "--seed", "1", "--output", testFolder() + "/fit.txt"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(filesIn(testFolder()), (std::set<std::string>{"times.csv"}));
}

// The fixed seed makes the two runs comparable: the second differs from the first in --output
// alone, so the file must equal the first run's standard output byte for byte.
TEST(FitProgram, TheOutputFileHoldsWhatStandardOutputWouldAndReplacesAnOldOne) {
  const std::string input = fileWith("times.csv", observed(2, 2, 30));
  const std::string output = fileWith("fit.csv", "old\n");
  const std::vector<std::string> run = {input, "--seed", "4", "--bootstrap", "0", "--replicates", "2", "--starts", "1", "--format", "csv"};
  const Outcome direct = fit(run);
  ASSERT_EQ(direct.status, 0) << direct.err;
  const Outcome saved = fit(run + std::vector<std::string>{"--output", output});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(contentOf(output), direct.out);
  EXPECT_EQ(direct.out.rfind("participant,quantity,estimate,se,lower,upper,fixed,weak\nP1,A,", 0), 0u) << direct.out;
  EXPECT_NE(direct.out.find("\nP2,converged,"), std::string::npos);
  // The new content must have taken the place of the old under the same name, with no temporary
  // file beside it.
  EXPECT_EQ(filesIn(testFolder()), (std::set<std::string>{"times.csv", "fit.csv"}));
}

// The same file goes in once by name and once as standard input. Equal outputs also show that the
// result does not mention where the data came from.
TEST(FitProgram, StandardInputIsReadWhenNoFileIsNamed) {
  const std::string input = fileWith("times.csv", observed(1, 2, 30));
  const Outcome named = fit({input, "--seed", "2", "--bootstrap", "0", "--replicates", "2", "--starts", "1"});
  const Outcome piped = fit({"--seed", "2", "--bootstrap", "0", "--replicates", "2", "--starts", "1"}, input);
  ASSERT_EQ(named.status, 0) << named.err;
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, named.out);
  EXPECT_EQ(named.out.rfind("participant P1\nparameter ", 0), 0u) << named.out;
}

TEST(FitProgram, AClockSeedIsPrintedAndRepeatsTheRun) {
  const std::string input = fileWith("times.csv", observed(1, 2, 30));
  const Outcome first = fit({input, "--bootstrap", "0", "--replicates", "2", "--starts", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::smatch match;
  // The whole of standard error must be the seed line. The match refers into first.err rather than
  // copying it, so that string has to stay alive and unchanged while match[1] is used below.
  ASSERT_TRUE(std::regex_match(first.err, match, std::regex("seed: ([0-9]+)\n"))) << first.err;
  const Outcome again = fit({input, "--bootstrap", "0", "--replicates", "2", "--starts", "1", "--seed", match[1]});
  // A given seed is not reported back, so standard error stays empty.
  EXPECT_EQ(again.err, "") << "no seed line for a given seed";
  EXPECT_EQ(again.out, first.out);
}

// The same data in other dress fits the same: the reader's variants end in
// the same series.
TEST(FitProgram, ByteOrderMarkCrLfAndTabsFitAsThePlainFile) {
  const std::string plain = observed(2, 2, 30);
  std::string dressed = "\xEF\xBB\xBF";
  // Turns each line end into CR LF and each comma into a tab, so "P1,1,1,6.740000\n" becomes
  // "P1\t1\t1\t6.740000\r\n". Plain replacement is enough because observed() writes no quoted
  // cells and no commas inside a value.
  for (const char c : plain) dressed += c == '\n' ? std::string("\r\n") : c == ',' ? std::string("\t") : std::string(1, c);
  // Unlike most runs here this one keeps two bootstrap rounds, so the output compared includes
  // what depends on resampling.
  const std::vector<std::string> run = {"--seed", "3", "--bootstrap", "2", "--replicates", "2", "--starts", "1", "--format", "csv"};
  const Outcome expected = fit(std::vector<std::string>{fileWith("plain.csv", plain)} + run);
  const Outcome outcome = fit(std::vector<std::string>{fileWith("dressed.csv", dressed)} + run);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, expected.out);
}

TEST(FitProgram, ReadsRtsimBatchCsvAsItStandsEachSetAParticipant) {
  // Two rows make two parameter sets, which the fit has to read as participants 1 and 2 and no
  // third.
  const std::string sweep = fileWith("sweep.csv", "A,a1\n5,1\n3,2\n");
  const Outcome simulated =
      runProgram(RTSIM_BATCH_PATH, {"--parameters", sweep, "--series", "3", "--reactions", "20", "--seed", "9", "--format", "csv"});
  ASSERT_EQ(simulated.status, 0) << simulated.err;
  const Outcome fitted = fit({fileWith("times.csv", simulated.out), "--seed", "1", "--bootstrap", "0", "--replicates", "2", "--starts", "1"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.out.rfind("participant 1\n", 0), 0u) << fitted.out;
  // The empty line before the heading is part of the check: participants are set apart by one in
  // the text format.
  EXPECT_NE(fitted.out.find("\n\nparticipant 2\n"), std::string::npos) << fitted.out;
  EXPECT_EQ(fitted.out.find("participant 3"), std::string::npos) << fitted.out;
}

TEST(FitProgram, ReadsTheWindowsSavedReactionTimes) {
  // The columns expected and mean_plus_sd are unknown to a fit and must be passed over. There are
  // exactly as many rows as the minimum, so this is also the accepted side of the limit whose
  // refused side is in the failure table. The times cycle through 8 to 14.
  std::string saved = "reaction,rt,expected,mean_plus_sd\n";
  for (std::size_t n = 1; n <= kMinimumReactionTimes; ++n) {
    saved += std::to_string(n) + ',' + std::to_string(8 + static_cast<double>(n % 7)) + ",10.5,13.6\n";
  }
  const Outcome fitted = fit({fileWith("saved.csv", saved), "--seed", "1", "--bootstrap", "0", "--replicates", "2", "--starts", "1"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.out.rfind("parameter ", 0), 0u) << "one participant without a name: " << fitted.out;
}

TEST(FitProgram, ShardsJoinedInOrderAreTheDirectRun) {
  const std::string input = fileWith("times.csv", observed(4, 2, 30));
  // Text and CSV join differently: text has blank lines between participants, CSV has one header,
  // and either must come out as in the unsliced run.
  for (const char* format : {"text", "csv"}) {
    const std::vector<std::string> run = {input, "--seed", "8", "--bootstrap", "0", "--replicates", "2", "--starts", "1", "--format", format};
    const Outcome direct = fit(run);
    ASSERT_EQ(direct.status, 0) << direct.err;
    // Uneven slices, and more shards than participants: the empty ones add
    // nothing, and only shard 1 has the CSV header.
    for (const int shards : {3, 6}) {
      std::string joined;
      for (int shard = 1; shard <= shards; ++shard) {
        const Outcome part = fit(run + std::vector<std::string>{"--shard", std::to_string(shard) + '/' + std::to_string(shards)});
        // An empty shard has to succeed too: with six shards for four participants some have
        // nothing to fit.
        ASSERT_EQ(part.status, 0) << part.err;
        joined += part.out;
      }
      EXPECT_EQ(joined, direct.out) << format << " in " << shards << " shards";
    }
  }
}

TEST(FitProgram, OneAndTwoThreadsGiveTheSameOutput) {
  const std::string input = fileWith("times.csv", observed(2, 2, 30));
  // The bootstrap is left on so that random draws are involved; the output may not depend on which
  // thread makes them.
  const std::vector<std::string> run = {input, "--seed", "6", "--bootstrap", "4", "--replicates", "2", "--starts", "1", "--format", "csv"};
  const Outcome one = fit(run + std::vector<std::string>{"--threads", "1"});
  const Outcome two = fit(run + std::vector<std::string>{"--threads", "2"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
}

// Three participants of data from the model (rtsim-batch, a set each, two
// series of 30), small enough for the likelihood fit's profiles to be quick.
std::string modelData() {
  const std::string sets = fileWith("sets.csv", "c0,y0\n0.5,5\n0.8,3\n0.4,6\n");
  const Outcome made =
      runProgram(RTSIM_BATCH_PATH, {"--parameters", sets, "--series", "2", "--reactions", "30", "--seed", "4",
                                    "--format", "csv"});
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string. After a failure the test goes on with whatever output there was.
  EXPECT_EQ(made.status, 0) << made.err;
  return fileWith("model.csv", made.out);
}

TEST(FitProgram, LikelihoodFitsShardAndThreadAsTheDirectRun) {
  const std::string input = modelData();
  // Fixing the seed is not enough here: the direct run uses one thread and the shards two, so the
  // comparison covers slicing and threading together. Three participants over two shards make the
  // slices uneven.
  const std::vector<std::string> run = {input, "--method", "likelihood", "--seed", "3", "--test", "c0=0.5"};
  for (const char* format : {"text", "csv"}) {
    const Outcome direct = fit(run + std::vector<std::string>{"--format", format, "--threads", "1"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    std::string joined;
    for (const char* shard : {"1/2", "2/2"})
      joined += fit(run + std::vector<std::string>{"--format", format, "--threads", "2", "--shard", shard}).out;
    EXPECT_EQ(joined, direct.out) << format;
    // format is a plain pointer, so it is compared with a std::string to compare the text and not
    // the addresses.
    if (format == std::string("text")) {
      EXPECT_NE(direct.out.find("\nlogLik="), std::string::npos) << direct.out;
      EXPECT_NE(direct.out.find("\ntest c0=0.5: logLik="), std::string::npos) << direct.out;
      // The J= entry must not appear in a likelihood fit's text.
      EXPECT_EQ(direct.out.find("J="), std::string::npos) << direct.out;
    } else {
      for (const char* row : {"\n1,loglik,", "\n2,aic,", "\n3,bic,", "\n3,lr_p,"})
        EXPECT_NE(direct.out.find(row), std::string::npos) << row;
    }
  }
}

// Works out the expected output in this process with the same library functions and compares whole
// texts. The numbers are written by roundTripText, so a difference in the last digit of a double
// would fail.
TEST(FitProgram, LoglikPrintsEachParticipantsLogLikelihoodInFull) {
  const std::string input = modelData();
  const std::vector<std::string> parameters = {"--A", "5", "--a1", "1", "--a0", "1", "--c1", "0.5", "--c0", "0.5",
                                               "--y0", "5"};
  const Outcome text = fit(std::vector<std::string>{"loglik", input} + parameters);
  const Outcome csv = fit(std::vector<std::string>{"loglik", input, "--format", "csv", "--steps", "40"} + parameters);
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::ifstream in(input);
  // Reads the same file that the program is given, so both sides start from the same series and
  // participant names.
  const std::vector<Participant> participants = readObservedData(in, input);
  std::string wantText, wantCsv = "participant,loglik\n";
  for (const Participant& p : participants) {
    const ModelParameters at{5, 1, 1, 0.5, 0.5, 5};
    // The run without --steps must match polishSteps(60), and the one with --steps 40 must match
    // 40. Changing the program's default therefore means changing this line.
    const double value = observedLogLikelihood(p.series, at, {}, {polishSteps(60), 1, false});
    const double coarse = observedLogLikelihood(p.series, at, {}, {40, 1, false});
    wantText += "participant " + p.name + "  loglik=" + roundTripText(value) + '\n';
    wantCsv += p.name + ',' + roundTripText(coarse) + '\n';
  }
  EXPECT_EQ(text.out, wantText);
  EXPECT_EQ(csv.out, wantCsv);
  // Shards join as a fit's do; t0 shifts every time.
  const Outcome second = fit(std::vector<std::string>{"loglik", input, "--format", "csv", "--steps", "40", "--shard",
                                                      "2/2", "--no-header"} + parameters);
  // Skips two lines of the full output: the inner find ends the header, the outer one ends
  // participant 1's row. What remains is participants 2 and 3, the second half of three
  // participants over two shards.
  EXPECT_EQ(csv.out.substr(csv.out.find('\n', csv.out.find('\n') + 1) + 1), second.out);
  const Outcome shifted = fit(std::vector<std::string>{"loglik", input, "--t0", "0.5"} + parameters);
  ASSERT_EQ(shifted.status, 0) << shifted.err;
  // The data are the same, so a different result shows that --t0 reaches the likelihood.
  EXPECT_NE(shifted.out, text.out);
}

TEST(FitProgram, LoglikFailuresNameTheValueAndWriteNothing) {
  const std::string input = modelData();
  const std::string output = fileWith("out.txt", "the last run's\n");
  // Complete but for --A, which each case below supplies along with the value under test. That
  // keeps the complaint about missing parameters from hiding the one expected.
  const std::vector<std::string> parameters = {"loglik", input, "--output", output, "--a1", "1", "--a0", "1",
                                               "--c1", "0.5", "--c0", "0.5", "--y0", "5"};
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--A", "0"}, "--A '0': A less then or equal to 0 (A must be above 0)"},
      {{"--A", "5", "--sigma", "0.2"}, "participant '1': the likelihood with noise or contaminants is not computed yet"},
      {{"--A", "5", "--pc", "0.7"}, "--pc 0.7: the share of contaminants must be at least 0 and below 0.5"},
      {{"--A", "5", "--steps", "0"}, "--steps needs a whole number from 1 to 10000, not '0'"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = fit(parameters + c.arguments);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_EQ(outcome.out, "");
    // Looks for the message anywhere in standard error, more loosely than the failure table, which
    // wants a whole line.
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(contentOf(output), "the last run's\n");
  }
}

TEST(FitProgram, RecoverShardsOverParameterSetsJoinToTheDirectRun) {
  const std::string sweep = fileWith("sweep.csv", "A,c1\n5,0.5\n3,1\n4,0.8\n");
  // Three sets over two shards, so the slices are uneven, and 5 series of 12 reactions, so each
  // data set has 60 times.
  const std::vector<std::string> run = {"recover", "--parameters", sweep, "--series", "5", "--reactions", "12",
                                        "--datasets", "2", "--bootstrap", "0", "--replicates", "2", "--starts", "1", "--seed", "5", "--format", "csv"};
  const Outcome direct = fit(run);
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_EQ(direct.out.rfind("set,parameter,truth,bias,rmse,coverage,fits\n", 0), 0u) << direct.out;
  std::string joined;
  // The shards' statuses are not checked one by one; a shard that failed would leave its rows out
  // and the comparison below would show it.
  for (const char* shard : {"1/2", "2/2"}) joined += fit(run + std::vector<std::string>{"--shard", shard}).out;
  EXPECT_EQ(joined, direct.out);
}

}  // namespace
