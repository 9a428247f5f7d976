// fit_rt: observed reaction times read and fitted as rtsim-fit reads and
// fits them, with its reports.
#include <Rcpp.h>

#include <R_ext/Print.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/batch_parameters.h"
#include "engine/observation.h"
#include "fit/estimator.h"
#include "fit/fit_report.h"
#include "fit/search_space.h"
#include "model/error_boundary.h"
#include "observed_glue.h"
#include "r_call.h"

namespace {

// Each value read as rtsim-fit reads "--fix NAME=X": by the window's rule for
// that parameter, the other boxes holding the defaults, which pass.
std::array<std::optional<double>, 6> fixedValues(const Rcpp::CharacterVector& texts) {
  // An entry left empty marks a parameter to be estimated. Index i serves the R vector, the
  // Parameter number and kParameterNames alike, so the three must keep one order.
  std::array<std::optional<double>, 6> values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (Rcpp::CharacterVector::is_na(texts[static_cast<R_xlen_t>(i)])) continue;
    const std::string text = Rcpp::as<std::string>(texts[static_cast<R_xlen_t>(i)]);
    const SingleParameterReading reading = readSingleParameter(static_cast<Parameter>(i), text);
    const std::string prefix = std::string("fix ") + kParameterNames[i] + '=' + text + ": ";
    // Tested before the missing value, so that an arithmetic failure keeps its own condition
    // class. For A given as -1 the message would start "fix A=-1: ".
    if (reading.arithmetic) throw RFailure("rtsim_arithmetic_error", prefix + reading.problem);
    if (!reading.value) throw RFailure("rtsim_parameter_error", prefix + reading.problem);
    values[i] = reading.value;
  }
  // Only the six count here: a free sigma or pc does not make a fit with all six held acceptable.
  if (std::all_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }))
    throw RFailure("rtsim_parameter_error", "fix holds every parameter: none is left to estimate");
  return values;
}

// Fills parallel columns instead of one list per quantity: entry i of each column comes from
// quantities[i], so the columns stay equally long and in the fit's order.
Rcpp::List quantityTable(const FitResult& result) {
  const auto n = static_cast<R_xlen_t>(result.quantities.size());
  Rcpp::CharacterVector name(n), why(n);
  Rcpp::NumericVector estimate(n), se(n), lower(n), upper(n);
  Rcpp::LogicalVector fixed(n), weak(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const FitQuantity& q = result.quantities[static_cast<std::size_t>(i)];
    name[i] = q.name;
    estimate[i] = q.estimate;
    se[i] = q.se;
    lower[i] = q.lower;
    upper[i] = q.upper;
    fixed[i] = q.fixed;
    weak[i] = q.weak;
    why[i] = q.why;
  }
  return Rcpp::List::create(Rcpp::Named("quantity") = name, Rcpp::Named("estimate") = estimate,
                            Rcpp::Named("se") = se, Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper,
                            Rcpp::Named("fixed") = fixed, Rcpp::Named("weak") = weak, Rcpp::Named("why") = why);
}

// The misfit of every statistic the fit matched, by its key (misfit:KEY of
// the CSV); empty for a likelihood fit.
Rcpp::List misfitTable(const FitResult& result) {
  const auto n = static_cast<R_xlen_t>(result.misfit.size());
  Rcpp::CharacterVector key(n), name(n);
  Rcpp::NumericVector observed(n), model(n), se(n), z(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    const StatisticMisfit& m = result.misfit[static_cast<std::size_t>(i)];
    key[i] = m.key;
    name[i] = m.name;
    observed[i] = m.observed;
    model[i] = m.model;
    se[i] = m.se;
    z[i] = m.z;
  }
  return Rcpp::List::create(Rcpp::Named("key") = key, Rcpp::Named("statistic") = name,
                            Rcpp::Named("observed") = observed, Rcpp::Named("model") = model,
                            Rcpp::Named("se") = se, Rcpp::Named("z") = z);
}

