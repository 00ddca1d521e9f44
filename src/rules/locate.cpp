#include "rules/locate.h"

#include <optional>

#include "rules/numeric.h"

namespace lumentrace {

namespace {

// Rows first..last inside the series; false for a NaN bound as well.
bool InSeries(std::span<const float> work, double first, double last)
{
    return first >= 0 && last <= static_cast<double>(work.size()) - 1;
}

// Sum of five rows from first, accumulated in single precision.
float WindowSum(std::span<const float> work, long first)
{
    float sum = 0;
    for (long i = first; i < first + 5; ++i) sum += work[static_cast<size_t>(i)];
    return sum;
}

double At(std::span<const float> work, long row)
{
    return work[static_cast<size_t>(row)];
}

}  // namespace

EdgeLocation LocateEdge(std::span<const float> work, double point, CrossingRule rule)
{
    EdgeLocation out;
    const double c = Floor(point + 0.5);
    if (!InSeries(work, c - 8, c + 8)) return out;
    out.inTable = true;
    const auto row = static_cast<long>(c);
    out.leftLevel = WindowSum(work, row - 8) / 5.0;
    out.rightLevel = WindowSum(work, row + 4) / 5.0;
    const double h = (out.leftLevel + out.rightLevel) / 2;
    out.level = h;
    // The last crossing found wins, which is the one in the highest pair.
    const bool strict = rule == CrossingRule::Strict;
    for (long i = row - 4; i <= row + 5; ++i) {
        const double u = At(work, i);
        const double w = At(work, i + 1);
        const bool rising = strict ? (u < h && w > h) : (u < h && w >= h);
        const bool falling = strict ? (u > h && w < h) : (w < h && u >= h);
        if (rising) out.position = static_cast<double>(i) + (h - u) / (w - u);
        if (falling) out.position = static_cast<double>(i) + (u - h) / (u - w);
        out.found = out.found || rising || falling;
    }
    return out;
}

BumpLocation LocateBump(std::span<const float> work, float point)
{
    BumpLocation out;
    const double centreRow = Floor(point + 0.5);
    const double floorRow = Floor(point);
    if (!InSeries(work, centreRow - 10, centreRow + 10) || !InSeries(work, floorRow - 9, floorRow + 9))
        return out;
    const auto c = static_cast<long>(centreRow);
    float best = 0;
    long peak = -1;  // none above 0
    for (long i = c - 10; i <= c + 10; ++i) {
        if (work[static_cast<size_t>(i)] > best) {
            best = work[static_cast<size_t>(i)];
            peak = i;
        }
    }
    if (peak >= 0 && !InSeries(work, static_cast<double>(peak - 9), static_cast<double>(peak + 10)))
        return out;
    out.inTable = true;

    // The base windows are placed from point - 9 and point + 5 taken in single precision.
    out.leftBase = static_cast<float>(WindowSum(work, static_cast<long>(Floor(point - 9))) / 5.0);
    out.rightBase = static_cast<float>(WindowSum(work, static_cast<long>(Floor(point + 5))) / 5.0);
    if (peak < 0) return out;  // no bump to centre on
    const float level =
        static_cast<float>((static_cast<double>(out.leftBase) + out.rightBase + At(work, c)) / 3);
    out.level = level;

    // Crossing of the level in the pairs (first, first + 1) .. (last, last + 1); the last
    // one found wins.
    const auto flank = [&](long first, long last) {
        std::optional<double> found;
        for (long i = first; i <= last; ++i) {
            const double u = At(work, i);
            const double w = At(work, i + 1);
            if (u < level && w > level) found = static_cast<double>(i) + (level - u) / (w - u);
            if (u > level && w < level) found = static_cast<double>(i) + (u - level) / (u - w);
        }
        return found;
    };
    // A flank without a crossing would pull the centre halfway towards row 0.
    const std::optional<double> left = flank(peak - 9, peak - 1);
    const std::optional<double> right = flank(peak + 1, peak + 9);
    if (!left || !right) return out;
    out.found = true;
    out.centre = (*left + *right) / 2;
    return out;
}

}  // namespace lumentrace
