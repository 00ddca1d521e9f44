#include "mainwindow/control_help.h"

#include <cmath>
#include <cstdio>

#include "rules/cp1252.h"
#include "mainwindow/form1.h"

namespace lumentrace {

namespace {

const std::string kPlusMinusText(1, kPlusMinus);

std::string PlotText(const HelpState& state)
{
    // Only a zoomed view takes marks; the full view's click zooms in.
    if (!state.profileLoaded || !state.plotEnabled || !state.zoomed) return {};
    switch (state.markCount) {
    case 0:
        return "Click: trail start (1 of 4)";
    case 1:
        return "Click: disappearance (2 of 4)";
    case 2:
        return "Click: reappearance (3 of 4)";
    // Mark 4 is of the kind mark 1 was found to be, as its column heading says.
    case 3:
        return state.starBumps ? "Click: star bump (4 of 4)" : "Click: trail end (4 of 4)";
    case 4:
        return "four marks placed";
    default:
        break;
    }
    // Clicks after the fourth place nothing but are counted, and each takes a BACK.
    const int extra = state.markCount - 4;
    if (extra < 0) return {};
    return "four marks placed; " + std::to_string(extra) + " extra click" +
           (extra == 1 ? ", undone by one BACK" : "s, each undone by one BACK");
}

std::string SaveText(const HelpState& state)
{
    std::string text = "writes " + (state.profileLoaded ? state.reportName : "NAME Export.csv") +
                       " beside the profile";
    if (state.lastSave)
        text += "\nlast save wrote " + PathText(state.lastSave->path) + " at " +
                ClockText(state.lastSave->secondsSinceMidnight);
    return text;
}

} // namespace

HelpState HelpStateOf(const Form1& form)
{
    HelpState state;
    state.profileLoaded = !form.NoProfile();
    state.reportName = PathText(form.ExportPath.filename());
    state.filterOn = form.FilterOn == 1;
    state.plotEnabled = form.Picture1.Enabled();
    state.zoomed = form.PlotWidth != form.LastIndex;
    state.markCount = form.MarkCount;
    state.starBumps = form.MarkMode == 2;
    state.zoomBarReversed = form.HScroll2.Min() > form.HScroll2.Max();
    state.lastSave = form.LastSavedReport;
    return state;
}

std::string HelpText(HelpTopic topic, const HelpState& state)
{
    switch (topic) {
    case HelpTopic::EventDate:
        return "Event date (copied into the report)";
    case HelpTopic::ExposureStart:
        return "Exposure start, UTC, hh:mm:ss.ss";
    case HelpTopic::ExposureEnd:
        return "Exposure end, UTC, hh:mm:ss.ss";
    case HelpTopic::StartUncertainty:
        return "Timing uncertainty of the exposure start, seconds, " + kPlusMinusText + "0.01";
    case HelpTopic::EndUncertainty:
        return "Timing uncertainty of the exposure end, seconds, " + kPlusMinusText + "0.01";
    case HelpTopic::Load:
        return "opens a profile NAME.csv; a NAME.txt beside it fills in the date and times";
    case HelpTopic::Filter:
        return state.filterOn ? "on now; a click restores the profile as loaded"
                              : "off now; a click smooths the profile";
    case HelpTopic::Back:
        return "removes the last mark; with none left, clears the display";
    case HelpTopic::Save:
        return SaveText(state);
    // The left arrow moves toward the bar's minimum, which is the wider end when reversed.
    case HelpTopic::ZoomLeftArrow:
        return state.zoomBarReversed ? "wider view" : "narrower view";
    case HelpTopic::ZoomRightArrow:
        return state.zoomBarReversed ? "narrower view" : "wider view";
    case HelpTopic::Pan:
        return "moves the zoomed view along the profile";
    case HelpTopic::Plot:
        return PlotText(state);
    }
    return {};
}

std::string ClockText(double secondsSinceMidnight)
{
    double s = std::floor(secondsSinceMidnight);
    if (!(s >= 0)) s = 0;
    if (s > 86399) s = 86399;
    const int whole = static_cast<int>(s);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

} // namespace lumentrace
