#include "forms/observer_details.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace lumentrace::forms {

namespace {

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A whole text as a finite number, '.' as the decimal point whatever the locale.
std::optional<double> Number(std::string_view text)
{
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

const std::string* Find(const std::vector<Card>& cards, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        for (const Card& c : cards)
            if (c.first == key && !Trimmed(c.second).empty()) return &c.second;
    return nullptr;
}

std::optional<TimeSource> ParseTimeSource(std::string_view text)
{
    const std::string t = Lower(text);
    struct Name {
        const char* word;
        TimeSource source;
    };
    static const Name kNames[] = {{"gps", TimeSource::Gps},       {"a", TimeSource::Gps},
                                  {"ntp", TimeSource::Ntp},       {"b", TimeSource::Ntp},
                                  {"telephone", TimeSource::Telephone}, {"c", TimeSource::Telephone},
                                  {"radio", TimeSource::Radio},   {"d", TimeSource::Radio},
                                  {"internal", TimeSource::InternalClock},
                                  {"e", TimeSource::InternalClock},
                                  {"stopwatch", TimeSource::Stopwatch}, {"f", TimeSource::Stopwatch},
                                  {"other", TimeSource::Other},   {"g", TimeSource::Other}};
    for (const Name& n : kNames)
        if (t == n.word) return n.source;
    return std::nullopt;
}

}  // namespace

char TimeSourceCode(TimeSource source)
{
    switch (source) {
    case TimeSource::Gps: return 'a';
    case TimeSource::Ntp: return 'b';
    case TimeSource::Telephone: return 'c';
    case TimeSource::Radio: return 'd';
    case TimeSource::InternalClock: return 'e';
    case TimeSource::Stopwatch: return 'f';
    case TimeSource::Other: return 'g';
    case TimeSource::Unknown: break;
    }
    return ' ';
}

std::optional<double> ParseAngle(std::string_view text, double limit)
{
    text = Trimmed(text);
    double sign = 1;
    // A hemisphere letter before or after the numbers.
    auto hemisphere = [&](char c) {
        if (c == 'S' || c == 's' || c == 'W' || c == 'w') return -1.0;
        if (c == 'N' || c == 'n' || c == 'E' || c == 'e') return 1.0;
        return 0.0;
    };
    int letters = 0;
    if (!text.empty() && hemisphere(text.back()) != 0) {
        sign = hemisphere(text.back());
        text = Trimmed(text.substr(0, text.size() - 1));
        ++letters;
    }
    if (!text.empty() && hemisphere(text.front()) != 0) {
        sign = hemisphere(text.front());
        text = Trimmed(text.substr(1));
        ++letters;
    }
    if (letters > 1) return std::nullopt;
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        if (letters > 0) return std::nullopt;
        negative = text.front() == '-';
        text = Trimmed(text.substr(1));
    }
    std::vector<double> parts;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find_first_of(" :\t", from);
        if (to == std::string_view::npos) to = text.size();
        const std::string_view word = text.substr(from, to - from);
        if (!word.empty()) {
            if (word.front() == '-' || word.front() == '+') return std::nullopt;
            const std::optional<double> n = Number(word);
            if (!n) return std::nullopt;
            parts.push_back(*n);
        }
        from = to + 1;
    }
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    // Minutes and seconds below 60; only the last part may have decimals.
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i] >= 60) return std::nullopt;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] != std::floor(parts[i])) return std::nullopt;
    double degrees = parts[0];
    if (parts.size() > 1) degrees += parts[1] / 60;
    if (parts.size() > 2) degrees += parts[2] / 3600;
    if (degrees > limit) return std::nullopt;
    return (negative ? -1 : 1) * sign * degrees;
}

