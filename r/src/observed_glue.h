#ifndef RTSIM_R_OBSERVED_GLUE_H
#define RTSIM_R_OBSERVED_GLUE_H

#include <string>
#include <vector>

#include "fit/observed_data.h"

/// The participants of the CSV text the R layer made from the data (the
/// header on line 1, row i of the data on line i + 1), read as rtsim-fit
/// reads a file: missing trials (NA, empty or NaN cells, skipped reaction
/// numbers) included. Throws RFailure (rtsim_data_error) with the reader's
/// message, led by the data's row in place of the file's line ("row 60: rt
/// '-1' is not a finite number above 0"); header problems name no row.
std::vector<Participant> readObservedText(const std::string& text);

/// Whether the data name their participants, as rtsim-fit decides it: more
/// than one, or one with a name.
bool namedParticipants(const std::vector<Participant>& participants);

/// What leads the message of a participant's failure: "row N: ", the row of
/// its first time, and "participant 'NAME': " when `named`.
std::string participantPlace(const Participant& participant, bool named);

#endif
