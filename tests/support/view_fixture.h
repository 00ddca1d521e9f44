#pragma once
// A fixture whose profile is in the state a load leaves: the full view set up and drawn.

#include <vector>

#include "support/fixture.h"

namespace lumentrace::test {

// Raw = Work = i on rows 0..last, so the bounds of a zoomed scale name the rows it scanned.
inline std::vector<float> RampProfile(int last)
{
    std::vector<float> v(static_cast<size_t>(last) + 1);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i);
    return v;
}

struct ViewFixture : Fixture {
    void Load(const std::vector<float>& values)
    {
        SetProfile(values);
        form.Widescreen();
        form.Dynamic(0);
        form.Profile();
    }
    long ClearsSince(long before) const { return surface.clears - before; }
};

}  // namespace lumentrace::test
