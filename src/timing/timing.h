#pragma once
// Event times and the timing scatter estimate, in the two forms of the estimate: the
// straightforward one kept as the reference, and the fast one the program uses. Both
// give bit-identical results.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/form1.h"

namespace lumentrace {

enum class ScatterForm {
    Fast,    // restores only the rows an injection changed; window sums side by side
    Literal, // restores the whole series after each injection; one window sum at a time
};

// Readouts shown when the inputs allow no result (a zero divisor, a row outside the table).
inline constexpr std::string_view kNoTimeText = "no time";
inline constexpr std::string_view kNoDurationText = "Duration:  no time";
inline constexpr std::string_view kNoEstimateText = "no estimate";
// Event readouts while the exposure start and end texts are identical (nothing to time by).
inline constexpr std::string_view kEnterTimesText = "enter times";

// The event time computation, running the scatter estimate in the given form.
void ComputeTimesWith(Form1& form, ScatterForm scatterForm);
void EstimateScatterWith(Form1& form, ScatterForm scatterForm);

// Start of the window of windowLen residuals with the smallest sum of magnitudes among the
// starts first..last, leaving out those with skipAbove < start < skipBelow; the leftmost
// wins among equal sums. None when no sum came below 1000000 s or every start was left out.
// The caller keeps first..last + windowLen - 1 inside the series.
std::optional<int> QuietestWindow(const std::array<float, kTableRows>& residual, int first,
                                  int last, int windowLen, float skipAbove, float skipBelow,
                                  ScatterForm form);

// "±" + the number in the last four characters of an uncertainty box + total seconds.
std::string UncertaintyText(const std::string& boxText, double totalSeconds);

} // namespace lumentrace
