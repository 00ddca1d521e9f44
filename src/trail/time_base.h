#pragma once
// The time base of a drift scan: when the shutter opened and closed at the star (the
// header's stamps plus the camera's delays), which way time runs along the trail, and the
// drift rate that checks the exposure's length and times a trail cut by the image's edge.
// Qt-free; trail.h carries it in every result.

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lumentrace::trail {

struct Extraction;
struct ExposureTimes;
struct HeaderCard;

constexpr double kSiderealArcsecPerSecond = 15.041; // arcsec of hour angle per second of time

struct SkyDrift {
    bool rateKnown = false;        // the expected rate below is known
    double alongRate = 0;          // pixels per second along the trail's axis (> 0)
    double alongRateSigma = 0;     // its 1 sigma, pixels per second
    // Where time runs along the trail: +1 toward higher along coordinates, -1 toward lower,
    // 0 unknown (no WCS: the image's orientation on the sky is not in the header).
    int timeSign = 0;
    double declination = 0;        // degrees, at the trail (rateKnown)
    double scale = 0;              // arcsec per pixel along the drift (rateKnown)
    std::string from;              // what gave them: "WCS", "FOCALLEN, XPIXSZ and OBJCTDEC"
    // Degrees between the drift the WCS gives and the fitted trail; large means the WCS
    // is not this image's (timeSign known).
    double misalignment = 0;
    std::vector<std::string> warnings; // why a WCS or a keyword was not usable
};


// Where the exposure's stamps come from, as far as anyone has said.
enum class TimeSource { Unknown, Gps, Ntp, Pc };
const char* TimeSourceName(TimeSource source); // "gps", "ntp", "pc", "unknown"
std::optional<TimeSource> TimeSourceNamed(const std::string& name);

constexpr double kMaxDelay = 10; // seconds, either way: a camera's delay beyond it is a mistake

// The camera's clock as the observer calibrated it; unset values come from the settings
// file or the header, else the defaults (no delay, source unknown).
struct ClockOptions {
    std::optional<double> startDelay; // seconds the shutter's opening at the star lags the stamp
    std::optional<double> endDelay;   // seconds its closing lags the end stamp
    std::optional<TimeSource> source;       // given: before the header's
    std::optional<TimeSource> cameraSource; // the camera's settings: after the header's
    // What gave the delays, for the words ("the settings for CAMERA"); "" when given.
    std::string delaysFrom;
};

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct TimeBase {
    // Which way time runs along the trail and what said so: "wcs", "option" or "default".
    std::string direction = "default";
    // Expected drift rate along the trail from the sky, pixels per second, and what gave it;
    // NaN when the header tells no scale.
    double expectedRate = kNoValue;
    double expectedRateSigma = kNoValue;
    std::string rateFrom;
    // Measured: the trail's length over the exposure's, pixels per second; NaN when the
    // trail is cut by the image's edge or the header has no times.
    double measuredRate = kNoValue;
    double rateRatio = kNoValue; // measured over expected
    double rateRatioSigma = kNoValue;
    double startDelay = 0; // seconds, applied
    double endDelay = 0;
    std::string delaysFrom; // "options", "settings for CAMERA", "" (none)
    double clockSigma = 0;  // seconds, 1 sigma of the exposure clock
    TimeSource source = TimeSource::Unknown;
    std::string sourceFrom; // "--time-source", the header's key, "settings for CAMERA", ""
    // Ends of the trail in time order that are the image's edge, not the shutter's.
    bool startCut = false;
    bool endCut = false;
    // The times the profile runs on: usable, or refused with the reason.
    bool usable = false;
    std::string refusal;
    long long day = 0;   // days from 1970-01-01 of the date the seconds count from
    double open = 0;     // seconds from 0 h UTC of `day`: the shutter open at the star
    double close = 0;    // the shutter closed at the star
    // Seconds of the trail's visible ends, in time order: the open and close, or for a cut
    // end the time the star crossed the edge, from the rate.
    double visibleStart = 0;
    double visibleEnd = 0;
    std::vector<std::string> warnings; // empty when everything agrees
};

// The time base of an extraction: the header's times, the drift, the clock's options
// and the 1-sigma uncertainty of the clock, seconds; `direction` as above.
TimeBase MakeTimeBase(const ExposureTimes& times, const Extraction& extraction,
                      const SkyDrift& drift, const ClockOptions& clock, double clockSigma,
                      const std::string& direction);

// The time source a header states: TIMESRC = 'GPS' | 'NTP' | 'PC', or GPS cards of a
// GPS-timed camera; the key it came from in `key`.
std::optional<TimeSource> HeaderTimeSource(const std::vector<HeaderCard>& header,
                                           std::string& key);

// One line on the clock for the summary and the report: the source, the delays, and how
// much of each time's interval is the clock's, UTF-8 without a final newline.
std::string ClockStatement(const TimeBase& base);

} // namespace lumentrace::trail
