#pragma once
// The timing scatter estimate as a function of values: synthetic drops injected along the
// trail on a copy of the working series, located again by the edge locator, and the mean
// absolute timing error in the quietest window outside the event, for two drop depths.
// In two forms that give bit-identical results: the straightforward one kept as the
// reference, and the fast one the program uses.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rules/table.h"
#include "rules/event_time_rule.h"

namespace lumentrace {

enum class ScatterForm {
    Fast,    // restores only the rows an injection changed; window sums side by side
    Literal, // restores the whole series after each injection; one window sum at a time
};

// The quiet window, sample indices.
struct QuietWindow {
    int16_t length = 0;
    int16_t start = 0;
    int16_t end = 0;
};

struct ScatterInputs {
    MarkPositions marks;         // samples
    double disappearanceJD = 0;  // days
    double reappearanceJD = 0;
    float dropDepth = 0;         // depth of the first pass's drops, intensity units
    int16_t markMode = 1;        // 1: the outer marks are trail edges, 2: star bumps
    int16_t windowShift = 0;     // samples added to the quiet window's start
    int16_t lastIndex = 0;       // last row of the profile
    QuietWindow previous;        // the window as the last estimate left it
};

struct ScatterResult {
    bool estimated = false;   // false: the inputs allow no estimate
    double totalSeconds = 0;  // the two passes' mean absolute deviations added, seconds
    // The window of the last pass. When refused, what got placed before the refusal, with
    // the length of `previous` unless the three agree.
    QuietWindow window;
    std::optional<float> halfLevel;  // level of the last injected edge, when one was located
    // Rows lastIndex + 1 .. as the injections left them: past the profile nothing is put
    // back, so the rows there keep the injected drops.
    std::vector<float> rowsPastProfile;
};

// work: the working series of the whole table, row 0 first; only read. residual: the timing
// error per injection position in seconds, the estimate's own series between runs; this
// run's positions are overwritten, the others keep what they held and count when the
// shifted window reaches them.
ScatterResult EstimateTimingScatter(std::span<const float, kTableRows> work,
                                    std::span<float, kTableRows> residual,
                                    const ScatterInputs& inputs, ScatterForm form);

// Start of the window of windowLen residuals with the smallest sum of magnitudes among the
// starts first..last, leaving out those with skipAbove < start < skipBelow; the leftmost
// wins among equal sums. None when no sum came below 1000000 s or every start was left out.
// The caller keeps first..last + windowLen - 1 inside the series.
std::optional<int> QuietestWindow(std::span<const float, kTableRows> residual, int first,
                                  int last, int windowLen, float skipAbove, float skipBelow,
                                  ScatterForm form);

}  // namespace lumentrace
