#pragma once
// A main window's logic on a recording surface and a fake platform, with a profile put
// straight into the table (loading from files is tested on its own).

#include <initializer_list>
#include <string>
#include <vector>

#include "mainwindow/form1.h"
#include "support/recording_surface.h"
#include "support/fake_platform.h"

namespace lumentrace::test {

struct Fixture {
    RecordingSurface surface;
    FakePlatform platform;
    Form1 form{surface, platform};

    Fixture() { form.Form1_Load(); }

    // Puts the values into Raw and Work as a load would, marks the profile as loaded
    // under the given name and leaves the full view's fields set. It does not draw.
    void SetProfile(const std::vector<float>& values, const std::string& name = "  test");
    // Fills rows [from, to] of Work (and Raw) with one value.
    void Fill(int from, int to, float value);
};

// Raw = Work = i on rows 0..last, so the bounds of a zoomed scale name the rows it scanned.
inline std::vector<float> RampProfile(int last)
{
    std::vector<float> v(static_cast<size_t>(last) + 1);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(i);
    return v;
}

// Places the four marks straight into the state (sample coordinates), as a placement
// would leave them, without running a locator.
inline void SetMarks(Form1& form, float start, float dis, float re, float end)
{
    form.StartX = start;
    form.DisX = dis;
    form.ReX = re;
    form.EndX = end;
}

// Types the worked exposure (or the given texts) into the start and end boxes.
inline void TypeExposure(Form1& form, const char* start = "03:00:00.00",
                         const char* end = "03:00:10.00")
{
    form.Text1.SetText(start);
    form.Text2.SetText(end);
}

// Declares the marks and texts now in place the basis of a complete event time computation
// that showed the event readouts now on screen, as SAVE DATA requires: for state set by hand.
void DeclareTimesComputed(Form1& form);

}  // namespace lumentrace::test
