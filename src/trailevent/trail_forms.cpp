#include "trailevent/trail_forms.h"

namespace lumentrace::trailevent {

namespace {

// The archives' code of a time source; a PC's clock is the recorder's own.
forms::TimeSource FormsTimeSource(trail::TimeSource source)
{
    switch (source) {
    case trail::TimeSource::Gps: return forms::TimeSource::Gps;
    case trail::TimeSource::Ntp: return forms::TimeSource::Ntp;
    case trail::TimeSource::Pc: return forms::TimeSource::InternalClock;
    case trail::TimeSource::Unknown: break;
    }
    return forms::TimeSource::Unknown;
}

}  // namespace

std::vector<forms::Card> CardsOf(const trail::Image& image)
{
    std::vector<forms::Card> cards;
    cards.reserve(image.header.size());
    for (const trail::HeaderCard& c : image.header) cards.emplace_back(c.key, c.value);
    return cards;
}

forms::ObserverDetails ObserverOfTrail(const TrailFit& fit, const trail::Image& image,
                                       const forms::ObserverDetails& kept,
                                       const forms::ObserverDetails& fromFile)
{
    // The time base's source (option, header or camera settings) is the one the intervals
    // were made with, so it stands over the kept details.
    forms::ObserverDetails clock;
    clock.timeSource = FormsTimeSource(fit.timeBase.source);
    return forms::Merged(
        forms::Merged(forms::Merged(forms::DetailsFromHeader(CardsOf(image)), kept), clock),
        fromFile);
}

fitcommand::FitObservation ObservationOfTrail(const TrailFit& fit,
                                             const forms::ObserverDetails& details)
{
    // Only a comparison that dims with the event makes it a cloud; an unchecked one stands.
    return fitcommand::ObservationOf(fit.profile, details, fit.confirmed.value_or(true));
}

}  // namespace lumentrace::trailevent