ObserverDetails DetailsFromHeader(const std::vector<Card>& cards)
{
    ObserverDetails d;
    auto text = [&](std::string& out, std::initializer_list<const char*> keys) {
        if (const std::string* v = Find(cards, keys)) out = std::string(Trimmed(*v));
    };
    auto number = [&](std::optional<double>& out, std::initializer_list<const char*> keys) {
        if (const std::string* v = Find(cards, keys)) out = Number(*v);
    };
    text(d.observer, {"OBSERVER", "OBSERVR"});
    if (const std::string* v = Find(cards, {"SITELAT", "LAT-OBS", "OBSLAT", "OBS-LAT", "LATITUDE"}))
        d.latitude = ParseAngle(*v, 90);
    if (const std::string* v =
            Find(cards, {"SITELONG", "SITELON", "LONG-OBS", "OBSLONG", "OBS-LONG", "LONGITUD"}))
        d.longitude = ParseAngle(*v, 180);
    number(d.altitude, {"SITEELEV", "ALT-OBS", "OBSALT", "OBS-ELEV", "ELEVATIO"});
    text(d.telescope, {"TELESCOP"});
    number(d.apertureMm, {"APTDIA", "APERTURE"});
    if (d.apertureMm && !(*d.apertureMm > 0)) d.apertureMm.reset();
    number(d.focalLengthMm, {"FOCALLEN"});
    if (d.focalLengthMm && !(*d.focalLengthMm > 0)) d.focalLengthMm.reset();
    text(d.camera, {"INSTRUME"});
    text(d.asteroid, {"OBJECT"});
    text(d.starRa, {"OBJCTRA"});
    text(d.starDec, {"OBJCTDEC"});
    text(d.program, {"SWCREATE", "PROGRAM"});
    return d;
}

std::string ReadObserverKey(const std::string& key, std::string_view value,
                            ObserverDetails& d)
{
    const auto bad = [&](const char* needs) {
        return key + " needs " + needs + ", not \"" + std::string(value) + "\"";
    };
    // A number that reads within its range, else the details as they were.
    const auto within = [&](std::optional<double> read, double low, double high,
                            std::optional<double>& target) {
        if (!read || *read < low || *read > high) return false;
        target = read;
        return true;
    };
    if (key == "observer") d.observer = value;
    else if (key == "datum") d.datum = value;
    else if (key == "telescope") d.telescope = value;
    else if (key == "camera") d.camera = value;
    else if (key == "asteroid") d.asteroid = value;
    else if (key == "star") d.star = value;
    else if (key == "latitude") {
        if (!within(ParseAngle(value, 90), -90, 90, d.latitude))
            return bad("degrees from -90 to 90, as 48.136 or \"+48 08 10\"");
    } else if (key == "longitude") {
        if (!within(ParseAngle(value, 180), -180, 180, d.longitude))
            return bad("degrees east from -180 to 180, as 11.574 or \"+011 34 28\"");
    } else if (key == "altitude") {
        if (!within(Number(value), -500, 9000, d.altitude)) return bad("metres from -500 to 9000");
    } else if (key == "aperture_mm" || key == "focal_length_mm") {
        const std::optional<double> mm = Number(value);
        if (!mm || !(*mm > 0)) return bad("millimetres above 0");
        (key == "aperture_mm" ? d.apertureMm : d.focalLengthMm) = mm;
    } else if (key == "time_source") {
        const std::optional<TimeSource> s = ParseTimeSource(value);
        if (!s) return bad("gps, ntp, telephone, radio, internal, stopwatch or other");
        d.timeSource = *s;
    } else {
        return "unknown key \"" + key + "\"";
    }
    return {};
}

std::string ObserverKeysText(const ObserverDetails& d)
{
    std::string text;
    // One line each: a line break inside a text would start a line of its own.
    const auto line = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        std::string flat = value;
        for (char& c : flat)
            if (c == '\n' || c == '\r') c = ' ';
        text += std::string(key) + " = " + std::string(Trimmed(flat)) + "\n";
    };
    const auto number = [&](const char* key, const std::optional<double>& value) {
        if (!value) return;
        char digits[64];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value);
        if (error == std::errc()) line(key, std::string(digits, end));
    };
    line("observer", d.observer);
    number("latitude", d.latitude);
    number("longitude", d.longitude);
    number("altitude", d.altitude);
    line("datum", d.datum);
    line("telescope", d.telescope);
    number("aperture_mm", d.apertureMm);
    number("focal_length_mm", d.focalLengthMm);
    line("camera", d.camera);
    line("time_source", TimeSourceWord(d.timeSource));
    line("asteroid", d.asteroid);
    line("star", d.star);
    return text;
}

