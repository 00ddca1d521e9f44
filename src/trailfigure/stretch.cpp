/*
 * Measures the sky, its noise and the bright end of an image, and turns them into the table from
 * which grey levels are looked up. MeasureLevels supplies the levels; a change of levels or slider
 * goes through Rebuild, since the table and the scale into it depend on both.
 */
#include "trailfigure/stretch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/statistics.h"

namespace lumentrace::trailfigure {

StretchLevels MeasureLevels(std::span<const float> pixels, size_t sampleLimit)
{
    StretchLevels levels;
    const size_t step = std::max<size_t>(1, pixels.size() / std::max<size_t>(sampleLimit, 1));
    std::vector<float> sample;
    sample.reserve(pixels.size() / step + 1);
    for (size_t i = 0; i < pixels.size(); i += step)
        if (std::isfinite(pixels[i])) sample.push_back(pixels[i]);
    // With no finite pixel the default levels stand, black 0 and white 1.
    if (sample.empty()) return levels;

    levels.sky = numerics::RankValue(sample, 0.5);
    std::vector<float> deviations(sample.size());
    std::transform(sample.begin(), sample.end(), deviations.begin(),
                   [&](float v) { return static_cast<float>(std::fabs(v - levels.sky)); });
    levels.noise = numerics::kSigmaPerMad * numerics::RankValue(deviations, 0.5);
    // A trail covers a small part of a drift-scan image, so its core sits in the top
    // thousandth of the pixels.
    const double top = numerics::RankValue(sample, 0.9995);
    // The noise is zero when over half the sample equals the median. With the sky at 100 and the
    // top at 600 it becomes 5, so black is 90 and white 600.
    if (!(levels.noise > 0)) levels.noise = std::max((top - levels.sky) / 100, 1e-6);
    levels.black = levels.sky - 2 * levels.noise;
    levels.white = std::max(top, levels.sky + 10 * levels.noise);
    return levels;
}

void ContrastStretch::SetSlider(int slider)
{
    slider_ = std::clamp(slider, 0, kSliderMax);
    Rebuild();
}

void ContrastStretch::SetLevels(StretchLevels levels)
{
    levels_ = levels;
    Rebuild();
}

void ContrastStretch::Rebuild()
{
    // The constructor passes its slider unchecked, so the limit is applied here as well.
    slider_ = std::clamp(slider_, 0, kSliderMax);
    const double range = levels_.white - levels_.black;
    toTable_ = range > 0 && std::isfinite(range) ? (kTableSize - 1) / range : 0;
    // asinh(a·t)/asinh(a): a = 1 is almost linear, a = 10⁴ a strong logarithmic lift.
    const double a = std::pow(10.0, 4.0 * slider_ / kSliderMax);
    // Dividing by this makes the last entry 255. At slider 50, a is 100, and a tenth of the way up
    // the range shows as grey 144 instead of 26.
    const double norm = std::asinh(a);
    for (int i = 0; i < kTableSize; ++i) {
        const double t = static_cast<double>(i) / (kTableSize - 1);
        table_[static_cast<size_t>(i)] =
            static_cast<uint8_t>(std::lround(255 * std::asinh(a * t) / norm));
    }
}

} // namespace lumentrace::trailfigure
