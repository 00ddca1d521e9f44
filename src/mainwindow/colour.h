#pragma once

#include <cstdint>

namespace lumentrace {

// A colour as the controls hold it: either fixed RGB or one of the desktop's system
// colours by index (0 scroll-bar colour, 1 desktop colour, 14 highlight text).
struct Colour {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    int systemIndex = -1;  // -1: the RGB value above

    static constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, -1}; }
    static constexpr Colour System(int index) { return {0, 0, 0, index}; }
    bool IsSystem() const { return systemIndex >= 0; }
    friend bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace lumentrace