std::string TimeSourceWord(TimeSource source)
{
    switch (source) {
    case TimeSource::Gps: return "gps";
    case TimeSource::Ntp: return "ntp";
    case TimeSource::Telephone: return "telephone";
    case TimeSource::Radio: return "radio";
    case TimeSource::InternalClock: return "internal";
    case TimeSource::Stopwatch: return "stopwatch";
    case TimeSource::Other: return "other";
    case TimeSource::Unknown: break;
    }
    return {};
}

ObserverFile ParseObserverFile(std::string_view bytes, const std::string& name)
{
    ObserverFile out;
    std::set<std::string> seen;
    size_t lineNumber = 0;
    auto fail = [&](const std::string& what) {
        out.problem = name + ":" + std::to_string(lineNumber) + ": " + what;
        out.details = {};
        return out;
    };
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    for (size_t from = 0; from < bytes.size();) {
        size_t to = bytes.find('\n', from);
        if (to == std::string_view::npos) to = bytes.size();
        const std::string_view line = Trimmed(bytes.substr(from, to - from));
        from = to + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail("needs key = value, not \"" + std::string(line) + "\"");
        const std::string key = Lower(Trimmed(line.substr(0, eq)));
        if (!seen.insert(key).second) return fail("\"" + key + "\" is given twice");
        if (const std::string why = ReadObserverKey(key, Trimmed(line.substr(eq + 1)), out.details);
            !why.empty())
            return fail(why);
    }
    out.ok = true;
    return out;
}

ObserverFile ReadObserverFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ObserverFile out;
        out.problem = path.string() + ": the observer file cannot be read";
        return out;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ObserverFile out;
        out.problem = path.string() + ": the observer file cannot be read";
        return out;
    }
    return ParseObserverFile(bytes, path.string());
}

ObserverDetails Merged(const ObserverDetails& under, const ObserverDetails& over)
{
    ObserverDetails m = under;
    auto text = [](std::string& to, const std::string& from) {
        if (!from.empty()) to = from;
    };
    auto number = [](std::optional<double>& to, const std::optional<double>& from) {
        if (from) to = from;
    };
    text(m.observer, over.observer);
    number(m.latitude, over.latitude);
    number(m.longitude, over.longitude);
    number(m.altitude, over.altitude);
    text(m.datum, over.datum);
    text(m.telescope, over.telescope);
    number(m.apertureMm, over.apertureMm);
    number(m.focalLengthMm, over.focalLengthMm);
    text(m.camera, over.camera);
    if (over.timeSource != TimeSource::Unknown) m.timeSource = over.timeSource;
    text(m.program, over.program);
    text(m.asteroid, over.asteroid);
    text(m.star, over.star);
    text(m.starRa, over.starRa);
    text(m.starDec, over.starDec);
    return m;
}

std::string ObservationHeading(const ObserverDetails& d, const std::string& date)
{
    std::vector<std::string> parts;
    if (!d.observer.empty()) parts.push_back(d.observer);
    if (d.latitude && d.longitude) {
        char site[96];
        std::snprintf(site, sizeof site, "%.4f\u00b0 %c, %.4f\u00b0 %c", std::abs(*d.latitude),
                      *d.latitude < 0 ? 'S' : 'N', std::abs(*d.longitude), *d.longitude < 0 ? 'W' : 'E');
        std::string text = site;
        if (d.altitude) text += ", " + std::to_string(static_cast<long long>(std::lround(*d.altitude))) + " m";
        parts.push_back(text);
    }
    std::string object = d.asteroid;
    if (!d.star.empty()) object += (object.empty() ? "" : " on ") + d.star;
    if (!object.empty()) parts.push_back(object);
    if (!date.empty()) parts.push_back(date);
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : "  \u00b7  ") + part;
    return line;
}

}  // namespace lumentrace::forms
