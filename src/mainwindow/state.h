#pragma once
// The analysis state of the main window: every field the handlers share, with its start
// value. Positions are in sample coordinates, levels in intensity units, day numbers in
// days (1 s = 1/86400).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "rules/table.h"

namespace lumentrace {

struct SampleRow {
    float Raw = 0;      // as loaded
    float Work = 0;     // drawn, analysed, smoothed, nudged and exported
    float Scratch = 0;  // filter input
};

// How the event times came to be what they are. Only Computed lets SAVE DATA write a
// report, and only while the marks and texts of that run are still in place.
enum class TimesStatus : uint8_t {
    NotComputed, // no run for these marks: fewer or more than four, a load, BACK
    Computed,    // the last run went through every step
    SameTexts,   // the last run stopped: exposure start and end texts identical
    IllegalText, // the last run stopped at an illegal exposure time text
    NoResult,    // the last run found no result for these marks (a zero divisor)
};

// What a complete run of the event time computation read: the four mark positions
// (samples) and the texts of the event date, exposure start and end and the two
// uncertainty boxes (Windows-1252).
struct TimesBasis {
    std::array<float, 4> marks{};
    std::array<std::string, 5> texts{};
    bool operator==(const TimesBasis&) const = default;
};

// The event readouts of the last complete run of the event time computation (Windows-1252):
// the times "hh:mm:ss.ss" and the uncertainties "±0.03", or what was shown without an
// estimate. The report prints these.
struct EventReadouts {
    std::string disappearance;
    std::string reappearance;
    std::string disappearanceUncertainty;
    std::string reappearanceUncertainty;
};

// A report that SAVE DATA wrote in full.
struct SavedReport {
    std::filesystem::path path;
    double secondsSinceMidnight = 0; // wall clock when the save began, seconds
};

struct AnalysisState {
    // Native paths, as the dialog listed the names, so that any letters reach the files.
    std::filesystem::path ProfilePath;
    std::filesystem::path InfoPath;
    std::filesystem::path ExportPath;
    std::array<std::string, 11> RefLine{};  // entries 1..4: reference lines of the info file
    std::string EventDateText;
    std::string StartTimeText;
    std::string EndTimeText;
    std::string TimingUncText;
    float Duration = 0;  // seconds
    int16_t LastIndex = 0;
    int16_t MarkCount = 0;
    int16_t PlotWidth = 0;  // equals LastIndex exactly in the full view
    int16_t ZoomWidth = 0;
    int16_t FilterOn = 0;
    int16_t InfoLoaded = 0;
    int16_t MarkMode = 0;  // 1: outer marks are trail edges, 2: star bumps
    int16_t ViewCenter = 0;
    int16_t CursorIndex = 0;
    int16_t WindowStart = 0;
    int16_t WindowEnd = 0;
    int16_t WindowShift = 0;
    std::array<SampleRow, kTableRows> Samples{};
    float ViewMin = 0;
    float ViewMax = 0;
    float StartX = 0;  // mark 1
    float DisX = 0;    // mark 2
    float ReX = 0;     // mark 3
    float EndX = 0;    // mark 4
    float BrightLevel = 0;
    float DimLevel = 0;
    float DropDepth = 0;
    float HalfLevel = 0;
    float StartLevel = 0;
    float DisLevel = 0;
    float ReLevel = 0;
    float EndLevel = 0;
    double StartJD = 0;
    double DisJD = 0;
    double ReJD = 0;
    double EndJD = 0;
    int16_t WindowLen = 0;
    std::array<float, kTableRows> Residual{};  // timing error in seconds per trial position
    float CursorValue = 0;
    double ClickIndex = 0;
    int16_t ScrollSnapshot = 0;
    TimesStatus EventTimes = TimesStatus::NotComputed;
    TimesBasis EventTimesBasis;                 // valid while EventTimes is Computed
    EventReadouts EventTimesShown;              // valid while EventTimes is Computed
    std::optional<SavedReport> LastSavedReport; // the last report written, if any

    // Checked access to the series, the only access the procedures use; an index outside
    // the table is a fault of the caller, which must have refused the action before.
    float& Raw(long row) { return Row(row).Raw; }
    float& Work(long row) { return Row(row).Work; }
    float Work(long row) const { return Row(row).Work; }
    float& Scratch(long row) { return Row(row).Scratch; }
    // The working series of every table row as one series, row 0 first, for the functions
    // that read it as values.
    std::array<float, kTableRows> WorkSeries() const
    {
        std::array<float, kTableRows> work;
        for (size_t i = 0; i < work.size(); ++i) work[i] = Samples[i].Work;
        return work;
    }
    SampleRow& Row(long row)
    {
        return const_cast<SampleRow&>(static_cast<const AnalysisState&>(*this).Row(row));
    }
    const SampleRow& Row(long row) const
    {
        if (!IsTableRow(static_cast<double>(row)))
            throw std::out_of_range("profile row outside the table");
        return Samples[static_cast<size_t>(row)];
    }
};

}  // namespace lumentrace
