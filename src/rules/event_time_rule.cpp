#include "rules/event_time_rule.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "rules/numeric.h"
#include "rules/day_number.h"

namespace lumentrace {

namespace {

// Stores a double into a single as the rules do, refusing what a single cannot hold.
bool ToSingle(double value, float& out)
{
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(value);
    return true;
}

struct TimeParts {
    int16_t hours = 0;
    int16_t minutes = 0;
    float seconds = 0;
};

// Reads "h:m:s". None for a text without a non-empty part before, between and after its
// first two colons, and for parts the 16-bit hours and minutes or the single seconds
// cannot hold.
std::optional<TimeParts> ParseTime(const std::string& text)
{
    const size_t first = text.find(':');
    const long c1 = first == std::string::npos ? 0 : static_cast<long>(first) + 1;
    const size_t second = text.find(':', static_cast<size_t>(c1));
    const long c2 = second == std::string::npos ? 0 : static_cast<long>(second) + 1;
    const long length = static_cast<long>(text.size());
    if (c1 < 2 || c2 - c1 < 2 || length - c2 < 1) return std::nullopt;

    const double hours = RoundEven(NumberValue(Left(text, c1 - 1)));
    const double minutes = RoundEven(NumberValue(Mid(text, c1 + 1, c2 - c1 - 1)));
    float seconds = 0;
    if (!FitsInt16(hours) || !FitsInt16(minutes)) return std::nullopt;
    if (!ToSingle(NumberValue(Mid(text, c2 + 1, length)), seconds)) return std::nullopt;
    return TimeParts{static_cast<int16_t>(hours), static_cast<int16_t>(minutes), seconds};
}

// Position (samples) and time of day (seconds) of one reference line, from its columns.
bool ReadReferenceLine(const std::string& line, float& position, float& seconds)
{
    const double p = NumberValue(Mid(line, 2, 6));
    const double t = 3600 * NumberValue(Mid(line, 28, 2)) + 60 * NumberValue(Mid(line, 31, 2)) +
                     NumberValue(Mid(line, 34, 5));
    return ToSingle(p, position) && ToSingle(t, seconds);
}

}  // namespace

EventTimes ComputeEventTimes(int markCount, const MarkPositions& marks,
                             const ExposureTexts& exposure, const ReferenceLines& references)
{
    EventTimes out;
    if (markCount != 4) return out;
    if (exposure.start == exposure.end) {
        out.outcome = EventTimesOutcome::SameTexts;
        return out;
    }
    out.outcome = EventTimesOutcome::IllegalText;
    const std::optional<TimeParts> start = ParseTime(exposure.start);
    if (!start) return out;
    out.startJD = CALJUL(start->hours, start->minutes, start->seconds);
    out.startRead = true;
    const std::optional<TimeParts> end = ParseTime(exposure.end);
    if (!end) return out;
    out.endJD = CALJUL(end->hours, end->minutes, end->seconds);
    out.endRead = true;

    if (out.endJD < out.startJD) out.endJD = out.endJD + 1;  // crossed midnight

    const double span = out.endJD - out.startJD;                       // days
    const float trail = static_cast<float>(marks.end - marks.start);  // samples
    const double fD =
        static_cast<float>(marks.disappearance - marks.start) / static_cast<double>(trail);
    const double fR =
        static_cast<float>(marks.reappearance - marks.start) / static_cast<double>(trail);

    double disJD = 0;
    double reJD = 0;
    bool computable = std::isfinite(fD) && std::isfinite(fR);
    if (!references.loaded) {
        disJD = out.startJD + span * fD;
        reJD = out.startJD + span * fR;
    } else {
        std::array<float, 5> p{};  // samples, entries 1..4
        std::array<float, 5> t{};  // seconds of the day, entries 1..4
        for (size_t i = 1; i <= 4; ++i)
            computable = ReadReferenceLine(references.lines[i - 1], p[i], t[i]) && computable;
        // Mean seconds per sample from line 1 to line 4; its sign cancels in the ratios.
        const auto slope = [&](size_t a, size_t b) {  // seconds per sample, line a to b
            return static_cast<float>((static_cast<double>(t[a]) - t[b]) /
                                      (static_cast<double>(p[b]) - p[a]));
        };
        const float k = slope(1, 4);
        const float q2 = slope(1, 2);
        const float q3 = slope(1, 3);
        const double r2 = q2 / static_cast<double>(k);
        const double r3 = q3 / static_cast<double>(k);
        computable =
            computable && std::isfinite(k) && k != 0 && std::isfinite(r2) && std::isfinite(r3);
        disJD = out.startJD + r2 * (span * fD);
        reJD = out.startJD + r3 * (span * fR);
        // Each event 0.005 s inward (1/17280000 day).
        disJD = disJD + 1.0 / 17280000;
        reJD = reJD - 1.0 / 17280000;
    }
    float duration = 0;  // seconds
    computable = computable && std::isfinite(disJD) && std::isfinite(reJD) &&
                 ToSingle((reJD - disJD) * 86400, duration);
    if (!computable) {
        out.outcome = EventTimesOutcome::NoResult;
        return out;
    }
    out.outcome = EventTimesOutcome::Computed;
    out.disappearanceJD = disJD;
    out.reappearanceJD = reJD;
    TimeOfDay dis = JULCAL(disJD);
    TimeOfDay re = JULCAL(reJD);
    out.disappearanceText = std::move(dis.text);
    out.disappearanceTextFine = std::move(dis.textFine);
    out.reappearanceText = std::move(re.text);
    out.reappearanceTextFine = std::move(re.textFine);
    out.duration = duration;
    return out;
}

double SecondsOfDayNumber(double dayNumber)
{
    return (dayNumber - kBaseMidnight) * 86400;
}

}  // namespace lumentrace
