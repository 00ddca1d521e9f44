// Exposure start and end from the header: DATE-BEG/DATE-END, else DATE-OBS with its time
// (or a separate time keyword) plus the exposure, else DATE-AVG less half the exposure.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "rules/civil_date.h"
#include "trail/numbers.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

bool ReadInt(const std::string& s, size_t& pos, size_t digits, int& value)
{
    if (pos + digits > s.size()) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += digits;
    return true;
}

// "hh:mm:ss[.sss]" (also "hh mm ss"); seconds of the day.
std::optional<double> ParseClock(const std::string& text, size_t pos = 0)
{
    int h = 0, m = 0;
    if (!ReadInt(text, pos, 2, h) || pos >= text.size() || (text[pos] != ':' && text[pos] != ' '))
        return std::nullopt;
    ++pos;
    if (!ReadInt(text, pos, 2, m) || pos >= text.size() || (text[pos] != ':' && text[pos] != ' '))
        return std::nullopt;
    ++pos;
    const std::string rest = text.substr(pos);
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return std::nullopt;
    const char* end = nullptr;
    const double s = ParseNumberC(rest.c_str(), &end);
    while (end && (*end == ' ' || *end == 'Z'))
        ++end;
    if (!end || *end != '\0') return std::nullopt;
    if (h > 23 || m > 59 || !(s >= 0) || s >= 61) return std::nullopt;
    return h * 3600.0 + m * 60.0 + s;
}

struct Instant {
    long long day = 0;   // days from 1970-01-01
    double seconds = -1; // seconds of the day; < 0 when only the date is known
};

// "YYYY-MM-DD[Thh:mm:ss[.sss]]", or the old "DD/MM/YY" (1900s).
std::optional<Instant> ParseDate(const std::string& text)
{
    size_t pos = 0;
    int y = 0, mo = 0, d = 0;
    if (text.size() >= 8 && text[2] == '/' && text[5] == '/') {
        if (!ReadInt(text, pos, 2, d) || !(++pos, ReadInt(text, pos, 2, mo)) ||
            !(++pos, ReadInt(text, pos, 2, y)))
            return std::nullopt;
        y += 1900;
    } else {
        if (!ReadInt(text, pos, 4, y) || pos >= text.size() || text[pos] != '-')
            return std::nullopt;
        ++pos;
        if (!ReadInt(text, pos, 2, mo) || pos >= text.size() || text[pos] != '-')
            return std::nullopt;
        ++pos;
        if (!ReadInt(text, pos, 2, d)) return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    Instant t;
    t.day = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (pos < text.size() && text[pos] == 'T') {
        auto clock = ParseClock(text, pos + 1);
        if (!clock) return std::nullopt;
        t.seconds = *clock;
    } else if (pos != text.size()) {
        return std::nullopt;
    }
    return t;
}

std::optional<double> ParseSeconds(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    const char* end = nullptr;
    const double v = ParseNumberC(text.c_str(), &end);
    while (end && *end == ' ')
        ++end;
    if (!end || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1e7) return std::nullopt;
    return v;
}

const std::string* Find(const std::vector<HeaderCard>& header, const char* key)
{
    for (const HeaderCard& card : header)
        if (card.key == key) return &card.value;
    return nullptr;
}

std::string DateText(long long day) { return CivilDateText(day); }

// hh:mm:ss.ss of a count of centiseconds since the day began (wrapped to one day).
std::string ClockText(long long centiseconds)
{
    const long long day = 8640000;
    long long c = ((centiseconds % day) + day) % day;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", c / 360000, c / 6000 % 60,
                  c / 100 % 60, c % 100);
    return text;
}

} // namespace

void SetWrittenTimes(ExposureTimes& times, long long day, double startSeconds, double endSeconds)
{
    // Centiseconds from 1970, each time rounded on its own.
    const double dayStart = static_cast<double>(day) * 86400.0;
    const long long startCs = std::llround((dayStart + startSeconds) * 100.0);
    const long long endCs = std::llround((dayStart + endSeconds) * 100.0);
    const long long dayCs = 8640000;
    const long long startDay = startCs >= 0 ? startCs / dayCs : (startCs - dayCs + 1) / dayCs;
    times.date = DateText(startDay);
    times.start = ClockText(startCs);
    times.end = ClockText(endCs);
}

