#pragma once
// A fixture whose profile is in the state a load leaves: the full view set up and drawn.

#include <vector>

#include "support/fixture.h"

namespace lumentrace::test {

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
