// Extraction stages of the sky and the cross profile: the sky bands smoothed along the
// trail and laid under the aperture, and the profile stacked over the trail's columns.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "threads/runner.h"
#include "trail/robust.h"

namespace lumentrace::trail::stages {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSkyHalfWindow = 25;   // columns each side for smoothing the sky along the trail
constexpr int kShapeHalfWindow = 12; // columns each side for the flux that shapes the profile

// Fills NaN bins of a profile from their neighbours: linearly between two, the nearest
// beyond the last; all zero when no bin has a value.
void FillProfileGaps(std::vector<double>& fraction)
{
    const long bins = static_cast<long>(fraction.size());
    auto at = [&](long b) -> double& { return fraction[static_cast<size_t>(b)]; };
    long last = -1;
    for (long b = 0; b < bins; ++b) {
        if (std::isnan(at(b))) continue;
        if (last < 0)
            for (long k = 0; k < b; ++k)
                at(k) = at(b);
        else
            for (long k = last + 1; k < b; ++k)
                at(k) = at(last) + (at(b) - at(last)) * static_cast<double>(k - last) /
                                       static_cast<double>(b - last);
        last = b;
    }
    if (last < 0) {
        fraction.assign(fraction.size(), 0.0);
        return;
    }
    for (long k = last + 1; k < bins; ++k)
        at(k) = at(last);
}

} // namespace

SkyModel ModelSky(const SkyBands& bands, const ApertureGeometry& g, double floorVariance,
                  Columns& cols)
{
    const size_t n = cols.Size();
    // A side with no pixels borrows the other side's level.
    std::vector<double> skyLeft = bands.left, skyRight = bands.right;
    for (size_t k = 0; k < n; ++k) {
        if (std::isnan(skyLeft[k])) skyLeft[k] = skyRight[k];
        if (std::isnan(skyRight[k])) skyRight[k] = skyLeft[k];
    }
    const std::vector<double> smoothLeft =
        robust::RunningMean(robust::RunningMedian(skyLeft, kSkyHalfWindow), kSkyHalfWindow);
    const std::vector<double> smoothRight =
        robust::RunningMean(robust::RunningMedian(skyRight, kSkyHalfWindow), kSkyHalfWindow);
    const std::vector<double> squareSums = robust::RunningMean(bands.squares, kSkyHalfWindow);
    const std::vector<double> dofSums = robust::RunningMean(bands.dof, kSkyHalfWindow);
    SkyModel sky;
    sky.variance.assign(n, kNaN);
    sky.perColumn.assign(n, kNaN);
    const double bandCentre = 0.5 * (g.skyInner + g.skyOuter);
    cols.sky.resize(cols.value.size());
    cols.rejected.assign(cols.value.size(), 0);
    threads::For(n, 512, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const double l = smoothLeft[k], r = smoothRight[k];
            sky.variance[k] = dofSums[k] > 0 ? squareSums[k] / dofSums[k] : kNaN;
            const ColumnPixels& cp = cols.index[k];
            for (int i = cp.first; i < cp.first + cp.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                cols.sky[ii] = std::isnan(l)
                                   ? kNaN
                                   : 0.5 * (l + r) + (r - l) * cols.offset[ii] / (2 * bandCentre);
                if (std::isnan(cols.sky[ii])) cols.value[ii] = kNaN;
            }
            sky.perColumn[k] = 0.5 * (l + r);
        }
    });
    std::vector<double> variances;
    for (size_t k = 0; k < n; ++k)
        if (!std::isnan(sky.variance[k])) variances.push_back(sky.variance[k]);
    sky.typicalVariance = variances.empty() ? kNaN : robust::Median(variances);
    // A column's variance never falls to nothing beside the others' (a band of identical
    // pixels), relative to the image's own noise whatever its units; only a picture with no
    // noise at all takes a fixed weight.
    const double least = sky.typicalVariance > 0 ? 1e-12 * sky.typicalVariance : 1e-12;
    for (double& v : sky.variance) {
        if (std::isnan(v)) v = sky.typicalVariance;
        v = std::max({std::isnan(v) ? 0.0 : v, floorVariance, least});
    }
    return sky;
}

