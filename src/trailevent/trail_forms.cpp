#include "trailevent/trail_forms.h"

namespace lumentrace::trailfit {

std::vector<forms::Card> CardsOf(const trail::Image& image)
{
    std::vector<forms::Card> cards;
    cards.reserve(image.header.size());
    for (const trail::HeaderCard& c : image.header) cards.emplace_back(c.key, c.value);
    return cards;
}

fitreport::FitObservation ObservationOfTrail(const TrailFit& fit, const trail::Image& image,
                                             const forms::ObserverDetails& fromFile)
{
    const forms::ObserverDetails details =
        forms::Merged(forms::DetailsFromHeader(CardsOf(image)), fromFile);
    return fitreport::ObservationOf(fit.profile, details, fit.confirmed);
}

}  // namespace lumentrace::trailfit
