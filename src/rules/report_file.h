#pragma once
// Pieces of the SAVE DATA report that need no window: formatting of values that may be
// undefined, the row range a run may write, and replacing a file without risking the old one.

#include <filesystem>
#include <string>
#include <string_view>

namespace report {

// Written in place of a number or a time that the marks do not define (a zero divisor).
inline constexpr std::string_view kUndefined = "undefined";

// n / d, or NaN when d is 0, so a zero divisor always ends up as kUndefined.
double Quotient(double n, double d);

// A text copied into a header line as it stands, except that a line break in it (a quoted
// information-file item can hold one) becomes a blank, so every header line stays one line.
std::string OneLine(std::string text);

// The pattern text of a finite single, kUndefined otherwise.
std::string FormatDefinedSingle(float value, std::string_view pattern);

// Rows first..last of one run, cut to the loaded rows 0..lastIndex; empty when first > last
// or a bound is not finite.
struct RowRange {
    long first = 0;
    long last = -1;
    bool Empty() const { return first > last; }
};
RowRange ClampRows(double first, double last, long lastIndex);

struct WriteOutcome {
    bool ok = false;
    std::string reason;  // why the file was not written, in words for the user
};

// Writes content to a new temporary file beside target and renames it over target only
// when every byte is written and the file is closed; on any failure the temporary file is
// removed and an earlier file at target is left as it was.
WriteOutcome ReplaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace report
