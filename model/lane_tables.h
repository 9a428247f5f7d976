#ifndef RTSIM_MODEL_LANE_TABLES_H
#define RTSIM_MODEL_LANE_TABLES_H

/// The tables of the lane kernels' double-double logarithm and power of two
/// (model/lane_kernels.h), shared by every instruction set's copy of them.
namespace lane_tables {

/// Bins by the top 8 bits of a double's fraction; from kHalve on, the
/// fraction's value m is halved (so that m lies near 1 in every bin).
inline constexpr unsigned kHalve = 106;
/// Near 1 / (the bin's centre), with 9 fraction bits (8 in the halved bins):
/// m · inverse − 1 is a double exactly.
extern const double kLogInverse[256];
/// −ln(inverse) = high + low, to about 2^-106 relative.
extern const double kMinusLogHigh[256];
extern const double kMinusLogLow[256];

/// 2^(j/64) = high + low for j in [0, 63], to about 2^-106 relative.
extern const double kExp2High[64];
extern const double kExp2Low[64];

}  // namespace lane_tables

#endif
