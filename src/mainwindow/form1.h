#pragma once
// The main window's logic: the analysis state, the models of its controls and every
// handler and procedure, driven headlessly by the tests and bound to widgets by qt/.
// Each subsystem defines its procedures in its own folder; the file is named beside
// each group below. The rules themselves are functions of values beside them
// (rules/profile_files.h, rules/locate.h, rules/day_number.h, rules/event_time_rule.h,
// rules/scatter_estimate.h, rules/report_text.h): the procedures gather their inputs
// from the window, call them, and show and keep what they return.

#include <filesystem>
#include <optional>
#include <string>

#include "mainwindow/platform.h"
#include "mainwindow/state.h"
#include "mainwindow/view.h"
#include "mainwindow/surface.h"

namespace lumentrace {

// Mouse buttons and shift bits as the plot's events report them.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;
inline constexpr int kShiftBit = 1;
inline constexpr int kCtrlBit = 2;
inline constexpr int kAltBit = 4;
inline constexpr int kKeyUp = 38;
inline constexpr int kKeyDown = 40;

// What a locator found for a click: a position, or none with the reason.
struct Located {
    std::optional<double> position;  // sample coordinates; none when there was no crossing
    bool outsideTable = false;       // its rows would leave the table: nothing read or drawn
};

class Form1 : public AnalysisState, public MainView {
public:
    Form1(PlotSurface& surface, Platform& platform);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    PlotSurface& Picture1Surface() { return surface_; }
    Platform& Services() { return platform_; }

    // form1.cpp
    void Form1_Load();  // start-up
    void ClearMarks();
    // True when no profile is loaded (the file-name readout is empty).
    bool NoProfile() const { return Label17.Caption().empty(); }
    int16_t PanValue() const { return HScroll1.Value(); }

    // loading.cpp
    // Reads directory + separator + fileName less its last four characters, + ".csv" and
    // ".txt". Returns false when the profile was refused (the state is then unchanged).
    bool LoadProfile(const std::filesystem::path& directory, const std::filesystem::path& fileName);
    // The load dialog's Load button: sets the file-name readout, loads, and on success
    // resets the filter button's colour. The caller closes the dialog and re-enables the plot.
    bool LoadFromDialog(const std::filesystem::path& directory,
                        const std::filesystem::path& fileName);
    void Load_Click();  // disables the plot; qt/ opens the dialog

    // filter.cpp
    void Smooth_Click();

    // drawing.cpp
    void Dynamic(double centre);  // centre in sample coordinates
    void Profile();
    void DrawMark(float position, float level);  // position in sample coordinates

    // zoom.cpp
    void Widescreen();
    void ZoomIn(float x);  // x in view coordinates of the full view
    void HScroll1_Change();
    void HScroll1_Scroll();
    void HScroll2_Change();
    void HScroll2_Scroll();
    void ZoomInClick(float x);       // left or middle click in the full view
    void ReturnToFullView(float x);  // right click
    void WriteWidthReadout();

    // cursor.cpp
    void Picture1_MouseMove(int button, int shift, float x, float y);
    void Picture1_KeyDown(int keyCode, int shift);

    // locators.cpp
    // x in view coordinates; no position when no crossing, and then no level is changed.
    Located FindEdge(float x);
    // p in sample coordinates; 0 when no crossing (the scatter estimate counts on it).
    double RefineEdge(double p);
    // As RefineEdge, but nothing when no crossing, and then HalfLevel is left as it was.
    std::optional<double> RefineEdgeIfFound(double p);
    // x in view coordinates; no position without a peak or without a crossing on either flank.
    Located FindBump(float x);

    // marks.cpp
    void Picture1_MouseDown(int button, int shift, float x, float y);
    void RefineMarks();
    void Back_Click();
    void Command1_Click();
    void Command2_Click();

    // event_times.cpp
    void ComputeTimes();
    // Enter in the event date, an exposure time or an uncertainty box, or leaving the box
    // after changing it: with four marks the times are computed again from the boxes.
    void TimeBoxCommitted();
    // The marks and box texts as they stand now, to compare with EventTimesBasis.
    TimesBasis CurrentTimesBasis() const;
    // True while the event times shown were computed for the marks and texts now in place.
    bool TimesAreCurrent() const;

    // scatter.cpp
    void EstimateScatter();

    // report.cpp
    void Export_Click();
    // Writes the report when the event times are current; true when it was written, and
    // then LastSavedReport names it. Otherwise a message says what to do.
    bool SaveReport();

private:
    PlotSurface& surface_;
    Platform& platform_;
};

}  // namespace lumentrace
