#include "forms/report_texts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace lumentrace::forms {

namespace {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...)
{
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// A free text for a one-line field: no line breaks, and none of the record's own marks.
std::string FieldText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (c == '|') c = '/';
        if (c == '<' || c == '>') continue;
        out += c;
    }
    return out;
}

// Occult's and SODIS's datum codes: blank for WGS84, '*' for other or not known.
std::string DatumCode(const std::string& datum)
{
    std::string d;
    for (char c : datum)
        if (c != ' ' && c != '-' && c != '_') d += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (d == "WGS84") return "";
    if (d == "NAD1927" || d == "NAD27") return "N";
    if (d == "ED1950" || d == "ED50") return "E";
    if (d == "TOKYO") return "T";
    if (d == "GB1936" || d == "OSGB36" || d == "OSGB1936") return "G";
    return "*";
}

// Occult's and SODIS's telescope type codes, from the observer's word for it.
std::string TelescopeCode(const std::string& telescope)
{
    std::string t;
    for (char c : telescope) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.empty()) return "";
    if (t.size() == 1 && t[0] >= '1' && t[0] <= '8') return t;
    auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
    if (has("refract")) return "1";
    if (has("newton")) return "2";
    if (has("sct") || has("schmidt-cass") || has("schmidt cass")) return "3";
    if (has("dobson")) return "4";
    if (has("binocular")) return "5";
    return "6";
}

// Centimetres, as both forms take aperture and focal length.
std::string Centimetres(const std::optional<double>& mm)
{
    if (!mm) return "";
    const double cm = *mm / 10;
    return cm == std::round(cm) ? Format("%.0f", cm) : Format("%.1f", cm);
}

std::string Altitude(const std::optional<double>& m)
{
    return m ? Format("%.0f", *m) : std::string();
}

// Occult's code for an event: a satellite's disappearance is G and its reappearance B, and
// a ring's times are both N.
char OccultCode(char code)
{
    switch (code) {
    case 'B': return 'G';
    case 'b': return 'B';
    case 'n': return 'N';
    default: return code;
    }
}

// The comment every form carries: the convention of its accuracies, the negative's
// sensitivity, the observer's own words.
std::string Comment(const Observation& o, const char* convention)
{
    std::string c = convention;
    if (!o.positive && o.sensitivitySeconds)
        c += Format("; negative: an event of %.2f s or longer would have shown", *o.sensitivitySeconds);
    if (!o.comments.empty()) c += "; " + o.comments;
    return FieldText(c);
}

const char* const kThreeSigma = "accuracies are 3 sigma (99.7 % half-widths)";

}  // namespace

std::pair<std::string, std::string> AsteroidParts(const std::string& asteroid)
{
    size_t i = 0;
    const bool bracket = !asteroid.empty() && asteroid[0] == '(';
    if (bracket) ++i;
    const size_t digits = i;
    while (i < asteroid.size() && std::isdigit(static_cast<unsigned char>(asteroid[i]))) ++i;
    if (i == digits) return {"", asteroid};
    std::string number = asteroid.substr(digits, i - digits);
    if (bracket) {
        if (i >= asteroid.size() || asteroid[i] != ')') return {"", asteroid};
        ++i;
    } else if (i < asteroid.size() && asteroid[i] != ' ') {
        return {"", asteroid};
    }
    while (i < asteroid.size() && asteroid[i] == ' ') ++i;
    return {number, asteroid.substr(i)};
}

std::string ClockText(double seconds, int decimals, char separator)
{
    const long long scale = decimals == 3 ? 1000 : decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    const long long units = std::llround(std::max(seconds, 0.0) * static_cast<double>(scale));
    const long long whole = units / scale;
    const long long h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    std::string text = Format("%02lld%c%02lld%c%02lld", h, separator, m, separator, s);
    if (decimals > 0) text += Format(".%0*lld", decimals, units % scale);
    return text;
}

