#pragma once
// The level at which an image's pixels saturate, so that the extraction can leave such
// pixels out and say so.

#include "trail/trail.h"

namespace lumentrace::trail {

struct Saturation {
    bool known = false;
    double threshold = 0; // image units: pixels at or above it count as saturated
    std::string source;   // "SATURATE", "DATAMAX", "BITPIX" or "plateau"
};

// From SATURATE or DATAMAX when present, else from the largest value BITPIX can hold after
// BZERO/BSCALE when some pixel reaches it, else from a plateau of pixels at the image's
// maximum (a camera whose converter stops below the file's range).
Saturation SaturationOf(const Image& image);

} // namespace lumentrace::trail
