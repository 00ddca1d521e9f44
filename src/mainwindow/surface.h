#pragma once
// The drawing operations of the plot. Positions are in user units set by SetScale: x is
// the view coordinate (sample index minus the pan value), y the intensity, growing
// upwards because the program always passes top > bottom.

#include <cstdint>

namespace lumentrace {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The only colours the program draws with.
inline constexpr Rgb kLightGrey{192, 192, 192};  // profile polyline, mark ring
inline constexpr Rgb kWhite{255, 255, 255};      // sample dots
inline constexpr Rgb kGreen{0, 255, 0};          // mark dot, locator level segments
inline constexpr Rgb kRed{255, 0, 0};            // reference-line dots
inline constexpr Rgb kMagenta{255, 0, 255};      // quiet-window bar

enum class PlotPointer { Arrow, VerticalResize };

class PlotSurface {
public:
    virtual ~PlotSurface() = default;
    // x = left on the left edge, x = right on the right edge, y = top on the top edge.
    // A zero extent on either axis is a valid scale: a surface maps it as one unit centred
    // on that value, never dividing by zero.
    virtual void SetScale(float left, float top, float right, float bottom) = 0;
    // Erases the drawing to the background; scale and pen width stay.
    virtual void Clear() = 0;
    // Width in pixels of every later line, dot and ring.
    virtual void SetPenWidth(int width) = 0;
    virtual void DrawLine(float x1, float y1, float x2, float y2, Rgb colour) = 0;
    // A filled dot whose diameter is the pen width.
    virtual void DrawPoint(float x, float y, Rgb colour) = 0;
    // A ring, radius in horizontal user units, circular in pixels.
    virtual void DrawCircle(float x, float y, float radius, Rgb colour) = 0;
    // Right minus left of the current scale.
    virtual float UserWidth() const = 0;
    virtual void SetPointer(PlotPointer pointer) = 0;
    virtual void TakeFocus() = 0;
};

}  // namespace lumentrace