std::string SexagesimalText(double degrees, int degreeDigits, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const long long units = std::llround(std::fabs(degrees) * 3600 * scale);
    const long long perSecond = static_cast<long long>(scale);
    const long long whole = units / perSecond;
    std::string text = Format("%c%0*lld %02lld %02lld", degrees < 0 ? '-' : '+', degreeDigits,
                              whole / 3600, whole / 60 % 60, whole % 60);
    if (decimals > 0) text += Format(".%0*lld", decimals, units % perSecond);
    return text;
}

std::string AccuracyText(double seconds)
{
    // Rounded up: a rounded-down accuracy would claim more than the fit has.
    return Format("%.2f", std::ceil(seconds * 100 - 1e-9) / 100);
}

std::string OccultRecord(const Observation& o)
{
    const ObserverDetails& d = o.details;
    const std::string eol = "\r\n";
    std::string out = "<Observer>" + eol;
    const char source = TimeSourceCode(d.timeSource);
    const std::vector<std::string> id = {
        "1",
        FieldText(d.observer),
        "",
        "",
        "",
        "",
        d.longitude ? SexagesimalText(*d.longitude, 3, 1) : "",
        d.latitude ? SexagesimalText(*d.latitude, 2, 2) : "",
        Altitude(d.altitude),
        DatumCode(d.datum),
        Centimetres(d.apertureMm),
        TelescopeCode(d.telescope),
        "e",
        source == ' ' ? std::string() : std::string(1, source)};
    out += "<ID>";
    for (size_t i = 0; i < id.size(); ++i) out += (i ? "|" : "") + id[i];
    out += "</ID>" + eol;
    out += "<Conditions>||" + (o.snr ? Format("%.1f", *o.snr) : std::string()) + "||" +
           Comment(o, kThreeSigma) + "</Conditions>" + eol;
    auto event = [&](bool disappearance, double seconds, char code, const std::string& accuracy) {
        const char* tag = disappearance ? "D" : "R";
        out += Format("<%s>", tag) + ClockText(seconds, 2, ' ') + "|" + std::string(1, code) + "|" +
               accuracy + "|||" + Format("</%s>", tag) + eol;
    };
    if (o.positive && !o.events.empty()) {
        for (const EventTime& e : o.events)
            event(e.Disappearance(), e.seconds, OccultCode(e.code), AccuracyText(e.Half997()));
    } else {
        if (o.exposureStart) event(true, *o.exposureStart, 'M', "");
        if (o.exposureEnd) event(false, *o.exposureEnd, 'M', "");
    }
    out += "</Observer>" + eol;
    return out;
}

