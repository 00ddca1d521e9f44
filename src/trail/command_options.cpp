#include "trail/command_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "options/command_line.h"
#include "trail/numbers.h"

namespace lumentrace::trail {

namespace {

// A whole word as a finite number, with '.' as the decimal point whatever the locale.
bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    const char* end = nullptr;
    value = ParseNumberC(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

// With `digits` 0, the shortest text that reads back as the same double; else %.{digits}g.
// Either way with '.', whatever the locale.
std::string Text(double value, int digits = 0)
{
    char text[64];
    const auto [end, error] = digits > 0 ? std::to_chars(text, text + sizeof text, value,
                                                         std::chars_format::general, digits)
                                         : std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// The choices come in tenths and thousandths, which 15 digits give back exactly.
std::string Tenths(double value)
{
    return Text(value, 15);
}

using Words = std::vector<std::string>;

struct Option {
    const char* name;  // "--bin"
    const char* value; // what follows it in the usage, "N"; nullptr for a flag
    const char* needs; // the problem when the value is missing: "--bin needs ..."
    const char* help;  // the usage's lines, '\n' between them
    // "" or the problem with the value (the name is put in front); "" for a flag.
    std::string (*read)(const std::string& value, CommandChoices& choices);
    // Appends the option and its value when `options` holds other than the default.
    void (*write)(const TrailOptions& options, Words& words);
    // For an option whose value is a number, in place of `read`: "" or why a number is
    // refused (the name is put in front), and where an accepted one goes.
    std::string (*refuse)(double value) = nullptr;
    void (*set)(double value, CommandChoices& choices) = nullptr;
};

// An empty file name is no better than none.
std::string Name(const std::string& text, const char* needs, std::optional<std::string>& name)
{
    if (text.empty()) return std::string(" needs ") + needs;
    name = text;
    return {};
}

// "" or why `text` is not a point X,Y in pixels (the name is put in front).
std::string ReadPoint(const std::string& text, std::pair<double, double>& point)
{
    const size_t comma = text.find(',');
    double x = 0, y = 0;
    if (comma == std::string::npos || !ParseNumber(text.substr(0, comma), x) ||
        !ParseNumber(text.substr(comma + 1), y))
        return " needs X,Y in pixels, not \"" + text + "\"";
    point = {x, y};
    return {};
}

std::string DelayRefused(double v)
{
    return std::fabs(v) <= kMaxDelay ? std::string()
                                     : " must be within " + Text(kMaxDelay) + " seconds either way";
}

std::string SetDirection(CommandChoices& c, Direction d)
{
    if (c.options.find.direction != Direction::Automatic && c.options.find.direction != d)
        return "--horizontal and --vertical exclude each other";
    c.options.find.direction = d;
    return {};
}

const Option kOptions[] = {
    {"--near", "X,Y", "X,Y",
     "a point on or near the target trail, FITS pixels (first pixel 1,1)\n"
     "(default: the brightest trail)",
     [](const std::string& text, CommandChoices& c) -> std::string {
         std::pair<double, double> point;
         if (std::string p = ReadPoint(text, point); !p.empty()) return p;
         c.options.find.near = point;
         return {};
     },
     [](const TrailOptions& o, Words& w) {
         if (o.find.near)
             w.insert(w.end(),
                      {"--near", Tenths(o.find.near->first) + "," + Tenths(o.find.near->second)});
     }},
    {"--out", "BASE", "a base name",
     "write BASE.csv and BASE.txt (default: the image's name less\n"
     ".fits/.fit/.fts and .gz/.fz, in the image's folder)",
     [](const std::string& text, CommandChoices& c) { return Name(text, "a base name", c.out); },
     nullptr},
    {"--horizontal", nullptr, nullptr,
     "the trail runs along the rows (default: found from the trail)",
     [](const std::string&, CommandChoices& c) { return SetDirection(c, Direction::Horizontal); },
     [](const TrailOptions& o, Words& w) {
         if (o.find.direction == Direction::Horizontal) w.push_back("--horizontal");
     }},
    {"--vertical", nullptr, nullptr, "the trail runs along the columns",
     [](const std::string&, CommandChoices& c) { return SetDirection(c, Direction::Vertical); },
     [](const TrailOptions& o, Words& w) {
         if (o.find.direction == Direction::Vertical) w.push_back("--vertical");
     }},
    {"--reverse", nullptr, nullptr,
     "time runs toward lower image coordinates (without a WCS: a WCS\ntells it, and a --reverse against it is refused)",
     [](const std::string&, CommandChoices& c) -> std::string {
         c.options.extract.reverse = true;
         return {};
     },
     [](const TrailOptions& o, Words& w) {
         if (o.extract.reverse) w.push_back("--reverse");
     }},
    {"--method", "M", "optimal or aperture", "optimal (default) or aperture",
     [](const std::string& text, CommandChoices& c) -> std::string {
         if (text == "optimal")
             c.options.extract.method = Method::Optimal;
         else if (text == "aperture")
             c.options.extract.method = Method::Aperture;
         else
             return " needs optimal or aperture, not \"" + text + "\"";
         return {};
     },
     [](const TrailOptions& o, Words& w) {
         if (o.extract.method == Method::Aperture) w.insert(w.end(), {"--method", "aperture"});
     }},
    {"--half-width", "W", "a width in pixels",
     "aperture half-width across the trail, pixels (default 1.5 FWHM)", nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.extract.halfWidth) w.insert(w.end(), {"--half-width", Tenths(*o.extract.halfWidth)});
     },
     [](double v) {
         return v > 0 && v <= kMaxHalfWidth
                    ? std::string()
                    : " must be more than 0 and at most " + Text(kMaxHalfWidth) + " pixels";
     },
     [](double v, CommandChoices& c) { c.options.extract.halfWidth = v; }},
    {"--bin", "N", "a whole number of columns", "image columns per sample (default 1)", nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.extract.bin > 1) w.insert(w.end(), {"--bin", std::to_string(o.extract.bin)});
     },
     [](double v) {
         return v >= 1 && v <= kMaxBin && v == std::floor(v)
                    ? std::string()
                    : " needs a whole number from 1 to " + std::to_string(kMaxBin);
     },
     [](double v, CommandChoices& c) { c.options.extract.bin = static_cast<int>(v); }},
    {"--uncertainty", "S", "seconds",
     "the exposure clock's 1 sigma in seconds, item 4 of BASE.txt\n(default 0.01)", nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.uncertainty != TrailOptions{}.uncertainty)
             w.insert(w.end(), {"--uncertainty", Tenths(o.uncertainty)});
     },
     [](double v) {
         return v >= 0 && v < kMaxUncertainty
                    ? std::string()
                    : " must be 0 or more seconds, below " + Text(kMaxUncertainty);
     },
     [](double v, CommandChoices& c) { c.options.uncertainty = v; }},
    {"--start-delay", "S", "seconds",
     "seconds by which the shutter's opening at the star lags the header's\n"
     "start stamp (default: the camera's settings, else 0)",
     nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.clock.startDelay) w.insert(w.end(), {"--start-delay", Tenths(*o.clock.startDelay)});
     },
     [](double v) { return DelayRefused(v); },
     [](double v, CommandChoices& c) { c.options.clock.startDelay = v; }},
    {"--end-delay", "S", "seconds",
     "seconds by which its closing lags the end stamp (default as above)", nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.clock.endDelay) w.insert(w.end(), {"--end-delay", Tenths(*o.clock.endDelay)});
     },
     [](double v) { return DelayRefused(v); },
     [](double v, CommandChoices& c) { c.options.clock.endDelay = v; }},
    {"--time-source", "T", "gps, ntp, pc or unknown",
     "what stamped the exposure: gps, ntp, pc or unknown (default: the\n"
     "header's TIMESRC or GPS cards, else the camera's settings, else unknown)",
     [](const std::string& text, CommandChoices& c) -> std::string {
         const auto source = TimeSourceNamed(text);
         if (!source) return " needs gps, ntp, pc or unknown, not \"" + text + "\"";
         c.options.clock.source = source;
         return {};
     },
     [](const TrailOptions& o, Words& w) {
         if (o.clock.source) w.insert(w.end(), {"--time-source", TimeSourceName(*o.clock.source)});
     }},
    {"--gain", "E", "electrons per ADU", "electrons per ADU (default: header EGAIN, or a GAIN\nthat is not a gain setting)",
     nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.extract.gain) w.insert(w.end(), {"--gain", Text(*o.extract.gain)});
     },
     [](double v) { return v > 0 ? std::string() : " must be more than 0 electrons per ADU"; },
     [](double v, CommandChoices& c) { c.options.extract.gain = v; }},
    {"--read-noise", "E", "electrons", "electrons (default: header RDNOISE or READNOIS)", nullptr,
     [](const TrailOptions& o, Words& w) {
         if (o.extract.readNoise) w.insert(w.end(), {"--read-noise", Text(*o.extract.readNoise)});
     },
     [](double v) { return v >= 0 ? std::string() : " must be 0 or more electrons"; },
     [](double v, CommandChoices& c) { c.options.extract.readNoise = v; }},
    {"--picture", "PNG", "a PNG file name",
     "also write a picture of the image, the fit and the profile",
     [](const std::string& text, CommandChoices& c) {
         return Name(text, "a PNG file name", c.picture);
     },
     nullptr},
    {"--fit", nullptr, nullptr,
     "also fit the event: print the fit's table after the summary and write\n"
     "BASE-fit.txt and its light-curve figure BASE-fit.png",
     [](const std::string&, CommandChoices& c) -> std::string {
         c.fit = true;
         return {};
     },
     nullptr},
    {"--threshold", "P", "a probability",
     "with --fit: an event is found below this false-alarm probability\n(default 0.001)",
     nullptr, nullptr,
     [](double v) {
         return v > 0 && v < 1 ? std::string() : " needs a probability above 0 and below 1";
     },
     [](double v, CommandChoices& c) { c.threshold = v; }},
    {"--compare", "X,Y", "X,Y",
     "with --fit: a point on a comparison star's trail, FITS pixels; its flux\n"
     "over the event tells an occultation from a cloud",
     [](const std::string& text, CommandChoices& c) -> std::string {
         std::pair<double, double> point;
         if (std::string p = ReadPoint(text, point); !p.empty()) return p;
         c.compare = point;
         return {};
     },
     nullptr},
    {"--forms", nullptr, nullptr,
     "with --fit: also write the reports the archives take, BASE-occult.txt,\n"
     "BASE-sodis.txt (both 3 sigma) and BASE-vizier.dat",
     [](const std::string&, CommandChoices& c) -> std::string {
         c.forms = true;
         return {};
     },
     nullptr},
    {"--observer", "FILE", "a file name",
     "with --forms: the observer's details, key = value lines; they win over\n"
     "the header's",
     [](const std::string& text, CommandChoices& c) { return Name(text, "a file name", c.observer); },
     nullptr},
    {"--iota-form", "FORM", "an xlsx file name",
     "with --forms: the observer's IOTA report form; a filled copy is written\n"
     "as BASE-iota.xlsx (68.3, 95 and 99.7 % half-widths)",
     [](const std::string& text, CommandChoices& c) {
         return Name(text, "an xlsx file name", c.iotaForm);
     },
     nullptr},
    {"--help", nullptr, nullptr, "this text",
     [](const std::string&, CommandChoices& c) -> std::string {
         c.help = true;
         return {};
     },
     nullptr},
};

