#pragma once
// The observer's calibration of each camera's clock, typed once and kept in one small
// text file (lumentrace/cameras.conf in the XDG config folder on Linux, %APPDATA% on
// Windows): a [camera] line, then "key = value" lines. The observer's own details for the
// forms are kept there too, under [[observer]]: a camera's name never holds a bracket, so
// no INSTRUME can name that section. The picker edits it; the command and the picker both
// read it. Qt-free.
//
//   [[observer]]
//   observer = Jane Doe
//   latitude = 48.136
//   time_source = gps
//
//   [ZWO ASI183MM Pro]
//   start_delay = 0.045
//   end_delay = 0.030
//   uncertainty = 0.005
//   time_source = pc

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forms/observation.h"
#include "trail/trail.h"

namespace lumentrace::trail {

struct CameraCalibration {
    std::optional<double> startDelay;  // seconds
    std::optional<double> endDelay;    // seconds
    std::optional<double> uncertainty; // seconds, the clock's 1 sigma
    std::optional<TimeSource> source;
    bool Empty() const { return !startDelay && !endDelay && !uncertainty && !source; }
};

// The observer section's line, which no camera's section can be.
inline constexpr const char* kObserverSection = "[[observer]]";

struct CameraSettings {
    std::map<std::string, CameraCalibration> cameras; // by camera name
    // The observer's lasting details, read by the observer file's keys but asteroid and
    // star, which belong to one observation: kept, they would name every later one.
    forms::ObserverDetails observer;
};

// The camera an image names: the header's INSTRUME (else CAMERA), trimmed; "" for none.
std::string CameraNameOf(const std::vector<HeaderCard>& header);

// The settings file's place; empty when no config folder is known.
std::filesystem::path CameraSettingsPath();

// The file's text and back. A line that is not understood is reported in `problems`
// (with its number) and skipped; the rest is kept.
CameraSettings ParseCameraSettings(const std::string& text, std::vector<std::string>& problems);
std::string CameraSettingsText(const CameraSettings& settings);

// Reads the file; a missing file gives empty settings and no problem.
CameraSettings ReadCameraSettings(const std::filesystem::path& path,
                                  std::vector<std::string>& problems);
// Writes it through WriteReplacing; "" or the problem, naming the file.
std::string WriteCameraSettings(const std::filesystem::path& path, const CameraSettings& settings);

// Fills what `options` leaves unset from the camera's calibration; `uncertaintyGiven` says
// whether the caller chose the uncertainty itself. Names the camera in the time base's words.
void ApplyCalibration(const CameraCalibration& calibration, const std::string& camera,
                      bool uncertaintyGiven, TrailOptions& options);

} // namespace lumentrace::trail
