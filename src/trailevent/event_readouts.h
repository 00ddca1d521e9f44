#pragma once
// What the picker's Event group shows for a trail's fit, as plain texts: D, R, the
// duration and the mid-time with their ± at 68 % and 95 %, the false-alarm probability,
// DNR, the magnitude drop, the secondary events, the outliers, the sensitivity and the
// comparison's verdict. A fit that found no significant event gives its probability and
// its sensitivity, and nothing that reads as a result. Standard C++ only, so
// that it is tested without a window.

#include <string>
#include <vector>

#include "trailevent/trail_fit.h"

namespace lumentrace::trailevent {

struct EventRow {
    std::string label; // "D", "R", "Duration", ...
    std::string value; // UTF-8
};

struct EventReadouts {
    // A significant event: the rows are a result. Otherwise only the probability is shown,
    // in plain words.
    bool significant = false;
    std::string headline; // one line: what was found, or why there is nothing to show
    // Under a significant event's times: that they are the ones to submit; empty otherwise.
    std::string note;
    std::vector<EventRow> rows;
};

// `fit` may have failed: the headline then carries the problem.
EventReadouts EventReadoutsOf(const TrailFit& fit);

// A value's ± from its interval: "±0.009" when the interval is near symmetric, else
// "+0.012 −0.008"; `pattern` formats one half-width ("%.3f").
std::string PlusMinus(double value, const eventfit::Interval& interval, const char* pattern);

} // namespace lumentrace::trailevent