// The parameters a likelihood fit estimated, k of its AIC and BIC: the six
// and sigma and pc, those not held.
int freeCount(const FitResult& result) {
  int k = 0;
  for (const FitQuantity& q : result.quantities) {
    // The quantities are matched by name, so one that is neither among the six nor sigma or pc
    // adds nothing. With two of the six held, sigma free and pc held, k is 4 + 1 = 5.
    const bool parameter = std::find(kParameterNames.begin(), kParameterNames.end(), q.name) != kParameterNames.end();
    if ((parameter || q.name == "sigma" || q.name == "pc") && !q.fixed) ++k;
  }
  return k;
}

// The observed (not missing) times, n of the BIC.
double observedCount(const ObservedSeries& series) {
  // A missing trial is a NaN in its series. Series {0.4, NaN, 0.6} and {0.5} give 2 + 1 = 3.
  double n = 0;
  for (const std::vector<double>& times : series)
    n += static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return !std::isnan(t); }));
  return n;
}

// What a fit has done, handed from the worker to R's thread, which prints it.
struct SharedProgress {
  // Each field is atomic on its own, but together they are no snapshot: the reader may see a new
  // total beside an old done and has to allow for it.
  std::atomic<std::uint64_t> participant{0};
  std::atomic<int> stage{0};
  std::atomic<std::uint64_t> done{0};
  // Stays 0 until the first report, which keeps the printing side silent and from dividing by
  // zero.
  std::atomic<std::uint64_t> total{0};
};

}  // namespace

