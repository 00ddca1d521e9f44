#pragma once
// The rule that turns four mark positions and the exposure texts into the event times,
// as a function of values: what ComputeTimes shows, and what the event fit converts its
// fitted edges with, so that four marks at the fitted positions give the same times.

#include <array>
#include <cstdint>
#include <string>

namespace lumentrace {

// The four marks, sample coordinates (row 0 is the profile's first line).
struct MarkPositions {
    float start = 0;          // trail start
    float disappearance = 0;
    float reappearance = 0;
    float end = 0;            // trail end
};

// The exposure start and end as typed, "h:m:s" (Windows-1252).
struct ExposureTexts {
    std::string start;
    std::string end;
};

// The information file's four reference lines; they correct the drift rate only when the
// information file was read whole (`loaded`).
struct ReferenceLines {
    bool loaded = false;
    std::array<std::string, 4> lines{};  // Windows-1252, as read
};

enum class EventTimesOutcome : uint8_t {
    Computed,
    NotFourMarks,  // fewer or more than four marks placed
    SameTexts,     // exposure start and end texts identical: nothing to time by
    IllegalText,   // an exposure time text the rules cannot read
    NoResult,      // the marks and lines give no result (a zero divisor, a value out of range)
};

struct EventTimes {
    EventTimesOutcome outcome = EventTimesOutcome::NotFourMarks;
    double startJD = 0;          // exposure start, days
    double endJD = 0;            // exposure end, days; one day later when it crossed midnight
    double disappearanceJD = 0;  // days
    double reappearanceJD = 0;   // days
    std::string disappearanceText;      // "hh:mm:ss.ss", as the readout shows it
    std::string reappearanceText;
    std::string disappearanceTextFine;  // "hh:mm:ss.sss"
    std::string reappearanceTextFine;
    float duration = 0;  // seconds, single precision as the readout rounds it
    // How far the exposure texts were read: startJD is filled once the start text was read,
    // also when the end text then proved illegal; endJD once both were (also for NoResult).
    bool startRead = false;
    bool endRead = false;
};

// The event times for markCount marks at the given positions. Only Computed fills the
// event day numbers, texts and duration; startRead and endRead say what else was filled.
EventTimes ComputeEventTimes(int markCount, const MarkPositions& marks,
                             const ExposureTexts& exposure, const ReferenceLines& references);

// Seconds since 0 h UTC of the event date for a day number as ComputeEventTimes gives it;
// past 86400 after midnight.
double SecondsOfDayNumber(double dayNumber);

}  // namespace lumentrace
