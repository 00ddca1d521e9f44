#pragma once
// The window's event time computation and scatter estimate: they gather their inputs from
// the window, call the functions of values and show the results. The tests and the
// benchmark run them in either form of the estimate.

#include <string>
#include <string_view>

#include "rules/scatter_estimate.h"

namespace lumentrace {

class Form1;

// Readouts shown when the inputs allow no result (a zero divisor, a row outside the table).
inline constexpr std::string_view kNoTimeText = "no time";
inline constexpr std::string_view kNoDurationText = "Duration:  no time";
inline constexpr std::string_view kNoEstimateText = "no estimate";
// Event readouts while the exposure start and end texts are identical (nothing to time by).
inline constexpr std::string_view kEnterTimesText = "enter times";

// The uncertainty readouts of the two event times, as the scatter estimate shows them.
struct UncertaintyTexts {
    std::string disappearance;
    std::string reappearance;
};

// The event time computation, running the scatter estimate in the given form.
void ComputeTimesWith(Form1& form, ScatterForm scatterForm);
UncertaintyTexts EstimateScatterWith(Form1& form, ScatterForm scatterForm);

// "±" + the number in the last four characters of an uncertainty box + total seconds.
std::string UncertaintyText(const std::string& boxText, double totalSeconds);

} // namespace lumentrace
