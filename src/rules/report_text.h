#pragma once
// The SAVE DATA report as a function of what it prints: the header of exposure and event
// times, marks, drift rates, duration and filter state, then one line per pixel from
// about ten pixels before the trail start to about ten after the trail end, each with its
// time interpolated between the marks and its rounded working intensity.

#include <string>
#include <vector>

#include "rules/event_time_rule.h"

namespace lumentrace {

struct ReportContents {
    // The texts the times were computed from (Windows-1252).
    std::string eventDate;
    std::string startTime;
    std::string endTime;
    std::string timingUncertainty;  // the start uncertainty box, "±0.01"; printed for both ends
    MarkPositions marks;            // samples
    double startJD = 0;             // days
    double disappearanceJD = 0;
    double reappearanceJD = 0;
    double endJD = 0;
    // The event readouts as computed: times "hh:mm:ss.ss" and uncertainties "±0.03" (or
    // the text shown when there was no estimate).
    std::string disappearanceTime;
    std::string reappearanceTime;
    std::string disappearanceUncertainty;
    std::string reappearanceUncertainty;
    float duration = 0;  // seconds
    bool filterOn = false;
    std::vector<float> work;  // the working series of the profile, row 0 first
};

// The report's bytes: lines ended by CR LF, Windows-1252. Rows outside the profile are not
// written; a value the marks leave undefined (a zero divisor) reads "undefined".
std::string ReportText(const ReportContents& contents);

}  // namespace lumentrace
