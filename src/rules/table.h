#pragma once
// The size of the profile table, and the one test of "is this row in the table" for
// every index into its series.

namespace lumentrace {

inline constexpr int kTableRows = 4097;  // rows 0..4096 of the profile table
inline constexpr int kLastRow = kTableRows - 1;

// The logic guarantees the bounds: each procedure that computes rows from positions (the
// locators, the scatter estimate, the mark click, the nudges) tests the rows it will touch
// with this before reading or writing any, and refuses or skips the action otherwise;
// loading never admits more rows than the table holds. The checked access of the analysis
// state is only the backstop for a fault in such a test; the window turns its throw into a
// message.
inline bool IsTableRow(double row) { return row >= 0 && row <= kLastRow; }
// Rows first..last (first <= last) all in the table; false for a NaN bound.
inline bool AreTableRows(double first, double last)
{
    return IsTableRow(first) && IsTableRow(last);
}

}  // namespace lumentrace
