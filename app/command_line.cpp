/*
 * Turns the window program's arguments into an action, an optional seed and a text to print.
 * Nothing is printed and the program is not ended here: each outcome, failures included, goes back
 * to the caller as a value.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

#include "engine/seed_text.h"

namespace {

const char* const kDescription =
    "Simulates reaction times under a stochastic work/rest inhibition model and plots them.\n"
    "Without --seed the random draws are seeded from the clock; Simulation > Seed... shows the seed in use.\n"
    "A window started with --seed N makes, as its first series, exactly series 1 of\n"
    "rtsim-batch --seed N with the same parameters.";

WindowCommandLine failure(const QString& why) {
  return {WindowCommandLine::Action::Fail, std::nullopt,
          "rtsim: " + why + "\nTry 'rtsim --help' for more information.\n"};
}

}  // namespace

QString programVersion() { return QStringLiteral(RTSIM_VERSION); }

WindowCommandLine parseWindowCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  // Makes "-seed 5" mean "--seed 5" instead of a cluster of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "Print this text and exit.");
  const QCommandLineOption version({"v", "version"}, "Print the version and exit.");
  const QCommandLineOption seed("seed", "Seed the random draws with N, from 0 to 18446744073709551615.", "N");
  parser.addOption(seed);
  parser.addOption(help);
  parser.addOption(version);

  // Unlike process(), parse() reports an unknown option by returning false and never exits.
  if (!parser.parse(arguments)) return failure(parser.errorText());
  // Help is looked at before version, and both before stray arguments, so "-v -h" prints the help.
  if (parser.isSet(help)) {
    // Qt's own help names the program by the path it was started with.
    QString usage = parser.helpText();
    const QString firstLine = usage.section('\n', 0, 0);
    usage.replace(0, firstLine.size(), "Usage: rtsim [options]");
    return {WindowCommandLine::Action::Help, std::nullopt, usage};
  }
  if (parser.isSet(version)) return {WindowCommandLine::Action::Version, std::nullopt, "rtsim " + programVersion() + "\n"};
  if (!parser.positionalArguments().isEmpty())
    return failure("takes no arguments besides its options, not '" + parser.positionalArguments().first() + "'");

  WindowCommandLine result;
  if (parser.isSet(seed)) {
    // With "--seed 1 --seed 2" the last value, 2, is taken; earlier ones are not even checked.
    const QString text = parser.values(seed).constLast();
    result.seed = parseSeed(text.toStdString());
    // Tests for a missing value, not for zero: 0 is a valid seed.
    if (!result.seed) return failure(QString::fromStdString(badSeedMessage(text.toStdString())));
  }
  return result;
}
