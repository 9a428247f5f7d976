#ifndef RTSIM_CLI_FIT_OPTIONS_H
#define RTSIM_CLI_FIT_OPTIONS_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/observation.h"
#include "fit/estimator.h"
#include "fit/fit_report.h"

/// What rtsim-fit was asked to do.
struct FitProgramOptions {
  /// "rtsim-fit recover": parameter recovery instead of fitting a file.
  bool recover = false;
  /// "rtsim-fit loglik FILE": the log-likelihood of each participant at the
  /// parameters typed (texts, all six needed) instead of a fit.
  bool loglik = false;
  bool help = false;
  bool version = false;

  /// The observed reaction times ("-": standard input).
  std::string file = "-";
  /// --by: the columns whose every combination within a participant is
  /// fitted on its own (ReadOptions::by), in the order given.
  std::vector<std::string> by;
  /// What every fit is told; its seed is the run seed's, its threads and
  /// fixed values those of the options.
  FitOptions fit;
  bool intervalsGiven = false;  ///< --intervals, which only a likelihood fit reads
  std::optional<std::uint64_t> seed;     ///< none: taken from the clock
  std::optional<std::uint32_t> threads;  ///< none: one per core
  FitFormat format = FitFormat::Text;
  /// Written whole when the run succeeds; none: standard output.
  std::optional<std::string> output;
  /// --shard I/N over participants (or parameter sets), from 1.
  std::uint64_t shard = 1;
  std::uint64_t shards = 1;
  /// --header / --no-header; none: only the first shard has the CSV header.
  std::optional<bool> header;

  /// recover: the true parameters as typed, indexed by Parameter (checked by
  /// the window's rules later), or a sweep file of them.
  std::array<std::string, 6> texts = {"5", "1", "1", "0.5", "0.5", "5"};
  std::optional<std::string> parametersFile;
  std::array<bool, 6> textsGiven{};  ///< which of --A … --y0 were typed

  /// --test NAME=X (likelihood fits): the values of a likelihood-ratio
  /// test's hypothesis, indexed by Parameter.
  std::array<std::optional<double>, 6> test;
  /// --test sigma=X, --test pc=X: the hypothesis' sigma and pc (free in the fit).
  std::array<std::optional<double>, 2> testObservation;
  /// loglik: the kernel's time steps (none: as a likelihood fit of that
  /// many times); its observation is the fit's.
  std::optional<std::uint32_t> steps;
  /// recover: the design of every simulated data set, and how many.
  std::uint64_t series = 10;
  std::int32_t reactions = 30;
  std::uint32_t datasets = 100;
  /// recover: the share of trials missing at random (--missing).
  double missing = 0;
};

/// The options, or why they could not be read (`error` empty when they could).
struct ParsedFitOptions {
  FitProgramOptions options;
  std::string error;
};

/// Reads the arguments after the program name, as rtsim-batch reads its own:
/// each option takes its value as the next argument or after '='; a later
/// repeat wins, except --fix, which adds one parameter each time
/// ("--fix y0=0"), its value checked by the window's rule for that parameter
/// with the window's message, and --free, which adds the names it lists
/// (sigma, pc; t0 refused, for it cannot be told from A). --by takes column
/// names separated by commas, none empty or named twice; whether the input
/// has them is the reader's to say. a0 is fixed at 1 unless --fix names it.
/// "--help" or "-h" and "--version" stop the reading. A first argument
/// "recover" or "loglik" reads
/// the options of that command; otherwise one argument not starting with '-'
/// (or "-" itself) names the input file.
ParsedFitOptions parseFitOptions(std::span<const std::string_view> arguments);

/// The usage text that --help prints.
std::string_view fitUsage();

#endif