ExposureTimes ReadExposureTimes(const std::vector<HeaderCard>& header)
{
    ExposureTimes times;
    auto note = [&](const std::string& text) {
        times.messages.push_back({Severity::Warning, text});
    };

    // Exposure length, seconds.
    std::optional<double> exposure;
    std::string exposureKey;
    for (const char* key : {"EXPTIME", "EXPOSURE", "EXP_TIME"}) {
        if (const std::string* v = Find(header, key)) {
            exposure = ParseSeconds(*v);
            if (exposure) {
                exposureKey = key;
                break;
            }
            note(std::string("The header's ") + key + " \"" + *v +
                 "\" is not a length in seconds.");
        }
    }

    auto dateKey = [&](const char* key) -> std::optional<Instant> {
        const std::string* v = Find(header, key);
        if (!v) return std::nullopt;
        auto t = ParseDate(*v);
        if (!t) note(std::string("The header's ") + key + " \"" + *v + "\" is not a date.");
        return t;
    };

    std::optional<Instant> begin, finish;
    const auto dateBeg = dateKey("DATE-BEG");
    const auto dateEnd = dateKey("DATE-END");
    std::string dateOnly; // a date without a time, for the date item when nothing else fits
    if (dateBeg && dateEnd && dateBeg->seconds >= 0 && dateEnd->seconds >= 0) {
        begin = dateBeg;
        finish = dateEnd;
        times.keywords = {"DATE-BEG", "DATE-END"};
    }
    if (!begin) {
        if (auto obs = dateKey("DATE-OBS")) {
            dateOnly = DateText(obs->day);
            std::string timeKey;
            if (obs->seconds < 0) {
                for (const char* key : {"TIME-OBS", "UT", "UTSTART", "UT-START"}) {
                    if (const std::string* v = Find(header, key)) {
                        if (auto clock = ParseClock(*v)) {
                            obs->seconds = *clock;
                            timeKey = key;
                            break;
                        }
                        note(std::string("The header's ") + key + " \"" + *v +
                             "\" is not a time of day.");
                    }
                }
            }
            if (obs->seconds >= 0 && exposure) {
                begin = obs;
                times.keywords = {"DATE-OBS"};
                if (!timeKey.empty()) times.keywords.push_back(timeKey);
                times.keywords.push_back(exposureKey);
            } else if (obs->seconds >= 0 && dateEnd && dateEnd->seconds >= 0) {
                // Several capture programs write the start and the end, and no length.
                begin = obs;
                finish = dateEnd;
                times.keywords = {"DATE-OBS"};
                if (!timeKey.empty()) times.keywords.push_back(timeKey);
                times.keywords.push_back("DATE-END");
            }
        }
    }
    if (!begin) {
        if (auto avg = dateKey("DATE-AVG"); avg && avg->seconds >= 0 && exposure) {
            begin = avg;
            begin->seconds -= *exposure / 2;
            times.keywords = {"DATE-AVG", exposureKey};
        }
    }
    if (!begin && dateBeg && dateBeg->seconds >= 0 && exposure) {
        begin = dateBeg;
        times.keywords = {"DATE-BEG", exposureKey};
    }

    if (!begin) {
        if (dateOnly.empty() && dateBeg) dateOnly = DateText(dateBeg->day);
        times.date = dateOnly;
        if (Find(header, "DATE-OBS") || Find(header, "DATE-BEG") || Find(header, "DATE-AVG"))
            note(exposure ? "The header's dates carry no usable time of day."
                          : "The header gives no exposure length (EXPTIME, EXPOSURE or EXP_TIME) "
                            "and no DATE-END.");
        return times;
    }

    // Seconds from 1970.
    const double startSeconds = static_cast<double>(begin->day) * 86400.0 + begin->seconds;
    const double endSeconds = finish ? static_cast<double>(finish->day) * 86400.0 + finish->seconds
                                     : startSeconds + *exposure;
    if (endSeconds < startSeconds) {
        note("The header's exposure ends before it begins; the times were not used.");
        times.keywords.clear();
        times.date = DateText(begin->day);
        return times;
    }
    times.found = true;
    SetWrittenTimes(times, 0, startSeconds, endSeconds);
    times.exposureSeconds = endSeconds - startSeconds;
    // The exact times keep the start's own date, not the rounded one's.
    times.startDay = begin->day + static_cast<long long>(std::floor(begin->seconds / 86400.0));
    times.startSeconds = startSeconds - static_cast<double>(times.startDay) * 86400.0;
    times.endSeconds = endSeconds - static_cast<double>(times.startDay) * 86400.0;
    if (times.exposureSeconds >= 86400)
        note("The exposure lasts a day or more; its end time of day is ambiguous.");
    return times;
}

} // namespace lumentrace::trail
