#ifndef RTSIM_ENGINE_OBSERVATION_H
#define RTSIM_ENGINE_OBSERVATION_H

#include <cstdint>
#include <span>

#include "model/random.h"

/// What lies between the model's reaction time and the time measured: a
/// non-decision time t0 added to every time, Gaussian noise of SD sigma on
/// top (motor and measurement noise), and with probability pc a contaminant
/// (an anticipation or a lapse) in place of the time, uniform over a range:
/// the participant's observed range in a fit, [t0, t0 + AxisSpan] when data
/// are made. All zero: the model's times themselves.
struct Observation {
  double sigma = 0;
  double pc = 0;
  double t0 = 0;

  bool none() const { return sigma == 0 && pc == 0 && t0 == 0; }
  /// Noise or contaminants: the observed times have no point mass at t0 + A.
  bool blurred() const { return sigma != 0 || pc != 0; }
};

/// The largest share of contaminants a fit or a simulation takes: at half
/// or more the model would no longer describe most of the data.
constexpr double kMostContaminants = 0.5;

/// Checks the three values. Throws std::invalid_argument naming the value:
/// "sigma = -1: the noise's SD must be a finite number 0 or more",
/// "pc = 0.5: the share of contaminants must be at least 0 and below 0.5",
/// "t0 = nan: the non-decision time must be a finite number 0 or more".
void checkObservation(const Observation& observation);

/// The standard normal quantile at p in (0, 1), accurate to a few units in
/// the last place of a double.
double normalQuantile(double p);

/// Turns the model's reaction times of series `index` of a run started from
/// `seed` into observed ones, in place: t0 + time + sigma·z, or, where the
/// reaction's contaminant draw falls below pc, low + u·(high − low). A time
/// that is NaN (a missing trial) stays NaN. Every reaction makes its three
/// draws (contaminant, its place, the noise) whatever the observation, from
/// a stream of the series' own that the model's draws do not touch: the same
/// seed gives the same model times with or without an observation, and a
/// change of sigma or pc moves as few times as it can (common random
/// numbers in a fit). Nothing is drawn or changed when the observation is
/// none(). Arithmetic in the extended format, stored as doubles.
void observeSeries(const Observation& observation, double low, double high, std::uint64_t seed, std::uint64_t index,
                   std::span<double> times);

/// observeSeries one reaction at a time, for a series whose times are made
/// one by one (a traced run, a series longer than memory holds): the n-th
/// call gives what observeSeries makes of the n-th time, bit for bit.
/// Constructing it draws nothing; an observation that is none() changes no
/// time but still draws.
class SeriesObservation {
 public:
  SeriesObservation(const Observation& observation, double low, double high, std::uint64_t seed, std::uint64_t index);
  /// The observed time of the series' next reaction, whose model time is `time`.
  double next(double time);

 private:
  Observation observation_;
  double low_;
  long double span_;
  Xoshiro256Uniform random_;
};

#endif
