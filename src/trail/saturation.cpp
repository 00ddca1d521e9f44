// Saturation level of an image: from its header, from the range of its integer pixels, or
// from a plateau at its maximum.

#include "trail/saturation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "trail/numbers.h"
#include "trail/parallel.h"

namespace lumentrace::trail {

namespace {

// Pixels exactly at the maximum that make a plateau rather than a chance tie.
constexpr int64_t kPlateauPixels = 8;
// "Near" the header's level: within this fraction of it, for a level given in round figures.
constexpr double kNearLevel = 1e-3;

std::optional<double> Number(const Image& image, const char* key)
{
    const std::string* v = image.Card(key);
    if (!v || v->empty()) return std::nullopt;
    const char* end = nullptr;
    const double x = ParseNumberC(v->c_str(), &end);
    while (end && *end == ' ')
        ++end;
    if (!end || *end != '\0' || !std::isfinite(x)) return std::nullopt;
    return x;
}

} // namespace

Saturation SaturationOf(const Image& image)
{
    Saturation s;
    for (const char* key : {"SATURATE", "DATAMAX"})
        if (const auto level = Number(image, key); level && *level > 0) {
            s.known = true;
            s.threshold = *level - kNearLevel * *level;
            s.source = key;
            return s;
        }

    // The two largest finite values and how many pixels hold each, in passes whose parts
    // merge exactly (maxima and counts), so that any number of threads gives the same.
    const size_t count = image.pixels.size();
    const double lowest = -std::numeric_limits<double>::infinity();
    auto largestBelow = [&](double ceiling) {
        std::vector<double> parts(parallel::Parts(count, 1 << 16), lowest);
        parallel::For(count, 1 << 16, [&](size_t part, size_t begin, size_t end) {
            double m = lowest;
            for (size_t i = begin; i < end; ++i) {
                const double v = image.pixels[i];
                if (v < ceiling && v > m) m = v; // false for NaN
            }
            parts[part] = m;
        });
        return *std::max_element(parts.begin(), parts.end());
    };
    auto holding = [&](double value) {
        std::vector<int64_t> parts(parallel::Parts(count, 1 << 16), 0);
        parallel::For(count, 1 << 16, [&](size_t part, size_t begin, size_t end) {
            int64_t n = 0;
            for (size_t i = begin; i < end; ++i)
                n += image.pixels[i] == value ? 1 : 0;
            parts[part] = n;
        });
        int64_t n = 0;
        for (const int64_t p : parts)
            n += p;
        return n;
    };
    struct {
        double value[2];
        int64_t count[2];
    } top{};
    top.value[0] = largestBelow(std::numeric_limits<double>::infinity());
    top.count[0] = top.value[0] > lowest ? holding(top.value[0]) : 0;
    if (top.count[0] == 0) return s;

    if (image.bitpix > 0) {
        const double bzero = Number(image, "BZERO").value_or(0.0);
        const double bscale = Number(image, "BSCALE").value_or(1.0);
        const double stored = image.bitpix == 8    ? 255.0
                              : image.bitpix == 16 ? 32767.0
                              : image.bitpix == 32 ? 2147483647.0
                                                   : 9.2233720368547758e18;
        if (bscale > 0) {
            const double level = bzero + bscale * stored;
            // float holds the pixels: the top code arrives rounded to 24 bits.
            const double tolerance = std::max(0.5 * bscale, 1e-6 * std::fabs(level));
            if (top.value[0] >= level - tolerance) {
                s.known = true;
                s.threshold = level - tolerance;
                s.source = "BITPIX";
                return s;
            }
        }
    }
    // A plateau: many pixels at the maximum and few just below it, where a picture without
    // noise (or one only stored coarsely) holds as many at the next value as at the top.
    if (top.count[0] >= kPlateauPixels) {
        top.value[1] = largestBelow(top.value[0]);
        top.count[1] = top.value[1] > lowest ? holding(top.value[1]) : 0;
    }
    if (top.count[0] >= kPlateauPixels && top.count[0] >= 10 * top.count[1]) {
        s.known = true;
        s.threshold = top.value[0];
        s.source = "plateau";
    }
    return s;
}

} // namespace lumentrace::trail
