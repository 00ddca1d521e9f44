#pragma once
// What each input and button of the main window wants, as the tooltip that shows while the
// pointer rests on it. The texts of the filter button, the plot, the zoom bar's arrows and
// SAVE DATA follow the state, so they are worked out from a snapshot of it at the moment
// the tooltip shows. Texts are Windows-1252.

#include <optional>
#include <string>

#include "mainwindow/state.h"

namespace lumentrace {

class Form1;

enum class HelpTopic {
    EventDate,
    ExposureStart,    // Text1
    ExposureEnd,      // Text2
    StartUncertainty, // Text3
    EndUncertainty,   // Text4
    Load,
    Filter,
    Back,
    Save,
    ZoomLeftArrow,  // the zoom bar's end left of the filter button
    ZoomRightArrow, // and right of it
    Pan,
    Plot,
};

// The facts of the state that some tooltip depends on.
struct HelpState {
    bool profileLoaded = false;
    std::string reportName; // file name SAVE DATA writes ("run Export.csv"), Windows-1252
    bool filterOn = false;
    bool plotEnabled = true;     // false while the load dialog is open
    bool zoomed = false;         // a zoomed view is shown (clicks place marks)
    int markCount = 0;           // may exceed 4 (clicks after the fourth mark)
    bool starBumps = false;      // the outer marks are star bumps
    bool zoomBarReversed = true; // widest view at the bar's left end
    std::optional<SavedReport> lastSave;
};

HelpState HelpStateOf(const Form1& form);

// The tooltip for topic in that state; empty when the control should show none.
std::string HelpText(HelpTopic topic, const HelpState& state);

// A wall-clock reading in seconds since midnight as "hh:mm:ss", whole seconds cut off.
std::string ClockText(double secondsSinceMidnight);

} // namespace lumentrace
