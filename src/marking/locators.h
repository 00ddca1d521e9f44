#pragma once
// Which rows of the profile table a locator run would read, so that callers can refuse a
// position before anything is changed. Positions are in sample coordinates.

#include "core/state.h"

namespace lumentrace {

// True when the edge locators' rows c - 8 .. c + 8, c = Floor(point + 0.5), are table rows.
bool EdgeRowsInTable(double point);

// True when every row the bump locator reads around s (peak search, base windows, the
// flanks of the peak it would find) is a table row.
bool BumpRowsInTable(const AnalysisState& state, float s);

// Row of the highest Work value above 0 among c - 10 .. c + 10 (lowest row among equal
// maxima), or -1 when none is above 0. The caller has checked that these rows exist.
long BumpPeak(const AnalysisState& state, long c);

}  // namespace lumentrace
