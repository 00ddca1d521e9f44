// Saturation level of an image: from its header or the range of its integer pixels, else
// from a plateau at the maximum of the pixels on the trail.

#include "trail/saturation.h"

#include <cmath>
#include <limits>

#include "trail/numbers.h"

namespace lumentrace::trail {

namespace {

// Pixels exactly at the maximum that make a plateau rather than a chance tie.
constexpr size_t kPlateauPixels = 8;
// "Near" the header's level: within this fraction of it, for a level given in round figures.
constexpr double kNearLevel = 1e-3;

} // namespace

Saturation SaturationOf(const Image& image)
{
    Saturation s;
    for (const char* key : {"SATURATE", "DATAMAX"})
        if (const auto level = CardNumber(image.Card(key)); level && *level > 0) {
            s.known = true;
            s.threshold = *level - kNearLevel * *level;
            s.source = key;
            return s;
        }
    if (image.bitpix > 0) {
        const double bzero = CardNumber(image.Card("BZERO")).value_or(0.0);
        const double bscale = CardNumber(image.Card("BSCALE")).value_or(1.0);
        const double stored = image.bitpix == 8    ? 255.0
                              : image.bitpix == 16 ? 32767.0
                              : image.bitpix == 32 ? 2147483647.0
                                                   : 9.2233720368547758e18;
        if (bscale > 0) {
            const double level = bzero + bscale * stored;
            // The pixels are floats: the top code arrives rounded to 24 bits.
            const double tolerance = std::max(0.5 * bscale, 1e-6 * std::fabs(level));
            s.known = true;
            s.threshold = level - tolerance;
            s.source = "BITPIX";
        }
    }
    return s;
}

std::optional<double> PlateauOf(const std::vector<double>& values)
{
    double top = -std::numeric_limits<double>::infinity();
    for (const double v : values)
        if (v > top && std::isfinite(v)) top = v;
    double below = -std::numeric_limits<double>::infinity();
    size_t atTop = 0;
    for (const double v : values) {
        if (v == top) ++atTop;
        else if (v > below && v < top) below = v;
    }
    if (atTop < kPlateauPixels) return std::nullopt;
    size_t atBelow = 0;
    for (const double v : values)
        atBelow += v == below ? 1 : 0;
    // A picture without noise (or one stored coarsely) holds as many at the next value.
    if (atTop < 10 * atBelow) return std::nullopt;
    return top;
}

} // namespace lumentrace::trail
