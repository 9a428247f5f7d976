/*
 * Feeds argument lists to parseWindowCommandLine and checks the decision it returns: an action, an
 * optional seed, a text and an exit status. Good seeds lead to Run, bad input to Fail with status
 * 2, and help or version requests to a text with status 0. Messages are compared whole, so a
 * change of wording has to be made here as well.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <optional>

#include "qt_print.h"

namespace {

using Action = WindowCommandLine::Action;

// The program name goes first, as in argv, so each case lists just what the user types after it.
WindowCommandLine parse(const QStringList& arguments) { return parseWindowCommandLine(QStringList{"rtsim"} + arguments); }

TEST(WindowCommandLine, WithoutArgumentsTheWindowOpensWithAClockSeed) {
  const WindowCommandLine line = parse({});
  EXPECT_EQ(line.action, Action::Run);
  // An absent seed is nullopt rather than 0, because 0 is a seed the user may ask for, as the next
  // test shows.
  EXPECT_EQ(line.seed, std::nullopt);
  EXPECT_EQ(line.exitStatus(), 0);
}

TEST(WindowCommandLine, SeedInEitherSpellingALaterOneWins) {
  // The largest seed is 2^64 - 1, which a signed 64-bit parse would refuse.
  const std::pair<QStringList, std::uint64_t> cases[] = {
      {{"--seed", "20261214"}, 20261214},
      {{"--seed=7"}, 7},
      {{"-seed", "0"}, 0},
      {{"--seed", "18446744073709551615"}, 18446744073709551615ULL},
      {{"--seed", "1", "--seed", "2"}, 2},
  };
  for (const auto& [arguments, seed] : cases) {
    const WindowCommandLine line = parse(arguments);
    EXPECT_EQ(line.action, Action::Run) << arguments.join(' ').toStdString();
    // An empty optional equals no number, so a seed that was dropped fails here too.
    EXPECT_EQ(line.seed, seed) << arguments.join(' ').toStdString();
  }
}

TEST(WindowCommandLine, BadArgumentsFailWithStatusTwoAndSayWhy) {
  const char* const kTryHelp = "\nTry 'rtsim --help' for more information.\n";
  // 18446744073709551616 is one past the largest seed. "--seed=" gives an empty value and is
  // refused as a number, while a bare "--seed" has no value at all and gets another message.
  const std::pair<QStringList, QString> cases[] = {
      {{"--seed", "abc"}, "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not 'abc'"},
      {{"--seed", "-1"}, "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not '-1'"},
      {{"--seed=18446744073709551616"},
       "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not '18446744073709551616'"},
      {{"--seed", "2.5"}, "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not '2.5'"},
      {{"--seed="}, "rtsim: --seed needs a whole number from 0 to 18446744073709551615, not ''"},
      {{"--seed"}, "rtsim: Missing value after '--seed'."},
      {{"--frobnicate"}, "rtsim: Unknown option 'frobnicate'."},
      // The toolkit's own options are not taken either.
      {{"-platform", "offscreen"}, "rtsim: Unknown option 'platform'."},
      {{"results.csv"}, "rtsim: takes no arguments besides its options, not 'results.csv'"},
  };
  for (const auto& [arguments, message] : cases) {
    const WindowCommandLine line = parse(arguments);
    EXPECT_EQ(line.action, Action::Fail) << arguments.join(' ').toStdString();
    EXPECT_EQ(line.exitStatus(), 2);
    EXPECT_EQ(line.text, message + kTryHelp);
  }
}

TEST(WindowCommandLine, HelpAndVersionAreTextsForStandardOutput) {
  // In the last list the seed is bad, yet help is still given: the request for help wins over the
  // error.
  for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--seed", "x", "--help"}}) {
    const WindowCommandLine help = parse(arguments);
    EXPECT_EQ(help.action, Action::Help);
    EXPECT_EQ(help.exitStatus(), 0);
    EXPECT_TRUE(help.text.startsWith("Usage: rtsim [options]\n")) << help.text.toStdString();
    EXPECT_TRUE(help.text.contains("--seed <N>")) << help.text.toStdString();
    EXPECT_TRUE(help.text.contains("rtsim-batch --seed N")) << help.text.toStdString();
  }
  for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"-v"}}) {
    const WindowCommandLine version = parse(arguments);
    EXPECT_EQ(version.action, Action::Version);
    EXPECT_EQ(version.exitStatus(), 0);
    EXPECT_EQ(version.text, "rtsim " + programVersion() + "\n");
  }
  // The text above is built from programVersion() itself and would match any value, so its form is
  // checked separately: 1.2.3 passes, 1.2 does not.
  EXPECT_TRUE(programVersion().contains(QRegularExpression(R"(^\d+\.\d+\.\d+$)"))) << programVersion().toStdString();
}

}  // namespace
