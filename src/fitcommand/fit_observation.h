#pragma once
// The observation that the forms take, filled from a profile's fit: the exposure and the
// date from the information file, D and R with their intervals when the event is
// significant, the light curve over the exposure. Standard C++ only.

#include <string>

#include "fitcommand/profile_fit.h"
#include "forms/observation.h"

namespace lumentrace::fitcommand {

struct FitObservation {
    bool ok = false;
    std::string problem;  // why the forms cannot be made, naming the profile
    forms::Observation observation;
};

// `positive`: the fit found a significant event that counts (for the trail command, one
// its comparison star does not put down to a cloud). The secondary events and a
// negative's sensitivity, when the fit gives them, are added to observation.events and
// observation.sensitivitySeconds by the caller.
FitObservation ObservationOf(const ProfileFit& fit, const forms::ObserverDetails& details,
                             bool positive);

// "h:m:s" as the information file gives it, seconds; none when it does not read.
std::optional<double> ClockSeconds(const std::string& text);

}  // namespace lumentrace::fitcommand
