#ifndef RTSIM_TESTS_SIMULATED_SERIES_H
#define RTSIM_TESTS_SIMULATED_SERIES_H

#include <cstdint>
#include <vector>

#include "model/simulation.h"

// One series simulated as the window and rtsim-batch run it, from reaction 1,
// with the inhibition each reaction left behind.
struct SimulatedSeries {
  std::vector<double> times;
  std::vector<double> inhibition;
};

inline SimulatedSeries simulateSeries(const ModelParameters& parameters, std::size_t length, Xoshiro256Uniform& random) {
  const QuietReactions reactions(parameters);
  SimulatedSeries result;
  SeriesState series;
  series.PreviousA1 = parameters.a1;
  RunState run;
  for (std::size_t n = 1; n <= length; ++n) {
    series.ReactionNumber = static_cast<std::int32_t>(n);
    reactions.run(series, run, random);
    result.times.push_back(run.XValue);
    result.inhibition.push_back(series.CarriedInhibition);
  }
  return result;
}

#endif
