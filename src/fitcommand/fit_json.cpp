#include "fitcommand/fit_json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace lumentrace::fitcommand {

namespace {

using eventfit::Estimate;
using eventfit::Interval;

// Ten significant digits: 1e-5 s on a time of day, far below any interval. JSON has no
// NaN or infinity: null.
std::string Number(double v)
{
    if (!std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on "[" + a temporary here.
std::string Pair(const Interval& i)
{
    std::string out = "[";
    out += Number(i.low);
    out += ", ";
    out += Number(i.high);
    out += "]";
    return out;
}

std::string Intervals(const Estimate& e)
{
    return "\"interval_68\": " + Pair(e.interval68) + ", \"interval_95\": " +
           Pair(e.interval95) + ", \"interval_99.7\": " + Pair(e.interval997);
}

std::string Edge(const Estimate& e, const std::optional<ImageColumns>& columns)
{
    std::string out = "{\"position\": " + Number(e.value) + ", \"sigma\": " + Number(e.sigma) +
                      ", " + Intervals(e);
    if (columns) out += ", \"image_column\": " + Number(columns->At(e.value));
    return out + "}";
}

// With the time's own UTC date: past midnight, the day after the event date's.
std::string Time(const eventfit::TimeEstimate& t, const std::string& eventDate)
{
    const std::string date = eventfit::DateOfTime(eventDate, t.seconds.value);
    return "{\"utc\": " + JsonString(t.utc) + ", \"date\": " +
           (date.empty() ? std::string("null") : JsonString(date)) + ", \"seconds\": " + Number(t.seconds.value) +
           ", \"sigma\": " + Number(t.seconds.sigma) + ", " + Intervals(t.seconds) + "}";
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) n = 2, min = 0x80, cp = b & 0x1Fu;
    else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800, cp = b & 0x0Fu;
    else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = b & 0x07u;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonString(std::string_view s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const size_t n = Utf8Length(s, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double v) { return Number(v); }

namespace {

std::string TimesObject(const eventfit::FittedTimes& t, const std::string& eventDate)
{
    return "{\"disappearance\": " + Time(t.disappearance, eventDate) +
           ", \"reappearance\": " + Time(t.reappearance, eventDate) +
           ", \"mid\": " + Time(t.mid, eventDate) + ", \"duration\": {\"seconds\": " + Number(t.duration.value) +
           ", \"sigma\": " + Number(t.duration.sigma) + ", " + Intervals(t.duration) + "}}";
}

std::string VerdictText(const eventfit::FitResult& f)
{
    switch (f.verdict) {
    case eventfit::Verdict::Found: return "significant event found";
    case eventfit::Verdict::Marginal: return "marginal: the probability's range straddles the threshold";
    case eventfit::Verdict::NoEvent: break;
    }
    return f.found ? "significant event found" : "no significant event";
}

std::string Secondary(const ProfileFit& p)
{
    std::string out = "[";
    for (size_t i = 0; i < p.fit.secondary.size(); ++i) {
        const eventfit::SecondaryEvent& e = p.fit.secondary[i];
        const bool dip = e.kind == eventfit::SecondaryKind::Dip;
        if (i) out += ", ";
        out += "{\"kind\": " + JsonString(dip ? "dip" : "step");
        if (!dip) out += ", \"direction\": " + JsonString(e.rise ? "rise" : "drop");
        out += ", \"disappearance\": " + Edge(e.disappearance, p.columns);
        if (e.reappearance) out += ", \"reappearance\": " + Edge(*e.reappearance, p.columns);
        out += ", \"depth_fraction\": " + Number(e.depthFraction) + ", \"statistic\": " + Number(e.statistic) +
               ", \"false_alarm_probability\": " + Number(e.falseAlarmProbability);
        if (i < p.secondaryTimes.size() && p.secondaryTimes[i].outcome == EventTimesOutcome::Computed)
            out += ", \"times\": " + TimesObject(p.secondaryTimes[i], p.eventDate);
        out += "}";
    }
    return out + "]";
}

std::string SensitivityObject(const ProfileFit& p)
{
    const eventfit::Sensitivity& s = p.fit.sensitivity;
    if (!s.measured) return "null";
    const bool timed = p.secondsPerSample > 0;
    auto seconds = [&](double samples) { return timed ? Number(samples * p.secondsPerSample) : std::string("null"); };
    return "{\"total_event_samples_99\": " + Number(s.totalEventSamples99) +
           ", \"total_event_seconds_99\": " + seconds(s.totalEventSamples99) +
           ", \"half_depth_event_samples_99\": " + Number(s.halfDepthEventSamples99) +
           ", \"half_depth_event_seconds_99\": " + seconds(s.halfDepthEventSamples99) + "}";
}

std::string Rows(const std::vector<size_t>& rows)
{
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(rows[i]);
    }
    return out + "]";
}

}  // namespace

std::string FitJsonLine(const ProfileFit& p)
{
    std::string out = "{\"profile\": " + JsonString(p.given) + ", \"ok\": " +
                      (p.ok ? "true" : "false");
    if (!p.ok) return out + ", \"problem\": " + JsonString(p.problem) + "}";
    const eventfit::FitResult& f = p.fit;
    out += ", \"edges\": {\"start\": " + Edge(f.edges[eventfit::kStart], p.columns) +
           ", \"disappearance\": " + Edge(f.edges[eventfit::kDisappearance], p.columns) +
           ", \"reappearance\": " + Edge(f.edges[eventfit::kReappearance], p.columns) +
           ", \"end\": " + Edge(f.edges[eventfit::kEnd], p.columns) + "}";
    out += ", \"event\": {\"found\": " + std::string(f.found ? "true" : "false") +
           ", \"verdict\": " + JsonString(VerdictText(f)) +
           ", \"false_alarm_probability\": " + Number(f.falseAlarmProbability) +
           ", \"false_alarm_range_95\": " + Pair(f.falseAlarmRange) +
           ", \"false_alarm_simulations\": " + std::to_string(f.falseAlarmSimulations) +
           ", \"dnr\": " + Number(f.dnr) + ", \"mag_drop\": " + Number(f.magDrop) +
           ", \"bright_level\": " + Number(f.brightLevel) + ", \"dim_level\": " +
           Number(f.dimLevel) + ", \"noise_bright\": " + Number(f.noiseBright) +
           ", \"noise_dim\": " + Number(f.noiseDim) + ", \"noise_correlation\": " +
           Number(f.noiseCorrelation) + ", \"blur_fwhm\": " + Number(f.blurFwhm);
    if (f.knownBlurFwhm) out += ", \"known_blur_fwhm\": " + Number(*f.knownBlurFwhm);
    out += ", \"off_level\": " + Number(f.offLevel) + ", \"depth_fraction\": " +
           Number(f.depthFraction) + ", \"samples\": " +
           std::to_string(p.intensities.size()) + "}";
    out += ", \"secondary\": " + Secondary(p) + ", \"outliers\": " + Rows(f.outliers) +
           ", \"sensitivity\": " + SensitivityObject(p);
    if (p.times) {
        out += ", \"times\": " + TimesObject(*p.times, p.eventDate);
    } else if (!p.timesNote.empty()) {
        out += ", \"times_note\": " + JsonString(p.timesNote);
    }
    return out + "}";
}

}  // namespace lumentrace::fitcommand
