// The gain from the header: EGAIN is the electrons per ADU; GAIN is that in some programs
// and the camera's gain setting (0..600 or so, in tenths of a decibel) in others.

#include <cstdio>

#include "trail/numbers.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

// No CCD or CMOS camera reads out more than this many electrons per ADU (a few at most
// with binning); a larger GAIN is a setting.
constexpr double kMaxElectronsPerAdu = 30.0;

const std::string* Find(const std::vector<HeaderCard>& header, const char* key)
{
    for (const HeaderCard& card : header)
        if (card.key == key) return &card.value;
    return nullptr;
}

} // namespace

HeaderGain HeaderGainOf(const std::vector<HeaderCard>& header)
{
    HeaderGain gain;
    if (auto e = CardNumber(Find(header, "EGAIN")); e && *e > 0) {
        gain.electronsPerAdu = *e;
        gain.key = "EGAIN";
        return gain;
    }
    if (auto g = CardNumber(Find(header, "GAIN"))) {
        if (*g > 0 && *g <= kMaxElectronsPerAdu) {
            gain.electronsPerAdu = *g;
            gain.key = "GAIN";
        } else {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The header's GAIN %g is a camera's gain setting, not electrons per ADU; "
                          "it was not used.",
                          *g);
            gain.note = text;
        }
    }
    return gain;
}

} // namespace lumentrace::trail
