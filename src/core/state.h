#pragma once
// The analysis state of the main window: every field the handlers share, with its start
// value. Positions are in sample coordinates, levels in intensity units, day numbers in
// days (1 s = 1/86400).

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumentrace {

inline constexpr int kTableRows = 4097;  // rows 0..4096 of the profile table
inline constexpr int kLastRow = kTableRows - 1;

struct SampleRow {
    float Raw = 0;      // as loaded
    float Work = 0;     // drawn, analysed, smoothed, nudged and exported
    float Scratch = 0;  // filter input, backup during the scatter estimate
};

// The one test of "is this row in the table", for every index into Samples and Residual.
// The logic guarantees the bounds: each procedure that computes rows from positions (the
// locators, the scatter estimate, the mark click, the nudges) tests the rows it will touch
// with this before reading or writing any, and refuses or skips the action otherwise;
// loading never admits more rows than the table holds. The checked access below is only
// the backstop for a fault in such a test; the window turns its throw into a message.
inline bool IsTableRow(double row) { return row >= 0 && row <= kLastRow; }
// Rows first..last (first <= last) all in the table; false for a NaN bound.
inline bool AreTableRows(double first, double last)
{
    return IsTableRow(first) && IsTableRow(last);
}

struct AnalysisState {
    // Native paths, as the dialog listed the names, so that any letters reach the files.
    std::filesystem::path ProfilePath;
    std::filesystem::path InfoPath;
    std::filesystem::path ExportPath;
    std::string TimeText;      // last time of day from JULCAL, seconds to two decimals
    std::string TimeTextFine;  // the same to three decimals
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
    int16_t Hours = 0;
    int16_t Minutes = 0;
    float Seconds = 0;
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
    double WorkJD = 0;
    int16_t WindowLen = 0;
    std::array<float, kTableRows> Residual{};  // timing error in seconds per trial position
    float CursorValue = 0;
    double ClickIndex = 0;
    int16_t ScrollSnapshot = 0;

    // Checked access to the series, the only access the procedures use; an index outside
    // the table is a fault of the caller, which must have refused the action before.
    float& Raw(long row) { return Row(row).Raw; }
    float& Work(long row) { return Row(row).Work; }
    float Work(long row) const { return Row(row).Work; }
    float& Scratch(long row) { return Row(row).Scratch; }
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
