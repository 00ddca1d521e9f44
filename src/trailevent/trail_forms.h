#pragma once
// The observation that the forms take, from a trail's fit: the observer's details from
// the image's header cards, which the settings file's observer section overrides, and the
// observer file both; positive when the event
// is significant and the comparison star, if any, does not put it down to a cloud.
// Standard C++ only.

#include <vector>

#include "fitcommand/fit_observation.h"
#include "forms/observer_details.h"
#include "trail/trail.h"
#include "trailevent/trail_fit.h"

namespace lumentrace::trailevent {

// The header's cards as the forms read them.
std::vector<forms::Card> CardsOf(const trail::Image& image);

// The observer's details for a trail's fit: the header, then the settings file's observer
// (`kept`), then the time base's source, then the observer file, each over the one before.
forms::ObserverDetails ObserverOfTrail(const TrailFit& fit, const trail::Image& image,
                                       const forms::ObserverDetails& kept,
                                       const forms::ObserverDetails& fromFile);

// The observation the forms are made from, with `details` (ObserverOfTrail): a comparison
// star that dims with the event makes it a negative.
fitcommand::FitObservation ObservationOfTrail(const TrailFit& fit,
                                             const forms::ObserverDetails& details);

}  // namespace lumentrace::trailevent
