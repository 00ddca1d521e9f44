#include <cmath>
#include <cstdio>
#include <vector>

#include "rules/civil_date.h"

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

// "hh:mm:ss.sss" of seconds from 0 h UTC, wrapped to one day.
std::string ClockText(double seconds)
{
    const long long day = 86400000;
    const long long millis = (std::llround(seconds * 1000.0) % day + day) % day;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", millis / 3600000,
                  millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
    return text;
}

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
    times.mid.utc = ClockText(0.5 * (d + r));
    return times;
}

FittedTimes TimesOfFitOnClock(const FitResult& fit, const ExposureClock& clock, double clockSigma)
{
    FittedTimes times;
    if (fit.problem != FitProblemKind::None) {
        times.outcome = EventTimesOutcome::NoResult;
        return times;
    }
    const bool anchored = clock.anchor != ExposureClock::Anchor::BothEnds;
    if (anchored ? !(clock.samplesPerSecond > 0) : !(clock.close > clock.open)) {
        times.outcome = EventTimesOutcome::NoResult;
        return times;
    }
    // Seconds of a position on the profile, from the edges of one draw and a drift rate.
    const auto at = [&](const std::array<double, 4>& e, double position, double rate) {
        switch (clock.anchor) {
        case ExposureClock::Anchor::Start: return clock.open + (position - e[kStart]) / rate;
        case ExposureClock::Anchor::End: return clock.close - (e[kEnd] - position) / rate;
        case ExposureClock::Anchor::BothEnds: break;
        }
        return clock.open +
               (clock.close - clock.open) * (position - e[kStart]) / (e[kEnd] - e[kStart]);
    };
    const std::array<double, 4> central{fit.edges[kStart].value, fit.edges[kDisappearance].value,
                                        fit.edges[kReappearance].value, fit.edges[kEnd].value};
    const double d = at(central, central[kDisappearance], clock.samplesPerSecond);
    const double r = at(central, central[kReappearance], clock.samplesPerSecond);
    if (!std::isfinite(d) || !std::isfinite(r)) {
        times.outcome = EventTimesOutcome::NoResult;
        return times;
    }
    times.outcome = EventTimesOutcome::Computed;
    // Each draw of the edges with one clock offset, common to both times, and for an
    // anchored clock one drift rate, so that the rate's uncertainty reaches the intervals.
    const double sigma = std::isfinite(clockSigma) && clockSigma > 0 ? clockSigma : 0.0;
    const double rateSigma = anchored && std::isfinite(clock.samplesPerSecondSigma)
                                 ? clock.samplesPerSecondSigma
                                 : 0.0;
    std::vector<double> dd, rd, md, ud;
    RandomStream random(kClockSeed, 0);
    for (const std::array<double, 4>& draw : fit.edgeDraws) {
        const double offset = sigma > 0 ? sigma * random.Normal() : 0.0;
        const double rate =
            clock.samplesPerSecond + (rateSigma > 0 ? rateSigma * random.Normal() : 0.0);
        if (anchored && !(rate > 0)) continue;
        const double dt = at(draw, draw[kDisappearance], rate) + offset;
        const double rt = at(draw, draw[kReappearance], rate) + offset;
        if (!std::isfinite(dt) || !std::isfinite(rt)) continue;
        dd.push_back(dt);
        rd.push_back(rt);
        md.push_back(0.5 * (dt + rt));
        ud.push_back(rt - dt);
    }
    times.disappearance.utc = ClockText(d);
    times.reappearance.utc = ClockText(r);
    times.mid.utc = ClockText(0.5 * (d + r));
    times.disappearance.seconds = EstimateFromDraws(d, std::move(dd));
    times.reappearance.seconds = EstimateFromDraws(r, std::move(rd));
    times.mid.seconds = EstimateFromDraws(0.5 * (d + r), std::move(md));
    times.duration = EstimateFromDraws(r - d, std::move(ud));
    return times;
}

std::string DateOfTime(const std::string& eventDate, double seconds)
{
    int y = 0;
    unsigned m = 0, day = 0;
    if (eventDate.size() != 10 || !std::isfinite(seconds) ||
        std::sscanf(eventDate.c_str(), "%4d-%2u-%2u", &y, &m, &day) != 3 || m < 1 || m > 12 ||
        day < 1 || day > 31)
        return {};
    const long long days = DaysFromCivil(y, m, day) + static_cast<long long>(std::floor(seconds / 86400.0));
    return CivilDateText(days);
}

}  // namespace lumentrace::eventfit