// `method`: "moments" or "likelihood"; `intervals`: "profile" or
// "bootstrap", checked by the R layer; `free`: whether sigma and pc are
// estimated; `t0`: a number the R layer has checked to be one, its range
// checked here, before the fixed values are read.
extern "C" SEXP rtsim_fit(SEXP text, SEXP fixed, SEXP bootstrap, SEXP replicates, SEXP starts, SEXP seed,
                          SEXP threads, SEXP progress, SEXP method, SEXP free, SEXP t0, SEXP intervals) {
  BEGIN_RCPP
  return guarded([&]() -> SEXP {
    // The R arguments are all converted here, on R's thread, because the worker started below must
    // not call into R.
    FitOptions options;
    options.method = Rcpp::as<std::string>(method) == "likelihood" ? FitMethod::Likelihood : FitMethod::Moments;
    options.intervals =
        Rcpp::as<std::string>(intervals) == "bootstrap" ? IntervalMethod::Bootstrap : IntervalMethod::Profile;
    const Rcpp::LogicalVector freed(free);
    // Comparing with TRUE makes an NA count as not free.
    options.freeSigma = freed[0] == TRUE;
    options.freePc = freed[1] == TRUE;
    options.observation.t0 = Rcpp::as<double>(t0);
    // Caught here because guarded would report the same exception as rtsim_data_error, while a bad
    // t0 is an option's fault.
    try {
      checkObservation(options.observation);
    } catch (const std::invalid_argument& error) {
      throw RFailure("rtsim_option_error", error.what());
    }
    options.fixed = fixedValues(fixed);
    // Passed as a double, so a count above R's integer limit of 2147483647 can still arrive. The
    // cast needs a value from 0 to 4294967295.
    options.bootstrap = static_cast<std::uint32_t>(Rcpp::as<double>(bootstrap));
    options.replicates = static_cast<std::uint32_t>(Rcpp::as<int>(replicates));
    options.starts = static_cast<std::uint32_t>(Rcpp::as<int>(starts));
    options.threads = threadCount(static_cast<std::uint32_t>(Rcpp::as<int>(threads)));
    const std::uint64_t runSeed = readSeed(Rcpp::as<std::string>(seed));
    const bool show = Rcpp::as<bool>(progress);

    const std::vector<Participant> participants = readObservedText(Rcpp::as<std::string>(text));
    const bool named = namedParticipants(participants);

    SharedProgress shared;
    // Sized before the worker starts. The worker fills slot i, and R's thread reads the slots only
    // after the worker is joined, so no lock is needed.
    std::vector<FitResult> results(participants.size());
    auto work = [&](const std::atomic<bool>& cancel) {
      for (std::size_t i = 0; i < participants.size(); ++i) {
        shared.participant = i;
        FitOptions participantOptions = options;
        // The seed comes from the run's seed and the position i alone, so neither names nor
        // earlier fits change it, but reordering the participants does.
        participantOptions.seed = itemSeed(runSeed, i);
        participantOptions.cancel = &cancel;
        // Runs off R's thread, so it only stores into the atomics and leaves the printing to poll.
        const FitProgressCallback told = [&](const FitProgress& p) {
          shared.stage = p.stage == FitProgress::Stage::Estimating ? 0 : 1;
          shared.total = p.total;
          shared.done = p.done;
        };
        // Adds the participant's row and name, which guarded could not know. The new exception
        // leaves the worker through runInterruptibly, which rethrows it on R's thread.
        try {
          results[i] = fitModel(participants[i].series, participantOptions, show ? told : FitProgressCallback());
        } catch (const std::invalid_argument& error) {
          throw RFailure("rtsim_data_error", participantPlace(participants[i], named) + error.what());
        }
      }
    };
    bool shown = false;
    std::string last;
    // runInterruptibly calls this on R's thread between its interrupt checks, so last and shown
    // need no atomics.
    auto poll = [&] {
      if (!show || shared.total == 0) return;
      const std::uint64_t total = shared.total;
      // Capped because done and total are read separately: an old done of 200 beside a new total
      // of 50 shows 100 %, not 400 %.
      const std::uint64_t done = std::min<std::uint64_t>(shared.done, total);
      std::string line = "\r";
      if (named) line += "participant " + std::to_string(shared.participant + 1) + '/' +
                         std::to_string(participants.size()) + "  ";
      line += shared.stage == 0 ? "estimating  " : "bootstrap  ";
      // Whole-number division rounds down, so 199 of 200 shows 99 %. The trailing blanks cover a
      // longer line before: "bootstrap  0 %" is 3 characters shorter than "estimating  100 %".
      line += std::to_string(done * 100 / total) + " %   ";
      // Written when it changes: the console may be a file or a pipe.
      if (line == last) return;
      REprintf("%s", line.c_str());
      last = line;
      shown = true;
    };
    // Returns only when the worker has ended, and throws after an interrupt or a failure, so the
    // code below sees finished fits and never a cancelled run's partial results.
    runInterruptibly(work, poll);
    // Overwrites the progress line with 60 blanks and returns the cursor to its start.
    if (shown) REprintf("\r%60s\r", "");

    // R objects are built only now, back on R's thread with the worker gone.
    Rcpp::List fits(static_cast<R_xlen_t>(participants.size()));
    Rcpp::CharacterVector names(static_cast<R_xlen_t>(participants.size()));
    std::string textReport, csvReport = fitCsvHeader();
    for (std::size_t i = 0; i < participants.size(); ++i) {
      const FitResult& r = results[i];
      textReport += fitResultText(FitFormat::Text, participants[i].name, named, i, r);
      csvReport += fitResultText(FitFormat::Csv, participants[i].name, named, i, r);
      names[static_cast<R_xlen_t>(i)] = participants[i].name;
      // The counts evaluations and bootstrap go out as doubles, since R's integers end at
      // 2147483647.
      fits[static_cast<R_xlen_t>(i)] = Rcpp::List::create(
          Rcpp::Named("quantities") = quantityTable(r), Rcpp::Named("j") = r.J, Rcpp::Named("df") = r.df,
          Rcpp::Named("p") = r.p, Rcpp::Named("p_bootstrap") = r.pBootstrap,
          Rcpp::Named("evaluations") = static_cast<double>(r.evaluations), Rcpp::Named("converged") = r.converged,
          Rcpp::Named("bootstrap") = static_cast<double>(r.bootstrap),
          Rcpp::Named("log_likelihood") = r.logLikelihood, Rcpp::Named("aic") = r.aic, Rcpp::Named("bic") = r.bic,
          Rcpp::Named("k") = freeCount(r), Rcpp::Named("n") = observedCount(participants[i].series),
          Rcpp::Named("misfit") = misfitTable(r));
    }
    return Rcpp::List::create(Rcpp::Named("participants") = names, Rcpp::Named("fits") = fits,
                              Rcpp::Named("named") = named, Rcpp::Named("text") = textReport,
                              Rcpp::Named("csv") = csvReport);
  });
  END_RCPP
}
