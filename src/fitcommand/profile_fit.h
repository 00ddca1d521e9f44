#pragma once
// One profile fitted as lumentrace-fit does it: the profile and its information file read
// as LOAD reads them, the event fitted, the edges converted to times; and a batch of
// profiles fitted over threads. Standard C++ only, like the fit itself.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/profile_files.h"
#include "eventfit/event_fit.h"
#include "rules/event_time_rule.h"

namespace lumentrace::fitcommand {

// The image column of each row, read from the profile's first field for display only:
// present when every line's first field is a whole number and they step evenly, as
// lumentrace-trail writes them (the first image column of each sample's bin), and when
// they differ from the row numbers themselves.
struct ImageColumns {
    double first = 0;  // image column at the middle of row 0, FITS counting
    double step = 1;   // image columns per row; negative when time runs toward lower columns
    double At(double row) const { return first + step * row; }
};

// The columns that `profileBytes` names, for a profile of `rows` intensities; none when
// its first fields do not hold them.
std::optional<ImageColumns> ReadImageColumns(std::string_view profileBytes, size_t rows);

struct ProfileFit {
    std::string given;       // the path as given, native bytes
    bool ok = false;
    std::string problem;     // UTF-8, naming the file, when !ok

    std::filesystem::path profilePath;  // what was read, as LOAD derives it
    std::filesystem::path infoPath;
    bool infoFound = false;            // the information file was there and read
    std::string eventDate;             // UTF-8, as read
    ExposureTexts exposure;            // Windows-1252, as read (empty without the file)
    double timingUncertainty = 0;      // seconds, the information file's fourth item

    std::vector<float> intensities;
    std::optional<ImageColumns> columns;
    eventfit::FitResult fit;
    // Only when the information file gives the exposure times and they convert.
    std::optional<eventfit::FittedTimes> times;
    // With `times`: each secondary event's, in the fit's order (a step's one edge is its
    // disappearance), and the seconds per sample along the trail (for the sensitivity).
    std::vector<eventfit::FittedTimes> secondaryTimes;
    double secondsPerSample = 0;
    std::string timesNote;  // UTF-8: why there are no times, when the fit has none
};

// Reads, fits and times one profile. Never throws; every problem is in `problem`.
ProfileFit FitProfileFile(const std::string& given, const eventfit::FitOptions& options);

// The same for a profile already read as LOAD reads it (`files` must be ok), whose bytes
// give the image columns: what lumentrace-trail fits before it writes the files.
ProfileFit FitReadProfile(const std::string& given, ProfileFiles files,
                          std::string_view profileBytes, const eventfit::FitOptions& options);

// Fits every profile, up to `jobs` at a time (0: one per processor). `done` runs on the
// calling thread once for each profile, in the order given, as soon as that profile and
// every one before it are fitted, so that output keeps the order of the arguments.
void FitProfiles(const std::vector<std::string>& given, const eventfit::FitOptions& options,
                 unsigned jobs, const std::function<void(size_t index, ProfileFit& fit)>& done);

}  // namespace lumentrace::fitcommand
