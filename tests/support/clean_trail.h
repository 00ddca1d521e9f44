#pragma once
// The clean trail of the scatter estimate's tests, as values: the profile and the inputs
// the window hands the estimate for it.

#include <vector>

#include "rules/scatter_estimate.h"

namespace lumentrace::test {

// Background 10, trail 100 from row 100, occulted to 20 over rows 400..459, background
// again from row 1000, up to row 1200.
inline std::vector<float> CleanTrailProfile()
{
    std::vector<float> v(1201);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i < 100 ? 10 : i < 400 ? 100 : i < 460 ? 20 : i < 1000 ? 100 : 10;
    return v;
}

// Marks on the steps, 100 samples per second over the event, drops of depth 80 in the
// first pass, trail-edge marks.
inline ScatterInputs CleanTrailInputs()
{
    ScatterInputs in;
    in.marks = {100, 400, 460, 1000};
    in.disappearanceJD = 1721026.5 + 3.0 / 24;
    in.reappearanceJD = in.disappearanceJD + 0.6 / 86400;
    in.dropDepth = 80;
    in.markMode = 1;
    in.lastIndex = 1200;
    return in;
}

}  // namespace lumentrace::test
