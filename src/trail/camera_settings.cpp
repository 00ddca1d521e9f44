#include "trail/camera_settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fileio/replace_file.h"
#include "forms/observer_details.h"
#include "trail/numbers.h"

namespace lumentrace::trail {

namespace {

std::string Trim(const std::string& s)
{
    size_t from = 0, to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\t' || s[from] == '\r'))
        ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t' || s[to - 1] == '\r'))
        --to;
    return s.substr(from, to - from);
}

// The shortest text that reads back as the same seconds, '.' whatever the locale.
std::string Seconds(double v)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, v);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

} // namespace

std::string CameraNameOf(const std::vector<HeaderCard>& header)
{
    for (const char* key : {"INSTRUME", "CAMERA"})
        for (const HeaderCard& card : header)
            if (card.key == key) {
                // A name holds no brackets, so that it stays one section line.
                std::string name;
                for (char c : Trim(card.value))
                    if (c != '[' && c != ']' && c != '\n') name += c;
                if (!name.empty()) return name;
            }
    return {};
}

std::filesystem::path CameraSettingsPath()
{
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return std::filesystem::path(appData) / "lumentrace" / "cameras.conf";
#else
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config) / "lumentrace" / "cameras.conf";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".config" / "lumentrace" / "cameras.conf";
#endif
    return {};
}

CameraSettings ParseCameraSettings(const std::string& text, std::vector<std::string>& problems)
{
    CameraSettings settings;
    CameraCalibration* current = nullptr;
    bool inObserver = false;
    size_t number = 0;
    for (size_t from = 0; from < text.size();) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        const std::string line = Trim(text.substr(from, to - from));
        from = to + 1;
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const auto refuse = [&](const std::string& why) {
            problems.push_back("line " + std::to_string(number) + ": " + why);
        };
        if (line == kObserverSection) {
            inObserver = true;
            current = nullptr;
            continue;
        }
        if (line.front() == '[') {
            inObserver = false;
            if (line.back() != ']' || line.size() < 3 || line.rfind("[[", 0) == 0) {
                refuse("a camera's name needs [ and ], and the observer's section is " +
                       std::string(kObserverSection));
                current = nullptr;
                continue;
            }
            current = &settings.cameras[Trim(line.substr(1, line.size() - 2))];
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            refuse("not key = value");
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (inObserver) {
            // Keys in any case, as the observer file takes them.
            std::string lower = key;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (lower == "asteroid" || lower == "star") {
                refuse(lower + " belongs to one observation: give it in the observer file");
                continue;
            }
            if (const std::string why = forms::ReadObserverKey(lower, value, settings.observer);
                !why.empty())
                refuse(why);
            continue;
        }
        if (!current) {
            refuse("a value before any [camera] line");
            continue;
        }
        if (key == "time_source") {
            if (auto source = TimeSourceNamed(value))
                current->source = source;
            else
                refuse("time_source needs gps, ntp, pc or unknown");
            continue;
        }
        const auto number_ = CardNumber(&value);
        const bool delay = key == "start_delay" || key == "end_delay";
        if (delay || key == "uncertainty") {
            if (!number_ || (delay ? std::fabs(*number_) > kMaxDelay
                                   : !(*number_ >= 0 && *number_ < kMaxUncertainty))) {
                refuse(key + " needs seconds" + (delay ? " within 10 either way" : ", 0 or more"));
                continue;
            }
            (key == "start_delay" ? current->startDelay
             : key == "end_delay" ? current->endDelay
                                  : current->uncertainty) = *number_;
            continue;
        }
        refuse("unknown key " + key);
    }
    return settings;
}

std::string CameraSettingsText(const CameraSettings& settings)
{
    std::string text = "# Lumentrace: each camera's clock calibration, by the header's INSTRUME.\n"
                       "# Delays in seconds by which the shutter's opening and closing at the "
                       "star lag the header's stamps;\n"
                       "# uncertainty: the clock's 1 sigma, seconds; time_source: gps, ntp, pc "
                       "or unknown.\n";
    forms::ObserverDetails observer = settings.observer;
    observer.asteroid.clear();
    observer.star.clear();
    if (const std::string keys = forms::ObserverKeysText(observer); !keys.empty())
        text += "\n# The observer's details for the forms, over the image header's; the "
                "observer file's win over these.\n" +
                std::string(kObserverSection) + "\n" + keys;
    for (const auto& [name, c] : settings.cameras) {
        if (c.Empty()) continue;
        text += "\n[" + name + "]\n";
        if (c.startDelay) text += "start_delay = " + Seconds(*c.startDelay) + "\n";
        if (c.endDelay) text += "end_delay = " + Seconds(*c.endDelay) + "\n";
        if (c.uncertainty) text += "uncertainty = " + Seconds(*c.uncertainty) + "\n";
        if (c.source) text += std::string("time_source = ") + TimeSourceName(*c.source) + "\n";
    }
    return text;
}

CameraSettings ReadCameraSettings(const std::filesystem::path& path,
                                  std::vector<std::string>& problems)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> found;
    CameraSettings settings = ParseCameraSettings(text, found);
    for (const std::string& p : found)
        problems.push_back(path.string() + ", " + p);
    return settings;
}

std::string WriteCameraSettings(const std::filesystem::path& path, const CameraSettings& settings)
{
    if (path.empty()) return "no configuration folder is known (HOME is not set)";
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return path.parent_path().string() + ": cannot be made (" + error.message() + ")";
    const std::string why = fileio::WriteReplacing(path, CameraSettingsText(settings));
    return why.empty() ? std::string() : path.string() + ": cannot be written (" + why + ")";
}

void ApplyCalibration(const CameraCalibration& calibration, const std::string& camera,
                      bool uncertaintyGiven, TrailOptions& options)
{
    ClockOptions& clock = options.clock;
    const bool delays = (!clock.startDelay && calibration.startDelay) ||
                        (!clock.endDelay && calibration.endDelay);
    if (!clock.startDelay) clock.startDelay = calibration.startDelay;
    if (!clock.endDelay) clock.endDelay = calibration.endDelay;
    clock.cameraSource = calibration.source;
    if (!uncertaintyGiven && calibration.uncertainty) options.uncertainty = *calibration.uncertainty;
    if (delays) clock.delaysFrom = "the settings for " + camera;
}

} // namespace lumentrace::trail
