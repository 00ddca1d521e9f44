#pragma once
// Along/across access to an image: "along" is the direction the trail runs in, "across"
// the other one; both in FITS counting (1 .. alongSize, 1 .. acrossSize).

#include <cstddef>

#include "trail/trail.h"

namespace lumentrace::trail {

// Block size of the image overview: the trail search works on blocks of f x f pixels.
inline int OverviewFactor(int width, int height)
{
    const double pixels = static_cast<double>(width) * height;
    return pixels <= 1.5e6 ? 1 : pixels <= 6e6 ? 2 : 4;
}

struct TrailFrame {
    const float* pixels = nullptr;
    int alongSize = 0;
    int acrossSize = 0;
    size_t alongStride = 1;  // elements between neighbours along
    size_t acrossStride = 1; // elements between neighbours across

    TrailFrame(const Image& image, bool vertical)
        : pixels(image.pixels.data()), alongSize(vertical ? image.height : image.width),
          acrossSize(vertical ? image.width : image.height),
          alongStride(vertical ? static_cast<size_t>(image.width) : 1),
          acrossStride(vertical ? 1 : static_cast<size_t>(image.width))
    {
    }
    // Pixel at along a, across c, FITS counting; the caller keeps both inside.
    double At(int a, int c) const
    {
        return pixels[static_cast<size_t>(a - 1) * alongStride +
                      static_cast<size_t>(c - 1) * acrossStride];
    }
};

} // namespace lumentrace::trail