const Option* Find(const std::string& name)
{
    for (const Option& option : kOptions)
        if (name == option.name) return &option;
    return name == "-h" ? Find("--help") : nullptr;
}

} // namespace

std::string ParseCommand(const std::vector<std::string>& words, CommandChoices& choices)
{
    options::OptionReader reader(words);
    while (reader.Next()) {
        const std::string arg = reader.Word();
        std::optional<std::string> value = reader.InlineValue();
        if (const Option* option = Find(arg)) {
            choices.given.push_back(option->name);
            if (option->value) {
                if (std::string text; !value && reader.Value(text)) value = text;
                if (!value) return arg + " needs " + option->needs;
            }
            std::string problem;
            double number = 0;
            if (!option->set)
                problem = option->read(value.value_or(""), choices);
            else if (!ParseNumber(*value, number))
                problem = std::string(" needs ") + option->needs + ", not \"" + *value + "\"";
            else if (problem = option->refuse(number); problem.empty())
                option->set(number, choices);
            if (!problem.empty()) return problem.front() == ' ' ? arg + problem : problem;
        } else if (arg.rfind("--", 0) == 0 || (arg.size() > 1 && arg[0] == '-')) {
            return "unknown option " + arg + " (see --help)";
        } else if (choices.image.empty()) {
            choices.image = arg;
        } else {
            return "one image at a time (\"" + choices.image + "\" and \"" + arg + "\")";
        }
    }
    if (choices.help) return {};
    if (choices.image.empty()) return "no image given (see --help)";
    // The comparison is measured over the fitted event, and the threshold is the fit's.
    if (!choices.fit && choices.compare) return "--compare needs --fit";
    if (!choices.fit && choices.threshold) return "--threshold needs --fit";
    if (!choices.fit && choices.forms) return "--forms needs --fit";
    if (!choices.forms && choices.observer) return "--observer needs --forms";
    if (!choices.forms && choices.iotaForm) return "--iota-form needs --forms";
    return {};
}

std::string CommandUsage()
{
    std::string usage =
        "Usage: lumentrace-trail IMAGE [options]\n"
        "Finds the star trail in a drift-scan FITS image and writes its brightness profile\n"
        "BASE.csv and information file BASE.txt, as Lumentrace's LOAD reads them.\n"
        "\n";
    constexpr size_t kHelpColumn = 22;
    for (const Option& option : kOptions) {
        std::string line = std::string("  ") + option.name;
        if (option.value) line += std::string(" ") + option.value;
        const std::string help = option.help;
        size_t from = 0;
        while (from <= help.size()) {
            const size_t to = std::min(help.find('\n', from), help.size());
            line.resize(std::max(line.size() + 1, kHelpColumn), ' ');
            usage += line + help.substr(from, to - from) + "\n";
            line.clear();
            from = to + 1;
        }
    }
    usage += "\n"
             "       lumentrace-trail --window [IMAGE]\n"
             "Opens the trail picker window: click the trail, check the fit, save.\n";
    return usage;
}

std::vector<std::string> CommandArguments(const std::string& image, const TrailOptions& options)
{
    Words words{image};
    for (const Option& option : kOptions)
        if (option.write) option.write(options, words);
    return words;
}

} // namespace lumentrace::trail