std::vector<char> ShapingColumns(const Columns& cols, const std::vector<double>& flux,
                                 const std::vector<int>& blanks, std::vector<double>& smooth)
{
    // Both come from the flux smoothed along the trail: chosen by their own noisy flux, the
    // columns would be those whose noise went up, and divided by it, the profile would take
    // a pedestal from the very pixels that made that flux; either puts weight into the wings
    // and the flux of a sky-dominated trail comes out high.
    const size_t n = cols.Size();
    smooth = robust::RunningMedian(flux, kShapeHalfWindow);
    // The trail's level: the highest of the smoothed flux, which a cosmic ray does not
    // reach and a trail short beside the image's length still does.
    double top = 0;
    for (const double v : smooth)
        if (v > top) top = v;
    // Columns without blank pixels, unless too few have none (a saturated trail): then
    // those with half their pixels or more, the profile's gaps filled from its neighbours.
    std::vector<char> use(n, 0);
    size_t bright = 0, whole = 0;
    for (size_t k = 0; k < n; ++k) {
        const bool on = top > 0 && smooth[k] > 0.5 * top;
        bright += on ? 1 : 0;
        whole += on && blanks[k] == 0 ? 1 : 0;
    }
    const bool wholeOnly = whole >= std::max<size_t>(20, bright / 5);
    for (size_t k = 0; k < n; ++k)
        use[k] = top > 0 && smooth[k] > 0.5 * top &&
                 (wholeOnly ? blanks[k] == 0 : 2 * blanks[k] <= cols.index[k].count);
    return use;
}

StackedProfile StackProfile(const Columns& cols, const std::vector<double>& flux,
                            const std::vector<char>& useColumn, double halfWidth)
{
    StackedProfile p;
    p.halfRange = halfWidth + 1.0;
    const size_t bins = static_cast<size_t>(std::lround(2 * p.halfRange / kProfileStep)) + 1;
    // Clipped means of value / column flux per offset, so that a cosmic ray or a star in
    // the aperture cannot bend the profile.
    // Some thousand columns shape the profile as well as all of them.
    int used = 0;
    for (char u : useColumn)
        used += u ? 1 : 0;
    const int stride = std::max(1, used / 1500);
    std::vector<size_t> chosen;
    int seen = 0;
    for (int a = cols.lo; a <= cols.hi; ++a) {
        const size_t k = cols.Of(a);
        if (!useColumn[k] || !(flux[k] > 0)) continue;
        if (seen++ % stride) continue;
        chosen.push_back(k);
    }
    // Each part gathers the ratios of its columns; per offset, the parts' lists joined in
    // order are the list of one pass over all columns.
    const size_t parts = threads::Parts(chosen.size(), 256);
    std::vector<std::vector<std::vector<double>>> partRatios(parts);
    threads::For(chosen.size(), 256, [&](size_t part, size_t begin, size_t end) {
        std::vector<std::vector<double>>& ratios = partRatios[part];
        ratios.resize(bins);
        for (size_t m = begin; m < end; ++m) {
            const size_t k = chosen[m];
            const ColumnPixels& c = cols.index[k];
            for (int i = c.first; i < c.first + c.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                if (std::isnan(cols.value[ii]) || cols.rejected[ii]) continue;
                const long b = std::lround((cols.offset[ii] + p.halfRange) / kProfileStep);
                if (b < 0 || b >= static_cast<long>(bins)) continue;
                ratios[static_cast<size_t>(b)].push_back((cols.value[ii] - cols.sky[ii]) / flux[k]);
            }
        }
    });
    p.fraction = robust::JoinedClippedMeans(partRatios, bins, 3.0);
    // Offsets no pixel centre fell on are interpolated from their neighbours. No clip at
    // zero: in the wings, where the truth is 0, the noise would then leave a positive mean,
    // which draws weight off the core and raises a faint trail's flux.
    FillProfileGaps(p.fraction);
    return p;
}

} // namespace lumentrace::trail::stages
