// The time base: the header's exact stamps, the camera's delays and the drift rate, made
// into the times of the trail's two visible ends, or a refusal that says why.

#include "trail/time_base.h"

#include <cmath>
#include <cstdio>

#include "trail/trail.h"
#include "trail/wcs.h"

namespace lumentrace::trail {

namespace {

// Above both of these, a measured rate disagrees with the sky's.
constexpr double kRateSigmas = 3.0;
constexpr double kRateShare = 0.002;

std::string Format(const char* pattern, double a, double b = 0, double c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

const char* TimeSourceName(TimeSource source)
{
    switch (source) {
    case TimeSource::Gps: return "gps";
    case TimeSource::Ntp: return "ntp";
    case TimeSource::Pc: return "pc";
    case TimeSource::Unknown: break;
    }
    return "unknown";
}

std::optional<TimeSource> TimeSourceNamed(const std::string& name)
{
    const std::string n = Upper(name);
    if (n == "GPS") return TimeSource::Gps;
    if (n == "NTP") return TimeSource::Ntp;
    if (n == "PC") return TimeSource::Pc;
    if (n == "UNKNOWN") return TimeSource::Unknown;
    return std::nullopt;
}

std::optional<TimeSource> HeaderTimeSource(const std::vector<HeaderCard>& header,
                                           std::string& key)
{
    for (const HeaderCard& card : header)
        if (card.key == "TIMESRC" || card.key == "TIME-SRC")
            if (auto source = TimeSourceNamed(card.value)) {
                key = card.key;
                return source;
            }
    // GPS-timed cameras write their receiver's state in GPS cards.
    for (const HeaderCard& card : header)
        if (card.key.rfind("GPS_", 0) == 0 || card.key == "GPSSTAT") {
            key = card.key;
            return TimeSource::Gps;
        }
    return std::nullopt;
}

TimeBase MakeTimeBase(const ExposureTimes& times, const Extraction& ex, const SkyDrift& drift,
                      const ClockOptions& clock, double clockSigma, const std::string& direction)
{
    TimeBase base;
    base.direction = direction;
    base.startDelay = clock.startDelay.value_or(0);
    base.endDelay = clock.endDelay.value_or(0);
    base.source = clock.source.value_or(TimeSource::Unknown);
    base.clockSigma = clockSigma;
    base.startCut = ex.reverse ? ex.highEndCut : ex.lowEndCut;
    base.endCut = ex.reverse ? ex.lowEndCut : ex.highEndCut;
    if (drift.rateKnown) {
        base.expectedRate = drift.alongRate;
        base.expectedRateSigma = drift.alongRateSigma;
        base.rateFrom = drift.from;
    }
    if (!times.found) {
        base.refusal = "the header gives no exposure times";
        return base;
    }
    base.day = times.startDay;
    base.open = times.startSeconds + base.startDelay;
    base.close = times.endSeconds + base.endDelay;
    const double open = base.close - base.open; // seconds the star drew its trail
    if (!(open > 0)) {
        base.refusal = "the camera's delays leave the shutter open for no time";
        return base;
    }
    const double length = ex.trailEnd - ex.trailStart; // along pixels
    const char* along = ex.line.vertical ? "row" : "column";

    if (base.startCut && base.endCut) {
        base.refusal = "the trail runs from edge to edge of the image, so neither the shutter's "
                       "opening nor its closing is on it";
        base.warnings.push_back("No times: " + base.refusal + ".");
        return base;
    }
    if (base.startCut || base.endCut) {
        const char* which = base.startCut ? "begins" : "ends";
        if (!drift.rateKnown) {
            base.refusal = std::string("the trail ") + which +
                           " at the image's edge, where the shutter did not " +
                           (base.startCut ? "open" : "close") +
                           ", and the header gives no pixel scale (a WCS, or FOCALLEN and XPIXSZ "
                           "with OBJCTDEC) to tell the drift rate";
            base.warnings.push_back("No times: " + base.refusal + ".");
            return base;
        }
        // The visible end carries the shutter's time; the cut one follows from the rate.
        if (base.startCut) {
            base.visibleEnd = base.close;
            base.visibleStart = base.close - length / drift.alongRate;
        } else {
            base.visibleStart = base.open;
            base.visibleEnd = base.open + length / drift.alongRate;
        }
        base.warnings.push_back(
            std::string("The trail ") + which + " at the image's edge (" + along + " " +
            Format("%.1f", base.startCut == ex.reverse ? ex.trailEnd : ex.trailStart) +
            "): the star " + (base.startCut ? "entered" : "left") +
            " the field with the shutter open, so the times there are from the drift rate (" +
            Format("%.4f", drift.alongRate) + " px/s, " + drift.from + "), not the shutter's.");
        base.usable = true;
        return base;
    }

    base.visibleStart = base.open;
    base.visibleEnd = base.close;
    base.usable = true;
    base.measuredRate = length / open;
    if (!drift.rateKnown) return base;
    // Each end of the trail is found to about a tenth of the star's width.
    const double endSigma = std::max(0.05, 0.1 * ex.line.fwhm);
    const double lengthShare = std::sqrt(2.0) * endSigma / length;
    base.rateRatio = base.measuredRate / drift.alongRate;
    base.rateRatioSigma =
        base.rateRatio * std::hypot(lengthShare, drift.alongRateSigma / drift.alongRate);
    const double off = base.rateRatio - 1;
    if (std::fabs(off) > kRateSigmas * base.rateRatioSigma && std::fabs(off) > kRateShare) {
        std::string cause =
            off < 0 ? "the trail is shorter than the header's exposure length asks for: that "
                      "length is likely too long (a nominal one, or a DATE-END computed from "
                      "it), or the trail fades or runs off the chip before the shutter closed, "
                      "or the " + drift.from + " scale is off"
                    : "the trail is longer than the header's exposure length allows: that "
                      "length is likely too short, or the " + drift.from + " scale is off";
        if (base.startDelay != base.endDelay)
            cause += ", or the camera's delays (" + Format("%+.3f", base.startDelay) + " s, " +
                     Format("%+.3f", base.endDelay) + " s) are not this camera's";
        base.warnings.push_back("The drift rate measured along the trail is " +
                                Format("%.4f", base.rateRatio) + " +- " +
                                Format("%.4f", base.rateRatioSigma) +
                                " of the sky's: " + cause + ".");
    }
    return base;
}

std::string ClockStatement(const TimeBase& base)
{
    std::string s;
    switch (base.source) {
    case TimeSource::Unknown:
        s = "time source not stated: the exposure times are the capture program's, and their "
            "accuracy is unknown to this program";
        break;
    case TimeSource::Gps: s = "GPS-timed exposure"; break;
    case TimeSource::Ntp: s = "PC clock kept by NTP"; break;
    case TimeSource::Pc: s = "the PC's clock, as the capture program stamps it"; break;
    }
    if (!base.sourceFrom.empty()) s += " (" + base.sourceFrom + ")";
    s += Format("; delays %+.3f s at the opening, %+.3f s at the closing", base.startDelay,
                base.endDelay);
    s += base.delaysFrom.empty() ? std::string(" (none given)")
                                 : " (" + base.delaysFrom + ")";
    s += Format("; the clock's +-%.3f s (1 sigma) is part of every time's interval, not the "
                "duration's",
                base.clockSigma);
    return s;
}

} // namespace lumentrace::trail
