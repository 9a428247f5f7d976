#include "app/series_controller.h"

#include "model/error_boundary.h"
#include "model/parameters.h"

void SeriesController::FormCreate(std::uint64_t seed) {
  runGuarded(view_, [&] {
    random_.seed(seed);
    const double a1 = convertParameter(view_.parameterText(Parameter::a1), view_.decimalSeparator());
    state_.series.PreviousA1 = a1;
    state_.parameters.a1 = a1;
    state_.series.ReactionNumber = 1;
  });
}

void SeriesController::ButtonBeginClick() {
  runGuarded(view_, [&] { startReaction(); });
}

void SeriesController::startReaction() {
  view_.clearSeries(Series::Marker);
  state_.run.WTerm = 0;
  state_.run.DTerm = 0;
  // After a failed check there is no new reaction time to record.
  if (!SimulateReaction(state_, view_, random_)) return;

  SeriesState& series = state_.series;
  const double reactionTime = state_.run.XValue;
  view_.addPoint(Series::ReactionTimes, series.ReactionNumber, reactionTime);
  view_.addPoint(Series::Marker, reactionTime, 0);
  state_.predictions.ExpectedRT = state_.parameters.ExpectedRT(series.ReactionNumber);
  view_.addPoint(Series::Mean, series.ReactionNumber, state_.predictions.ExpectedRT);
  view_.addPoint(Series::MeanPlusSD, series.ReactionNumber, state_.predictions.MeanPlusSD);
  ++series.ReactionNumber;
}

void SeriesController::BitBtn1Click() {
  runGuarded(view_, [&] {
    state_.series.ReactionNumber = 1;
    view_.clearSeries(Series::ReactionTimes);
    view_.clearSeries(Series::Mean);
    view_.clearSeries(Series::MeanPlusSD);
  });
}

void SeriesController::EditA1Change() {
  // PreviousA1 must stay the a1 that produced the leftover work: a successful
  // reaction sets it, and the new text is read only at the next Start. The a1
  // now stored may come from a check that failed (a negative a1 would run the
  // next reaction's time backwards), so it is not copied here.
}