std::string SodisReport(const Observation& o)
{
    const ObserverDetails& d = o.details;
    std::string out;
    auto line = [&](const std::string& field, const std::string& value) {
        out += "#" + field + ":" + (value.empty() ? "" : " " + FieldText(value)) + "\r\n";
    };
    auto heading = [&](const char* text) { out += std::string("#") + text + "\r\n"; };
    heading("IOTA-ES ASTEROIDAL OCCULTATION - REPORT FORM 2.03");
    heading("Event");
    line("Occultation", o.positive ? "POSITIVE" : "NEGATIVE");
    line("DATE", o.date);
    line("PREDICTTIME", "");
    line("STAR", d.star);
    const auto [number, name] = AsteroidParts(d.asteroid);
    line("ASTEROID", name);
    line("Nr", number);
    heading("OBSERVER");
    line("Observer1", d.observer);
    line("Observer2", "");
    line("moreObs", "");
    line("E-mail", "");
    line("Address", "");
    heading("OBSERVING_STATION");
    line("Observatory", "");
    line("NearestCity", "");
    line("Countrycode", "");
    line("Latitude", d.latitude ? SexagesimalText(*d.latitude, 2, 1) : "");
    line("Longitude", d.longitude ? SexagesimalText(*d.longitude, 3, 1) : "");
    line("Altitude", Altitude(d.altitude));
    line("Datum", DatumCode(d.datum));
    line("Telescope", TelescopeCode(d.telescope));
    line("Aperture", Centimetres(d.apertureMm));
    line("FocalLength", Centimetres(d.focalLengthMm));
    line("ObservingMethod", "e");
    heading("Observation");
    line("StartObs", o.exposureStart ? ClockText(*o.exposureStart, 2, ':') : "");
    // The main star's times; other events go to the comments with their codes.
    const EventTime* main[2] = {nullptr, nullptr};
    std::string others;
    if (o.positive)
        for (const EventTime& e : o.events) {
            if (e.code == 'D' && !main[0]) main[0] = &e;
            else if (e.code == 'R' && !main[1]) main[1] = &e;
            else
                others += Format("; %c ", e.code) + ClockText(e.seconds, 2, ':') + " +/- " +
                          AccuracyText(e.Half997()) + " s";
        }
    for (int i = 0; i < 2; ++i) {
        const char* field = i == 0 ? "D" : "R";
        if (main[i]) {
            line(field, std::string(field) + ClockText(main[i]->seconds, 2, ':'));
            line(std::string("Acc_") + field, AccuracyText(main[i]->Half997()));
        } else {
            line(field, o.positive ? "" : "M");
            line(std::string("Acc_") + field, "");
        }
    }
    line("EndObs", o.exposureEnd ? ClockText(*o.exposureEnd, 2, ':') : "");
    line("Duration", main[0] && main[1] ? Format("%.2f", main[1]->seconds - main[0]->seconds) : "");
    line("Exp_Time", o.exposureStart && o.exposureEnd
                         ? Format("%.2f", *o.exposureEnd - *o.exposureStart)
                         : "");
    const char source = TimeSourceCode(d.timeSource);
    line("Timesource", source == ' ' ? std::string() : std::string(1, source));
    line("Camera", d.camera);
    line("Signal/Noise", o.snr ? Format("%.1f", *o.snr) : "");
    heading("Weatherconditions");
    line("Wind", "");
    line("Temperature", "");
    line("Transparency", "");
    line("Stability", "");
    line("Comments", Comment(o, kThreeSigma) + FieldText(others));
    return out;
}

std::string VizierLightCurve(const Observation& o)
{
    const LightCurve& lc = o.lightCurve;
    if (lc.values.empty()) return {};
    double peak = 0;
    for (double v : lc.values)
        if (std::isfinite(v)) peak = std::max(peak, v);
    // The first value's date and time: the observation's date moved by whole days.
    std::string date;
    double first = lc.firstSeconds;
    int dy = 0, dm = 0, dd = 0;
    if (std::sscanf(o.date.c_str(), "%d-%d-%d", &dy, &dm, &dd) == 3) {
        const std::chrono::year_month_day given{std::chrono::year(dy),
                                                std::chrono::month(static_cast<unsigned>(dm)),
                                                std::chrono::day(static_cast<unsigned>(dd))};
        if (given.ok()) {
            const double days = std::floor(first / 86400);
            const std::chrono::year_month_day day{std::chrono::sys_days(given) +
                                                  std::chrono::days(static_cast<long long>(days))};
            first -= days * 86400;
            date = Format("%d %02u %02u ", static_cast<int>(day.year()),
                          static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
        }
    }
    const std::string eol = "\r\n";
    const double duration = lc.secondsPerValue * static_cast<double>(lc.values.size() - 1);
    std::string out = "Date: " + date + ClockText(first, 3, ' ') + Format(" %.3f %zu", duration, lc.values.size()) + eol;
    out += "Star: " + FieldText(o.details.star) + eol;
    out += "Observer: " + FieldText(o.details.observer) + eol;
    out += "Object: " + FieldText(o.details.asteroid) + eol;
    out += "Values: ";
    for (size_t i = 0; i < lc.values.size(); ++i) {
        if (i) out += ",";
        const double v = lc.values[i];
        if (std::isfinite(v) && peak > 0) out += Format("%.0f", v * 9524.0 / peak);
    }
    out += eol;
    return out;
}

}  // namespace lumentrace::forms
