#include <cmath>
#include <vector>

#include "eventfit/event_fit.h"
#include "eventfit/random_stream.h"

namespace lumentrace::eventfit {

namespace {

MarkPositions MarksAt(const std::array<double, 4>& edges)
{
    MarkPositions marks;
    marks.start = static_cast<float>(edges[kStart]);
    marks.disappearance = static_cast<float>(edges[kDisappearance]);
    marks.reappearance = static_cast<float>(edges[kReappearance]);
    marks.end = static_cast<float>(edges[kEnd]);
    return marks;
}

// The exposure clock's errors are drawn from their own stream, fixed, so that the times'
// intervals are as reproducible as the fit's.
constexpr uint64_t kClockSeed = 0x436C6F636Bull;

}  // namespace

FittedTimes TimesOfFit(const FitResult& fit, const ExposureTexts& exposure,
                       const ReferenceLines& references, double timingUncertainty)
{
    FittedTimes times;
    if (fit.problem != FitProblemKind::None) {
        times.outcome = EventTimesOutcome::NoResult;
        return times;
    }
    const std::array<double, 4> central{fit.edges[kStart].value, fit.edges[kDisappearance].value,
                                        fit.edges[kReappearance].value, fit.edges[kEnd].value};
    const EventTimes at = ComputeEventTimes(4, MarksAt(central), exposure, references);
    times.outcome = at.outcome;
    if (at.outcome != EventTimesOutcome::Computed) return times;
    const double d = SecondsOfDayNumber(at.disappearanceJD);
    const double r = SecondsOfDayNumber(at.reappearanceJD);

    // Every joint draw of the four edges through the same rule, so that the trail ends'
    // spread reaches the drift scale, plus one offset of the exposure clock per draw,
    // common to both times.
    std::vector<double> dd, rd, md, ud;
    const double clock = std::isfinite(timingUncertainty) && timingUncertainty > 0 ? timingUncertainty : 0.0;
    RandomStream random(kClockSeed, 0);
    for (const std::array<double, 4>& draw : fit.edgeDraws) {
        const double offset = clock > 0 ? clock * random.Normal() : 0.0;
        const EventTimes t = ComputeEventTimes(4, MarksAt(draw), exposure, references);
        if (t.outcome != EventTimesOutcome::Computed) continue;
        const double dt = SecondsOfDayNumber(t.disappearanceJD) + offset;
        const double rt = SecondsOfDayNumber(t.reappearanceJD) + offset;
        dd.push_back(dt);
        rd.push_back(rt);
        md.push_back(0.5 * (dt + rt));
        ud.push_back(rt - dt);
    }
    times.disappearance.utc = at.disappearanceTextFine;
    times.reappearance.utc = at.reappearanceTextFine;
    times.disappearance.seconds = EstimateFromDraws(d, std::move(dd));
    times.reappearance.seconds = EstimateFromDraws(r, std::move(rd));
    times.mid.seconds = EstimateFromDraws(0.5 * (d + r), std::move(md));
    times.duration = EstimateFromDraws(r - d, std::move(ud));
    // The mid-time's text in the readout's own form, from its seconds of the day: seconds
    // before 0 h (negative exposure times) or past 86400 name the clock time of that day.
    constexpr long long kDayMillis = 86'400'000;
    const double midSeconds = std::fmod(0.5 * (d + r), 86400.0);
    const long long millis = (std::llround(midSeconds * 1000.0) % kDayMillis + kDayMillis) % kDayMillis;
    const long long h = millis / 3600000;
    const long long m = millis / 60000 % 60;
    const long long s = millis / 1000 % 60;
    const long long ms = millis % 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", h, m, s, ms);
    times.mid.utc = text;
    return times;
}

}  // namespace lumentrace::eventfit
