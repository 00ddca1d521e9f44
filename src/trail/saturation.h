#pragma once
// The level at which an image's pixels saturate, so that the extraction can leave such
// pixels out and say so.

#include <optional>
#include <string>
#include <vector>

#include "trail/trail.h"

namespace lumentrace::trail {

struct Saturation {
    bool known = false;
    double threshold = 0; // image units: pixels at or above it count as saturated
    std::string source;   // "SATURATE", "DATAMAX" or "BITPIX"
};

// From SATURATE or DATAMAX when present, else from the largest value an integer BITPIX holds
// after BZERO/BSCALE; not known for float pixels without such a card.
Saturation SaturationOf(const Image& image);

// Where no level is known: a plateau at the maximum of these values (the pixels on a trail,
// NaN skipped), as a camera whose converter stops below the file's range leaves it; many
// pixels at the maximum and few at the value just below. nullopt when there is none.
std::optional<double> PlateauOf(const std::vector<double>& values);

} // namespace lumentrace::trail
