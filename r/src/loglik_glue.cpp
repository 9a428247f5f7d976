// rt_loglik: the log-likelihood of observed reaction times at given
// parameters, as rtsim-fit loglik computes it.
#include <Rcpp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/observation.h"
#include "fit/likelihood.h"
#include "fit/likelihood_fit.h"
#include "observed_glue.h"
#include "r_call.h"

// `observation`: sigma, pc and t0, numbers the R layer has checked to be
// numbers; `steps` 0 takes the steps rtsim-fit loglik takes without --steps.
// Checked in rtsim-fit loglik's order: the observation, the parameters, the
// data, then each participant.
extern "C" SEXP rtsim_loglik(SEXP text, SEXP texts, SEXP observation, SEXP steps, SEXP threads) {
  BEGIN_RCPP
  return guarded([&]() -> SEXP {
    const Rcpp::NumericVector values(observation);
    const Observation observed{values[0], values[1], values[2]};
    try {
      checkObservation(observed);
    } catch (const std::invalid_argument& error) {
      throw RFailure("rtsim_option_error", error.what());
    }
    const ModelParameters parameters = readParameters(parameterTexts(texts));
    const std::vector<Participant> participants = readObservedText(Rcpp::as<std::string>(text));
    const bool named = namedParticipants(participants);
    const auto given = static_cast<std::uint32_t>(Rcpp::as<int>(steps));
    const std::uint32_t workers = threadCount(static_cast<std::uint32_t>(Rcpp::as<int>(threads)));

    std::vector<double> found(participants.size());
    runInterruptibly([&](const std::atomic<bool>&) {
      for (std::size_t i = 0; i < participants.size(); ++i) {
        const Participant& participant = participants[i];
        // The program counts a participant's places, missing trials included.
        std::size_t times = 0;
        for (const std::vector<double>& series : participant.series) times += series.size();
        LikelihoodOptions options;
        options.steps = given > 0 ? given : polishSteps(times);
        options.threads = workers;
        try {
          found[i] = observedLogLikelihood(participant.series, parameters, observed, options);
        } catch (const std::invalid_argument& error) {
          throw RFailure("rtsim_data_error", participantPlace(participant, named) + error.what());
        }
      }
    });
    Rcpp::NumericVector result(found.begin(), found.end());
    Rcpp::CharacterVector names(static_cast<R_xlen_t>(participants.size()));
    for (std::size_t i = 0; i < participants.size(); ++i) names[static_cast<R_xlen_t>(i)] = participants[i].name;
    return Rcpp::List::create(Rcpp::Named("loglik") = result, Rcpp::Named("participants") = names,
                              Rcpp::Named("named") = named);
  });
  END_RCPP
}
