#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mainwindow/control_help.h"
#include "rules/cp1252.h"
#include "support/fixture.h"

namespace lumentrace::test {
namespace {

namespace fs = std::filesystem;

TEST(ControlHelp, FixedTextsAreWindows1252)
{
    const HelpState any;
    EXPECT_EQ(HelpText(HelpTopic::EventDate, any), "Event date (copied into the report)");
    EXPECT_EQ(HelpText(HelpTopic::ExposureStart, any), "Exposure start, UTC, hh:mm:ss.ss");
    EXPECT_EQ(HelpText(HelpTopic::ExposureEnd, any), "Exposure end, UTC, hh:mm:ss.ss");
    // The plus-minus sign is the one byte 177, as in the uncertainty boxes themselves.
    EXPECT_EQ(HelpText(HelpTopic::StartUncertainty, any),
              "Timing uncertainty of the exposure start, seconds, \xB1"
              "0.01");
    EXPECT_EQ(HelpText(HelpTopic::EndUncertainty, any),
              "Timing uncertainty of the exposure end, seconds, \xB1"
              "0.01");
    EXPECT_EQ(HelpText(HelpTopic::Back, any),
              "removes the last mark; with none left, clears the display");
}

TEST(ControlHelp, FilterSaysWhetherItIsOnNow)
{
    HelpState state;
    EXPECT_EQ(HelpText(HelpTopic::Filter, state), "off now; a click smooths the profile");
    state.filterOn = true;
    EXPECT_EQ(HelpText(HelpTopic::Filter, state), "on now; a click restores the profile as loaded");
}

TEST(ControlHelp, ZoomArrowsFollowTheWayTheBarRuns)
{
    HelpState state; // the zoom bar runs reversed whenever it is shown: wide end left
    EXPECT_EQ(HelpText(HelpTopic::ZoomLeftArrow, state), "wider view");
    EXPECT_EQ(HelpText(HelpTopic::ZoomRightArrow, state), "narrower view");
    state.zoomBarReversed = false;
    EXPECT_EQ(HelpText(HelpTopic::ZoomLeftArrow, state), "narrower view");
    EXPECT_EQ(HelpText(HelpTopic::ZoomRightArrow, state), "wider view");
}

TEST(ControlHelp, PlotNamesTheMarkTheNextClickPlaces)
{
    struct Case {
        bool profileLoaded;
        bool plotEnabled;
        bool zoomed;
        int markCount;
        bool starBumps;
        const char* expected;
    };
    const Case cases[] = {
        {true, true, true, 0, false, "Click: trail start (1 of 4)"},
        {true, true, true, 1, false, "Click: disappearance (2 of 4)"},
        {true, true, true, 2, true, "Click: reappearance (3 of 4)"},
        {true, true, true, 3, false, "Click: trail end (4 of 4)"},
        {true, true, true, 3, true, "Click: star bump (4 of 4)"},
        {true, true, true, 4, false, "four marks placed"},
        {true, true, true, 5, false, "four marks placed; 1 extra click, undone by one BACK"},
        {true, true, true, 7, false, "four marks placed; 3 extra clicks, each undone by one BACK"},
        // A click in the full view zooms in; without a profile or with the plot disabled
        // (load dialog open) a click does nothing: no tooltip then.
        {true, true, false, 1, false, ""},
        {false, true, true, 0, false, ""},
        {true, false, true, 0, false, ""},
    };
    for (const Case& c : cases) {
        HelpState state;
        state.profileLoaded = c.profileLoaded;
        state.plotEnabled = c.plotEnabled;
        state.zoomed = c.zoomed;
        state.markCount = c.markCount;
        state.starBumps = c.starBumps;
        EXPECT_EQ(HelpText(HelpTopic::Plot, state), c.expected) << c.markCount;
    }
}

TEST(ControlHelp, SaveNamesTheReportAndTheLastOneWritten)
{
    HelpState state;
    EXPECT_EQ(HelpText(HelpTopic::Save, state), "writes NAME Export.csv beside the profile");
    state.profileLoaded = true;
    state.reportName = "M\xE4rz Export.csv";
    EXPECT_EQ(HelpText(HelpTopic::Save, state), "writes M\xE4rz Export.csv beside the profile");
    state.lastSave = SavedReport{fs::path("obs") / "run Export.csv", 9 * 3600 + 5 * 60 + 3.9};
    EXPECT_EQ(HelpText(HelpTopic::Save, state),
              "writes M\xE4rz Export.csv beside the profile\nlast save wrote " +
                  PathText(fs::path("obs") / "run Export.csv") + " at 09:05:03");
}

TEST(ControlHelp, ClockTextCutsToWholeSecondsWithinTheDay)
{
    EXPECT_EQ(ClockText(0), "00:00:00");
    EXPECT_EQ(ClockText(86399.99), "23:59:59");
    EXPECT_EQ(ClockText(13 * 3600 + 59.5), "13:00:59");
}

// The state as the handlers leave it: loading, zooming and the marks.
TEST(ControlHelp, StateIsReadFromTheForm)
{
    Fixture f;
    EXPECT_FALSE(HelpStateOf(f.form).profileLoaded);
    f.SetProfile(std::vector<float>(400, 50.0f), "  run");
    f.form.ExportPath = fs::path("obs") / "run Export.csv";
    f.form.Widescreen();
    HelpState state = HelpStateOf(f.form);
    EXPECT_TRUE(state.profileLoaded);
    EXPECT_EQ(state.reportName, "run Export.csv");
    EXPECT_FALSE(state.zoomed);
    f.form.Picture1_MouseDown(kLeftButton, 0, 200, 0); // zooms in
    f.form.MarkMode = 2;
    f.form.MarkCount = 3;
    f.form.FilterOn = 1;
    state = HelpStateOf(f.form);
    EXPECT_TRUE(state.zoomed);
    EXPECT_TRUE(state.zoomBarReversed);
    EXPECT_TRUE(state.starBumps);
    EXPECT_TRUE(state.filterOn);
    EXPECT_EQ(state.markCount, 3);
    f.form.Picture1.SetEnabled(false);
    EXPECT_FALSE(HelpStateOf(f.form).plotEnabled);
}

// SAVE DATA records the report only when the file was actually written.
TEST(ControlHelp, OnlyAWrittenReportIsRecorded)
{
    Fixture f;
    const fs::path folder =
        fs::temp_directory_path() / ("lumentrace-help-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    f.SetProfile(std::vector<float>(600, 20.0f), "  run");
    SetMarks(f.form, 100, 200, 300, 400);
    f.form.ExportPath = folder / "run Export.csv";
    f.platform.wallClock = 14 * 3600 + 3 * 60 + 27.25;

    f.form.MarkCount = 3;
    f.form.Export_Click();
    EXPECT_FALSE(f.form.LastSavedReport);
    f.platform.messages.clear();

    f.form.MarkCount = 4;
    DeclareTimesComputed(f.form);  // the marks were set by hand
    f.form.Export_Click();
    ASSERT_TRUE(f.form.LastSavedReport);
    EXPECT_EQ(f.form.LastSavedReport->path, folder / "run Export.csv");
    EXPECT_EQ(ClockText(f.form.LastSavedReport->secondsSinceMidnight), "14:03:27");

    // A failed save leaves the record of the earlier one.
    std::ofstream(folder / "not a folder") << "x";
    f.form.ExportPath = folder / "not a folder" / "run Export.csv";
    f.platform.wallClock = 15 * 3600.0;
    f.form.Export_Click();
    EXPECT_EQ(f.platform.messages.size(), 1u);
    ASSERT_TRUE(f.form.LastSavedReport);
    EXPECT_EQ(f.form.LastSavedReport->path, folder / "run Export.csv");
    EXPECT_EQ(ClockText(f.form.LastSavedReport->secondsSinceMidnight), "14:03:27");

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
} // namespace lumentrace::test
