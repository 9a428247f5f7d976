#ifndef RTSIM_APP_SERIES_CONTROLLER_H
#define RTSIM_APP_SERIES_CONTROLLER_H

#include <cstdint>

#include "model/random.h"
#include "model/reaction_view.h"
#include "model/simulation.h"

/// The window's four event handlers: they drive a reaction-time series through
/// the view. Each runs inside the error boundary, so an error ends it with the
/// error box and leaves the controller ready for the next event.
class SeriesController {
 public:
  /// The view and the random source must outlive the controller.
  SeriesController(ReactionView& view, UniformSource& random) : view_(view), random_(random) {}

  /// Window creation: seeds the generator, takes a1 from its box, starts a series.
  void FormCreate(std::uint64_t seed = clockSeed());
  /// "Start Reaction Time": simulates one reaction and records its reaction
  /// time with the model's mean and mean + SD. A failed parameter check stops it.
  void ButtonBeginClick();
  /// "Begin new RT series": numbering starts at 1 again, the series plot empties.
  void BitBtn1Click();
  /// Every change of the a1 box's text.
  void EditA1Change();

  const SimulatorState& state() const { return state_; }

 private:
  void startReaction();

  SimulatorState state_;
  ReactionView& view_;
  UniformSource& random_;
};

#endif
