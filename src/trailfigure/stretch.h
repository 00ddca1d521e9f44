#pragma once
// The automatic contrast stretch of a trail image, the picker's and the report picture's: black at the sky, white near the
// brightest trail, asinh between them so that faint and bright trails both show. Plain
// values, no Qt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lumentrace::trailfigure {

struct StretchLevels {
    double black = 0; // image units shown black: a little below the sky
    double white = 1; // image units shown white: the top of the bright pixels
    double sky = 0;   // median of the image, image units
    double noise = 1; // robust spread of the sky (scaled MAD), image units
};

// Levels from the image's pixels (row-major; NaN skipped), read from an even sample of
// at most sampleLimit of them, so that a 16-million-pixel image costs a few milliseconds.
StretchLevels MeasureLevels(std::span<const float> pixels, size_t sampleLimit = 1u << 20);

class ContrastStretch {
public:
    static constexpr int kSliderMax = 100;
    static constexpr int kSliderDefault = 50;

    ContrastStretch() { Rebuild(); }
    ContrastStretch(StretchLevels levels, int slider) : levels_(levels), slider_(slider)
    {
        Rebuild();
    }

    // 0 shows nearly linear from black to white (bright trails in detail), kSliderMax
    // lifts the faintest trails out of the sky.
    void SetSlider(int slider);
    void SetLevels(StretchLevels levels);
    int Slider() const { return slider_; }
    const StretchLevels& Levels() const { return levels_; }

    // Grey level 0..255 of an image value; NaN shows as black.
    uint8_t Grey(float value) const
    {
        if (!(value == value)) return 0;
        const double t = (value - levels_.black) * toTable_;
        if (t <= 0) return table_.front();
        if (t >= kTableSize - 1) return table_.back();
        return table_[static_cast<size_t>(t)];
    }

private:
    static constexpr int kTableSize = 4096;
    void Rebuild();

    StretchLevels levels_;
    int slider_ = kSliderDefault;
    double toTable_ = 1; // table entries per image unit
    std::array<uint8_t, kTableSize> table_{};
};

} // namespace lumentrace::trailfigure
