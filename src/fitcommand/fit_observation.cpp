#include "fitcommand/fit_observation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rules/cp1252.h"

namespace lumentrace::fitcommand {

namespace {

forms::EventTime EventOf(char code, const eventfit::Estimate& e)
{
    forms::EventTime t;
    t.code = code;
    t.seconds = e.value;
    t.sigma = e.sigma;
    t.interval68 = {e.interval68.low, e.interval68.high};
    t.interval95 = {e.interval95.low, e.interval95.high};
    t.interval997 = {e.interval997.low, e.interval997.high};
    return t;
}

// True when the dips at `a` and `b` (mid-times, seconds) stand on opposite sides of the main
// event's mid-time at distances within a tenth of each other: a ring's two crossings.
bool MirrorPair(double a, double b, double mid)
{
    const double da = a - mid, db = b - mid;
    if (da * db >= 0) return false;
    return std::abs(std::abs(da) - std::abs(db)) <= 0.1 * std::max(std::abs(da), std::abs(db));
}

// The secondary events with the archives' codes: a step is a second star (d, or r where the
// light rises); dips in mirror pairs about the main event are a ring (N, n), any other a
// satellite (B, b). The program cannot tell a ring from a satellite more surely than that,
// which the forms' comment says.
void AddSecondaryEvents(const ProfileFit& fit, forms::Observation& o)
{
    const std::vector<eventfit::SecondaryEvent>& events = fit.fit.secondary;
    const double mid = fit.times->mid.seconds.value;
    std::vector<double> dipMids(events.size(), 0);
    for (size_t i = 0; i < events.size() && i < fit.secondaryTimes.size(); ++i)
        dipMids[i] = fit.secondaryTimes[i].mid.seconds.value;
    bool any = false;
    for (size_t i = 0; i < events.size() && i < fit.secondaryTimes.size(); ++i) {
        const eventfit::FittedTimes& t = fit.secondaryTimes[i];
        if (t.outcome != EventTimesOutcome::Computed) continue;
        any = true;
        if (events[i].kind == eventfit::SecondaryKind::Step) {
            o.events.push_back(EventOf(events[i].rise ? 'r' : 'd', t.disappearance.seconds));
            continue;
        }
        bool ring = false;
        for (size_t j = 0; j < events.size() && j < fit.secondaryTimes.size(); ++j)
            if (j != i && events[j].kind == eventfit::SecondaryKind::Dip &&
                MirrorPair(dipMids[i], dipMids[j], mid))
                ring = true;
        o.events.push_back(EventOf(ring ? 'N' : 'B', t.disappearance.seconds));
        o.events.push_back(EventOf(ring ? 'n' : 'b', t.reappearance.seconds));
    }
    if (any)
        o.comments += std::string(o.comments.empty() ? "" : " ") +
                      "Secondary events coded by their shape: a step as a second star, dips "
                      "mirrored about the main event as a ring, others as a satellite; check "
                      "before submitting.";
}

}  // namespace

std::optional<double> ClockSeconds(const std::string& text)
{
    double h = 0, m = 0, s = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%lf:%lf:%lf%c", &h, &m, &s, &rest) != 3) return std::nullopt;
    if (!(h >= 0 && h < 48 && m >= 0 && m < 60 && s >= 0 && s < 61)) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

FitObservation ObservationOf(const ProfileFit& fit, const forms::ObserverDetails& details,
                             bool positive)
{
    FitObservation out;
    if (!fit.ok) {
        out.problem = fit.problem;
        return out;
    }
    forms::Observation& o = out.observation;
    o.details = details;
    o.date = fit.eventDate;
    o.positive = positive && fit.fit.found;
    const std::optional<double> start = ClockSeconds(Cp1252ToUtf8(fit.exposure.start));
    std::optional<double> end = ClockSeconds(Cp1252ToUtf8(fit.exposure.end));
    if (!fit.times || !start || !end) {
        out.problem = fit.given + ": the forms need the exposure's times" +
                      (fit.timesNote.empty() ? std::string() : " (" + fit.timesNote + ")");
        return out;
    }
    // An exposure over midnight ends on the next day.
    if (*end < *start) *end += 86400;
    o.exposureStart = start;
    o.exposureEnd = end;
    if (o.positive) {
        o.events.push_back(EventOf('D', fit.times->disappearance.seconds));
        o.events.push_back(EventOf('R', fit.times->reappearance.seconds));
        AddSecondaryEvents(fit, o);
    }
    if (fit.fit.sensitivity.measured && fit.secondsPerSample > 0)
        o.sensitivitySeconds = fit.fit.sensitivity.totalEventSamples99 * fit.secondsPerSample;
    const eventfit::FitResult& f = fit.fit;
    if (f.noiseBright > 0 && std::isfinite(f.brightLevel - f.offLevel))
        o.snr = (f.brightLevel - f.offLevel) / f.noiseBright;

    // The light curve over the trail, its rows timed by the drift from trail start to end.
    const double first = f.edges[eventfit::kStart].value, last = f.edges[eventfit::kEnd].value;
    if (last > first && !fit.intensities.empty()) {
        const double perRow = (*end - *start) / (last - first);
        const long long from = std::max(0LL, static_cast<long long>(std::ceil(first)));
        const long long to = std::min(static_cast<long long>(fit.intensities.size()) - 1,
                                      static_cast<long long>(std::floor(last)));
        for (long long k = from; k <= to; ++k)
            o.lightCurve.values.push_back(fit.intensities[static_cast<size_t>(k)]);
        o.lightCurve.firstSeconds = *start + (static_cast<double>(from) - first) * perRow;
        o.lightCurve.secondsPerValue = perRow;
    }
    out.ok = true;
    return out;
}

}  // namespace lumentrace::fitcommand
