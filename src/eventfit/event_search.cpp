#include "eventfit/event_search.h"

#include <algorithm>
#include <cmath>

#include "numerics/statistics.h"

namespace lumentrace::eventfit {

Inside InsideOf(double start, double end, double blur, size_t n)
{
    const double reach = 3.0 * std::max(blur, kMinimumBlur) + 1.0;
    const double lo = std::ceil(start + reach);
    const double hi = std::floor(end - reach);
    Inside inside;
    if (hi < lo || lo < 0 || hi >= static_cast<double>(n)) return inside;
    inside.first = static_cast<size_t>(lo);
    inside.count = static_cast<size_t>(hi - lo) + 1;
    return inside;
}


// Starting values from the trail box and the white-noise dip search inside it.
Parameters StartingValues(std::span<const double> y, const TrailBox& box, double blur,
                          double& trendCentre)
{
    const size_t n = y.size();
    Parameters p{};
    p[kParStart] = static_cast<double>(box.first) - 0.5;
    p[kParEnd] = static_cast<double>(box.last) + 0.5;
    p[kParBlur] = blur;
    trendCentre = 0.5 * (p[kParStart] + p[kParEnd]);
    const double reach = 3.0 * blur + 1.0;
    std::vector<double> off;
    for (size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k);
        if (x < p[kParStart] - reach || x > p[kParEnd] + reach) off.push_back(y[k]);
    }
    p[kParOff] = off.empty() ? 0.0 : numerics::MedianOf(off, 0);
    Inside inside = InsideOf(p[kParStart], p[kParEnd], blur, n);
    if (inside.count < 4) {
        inside.first = box.first;
        inside.count = box.last - box.first + 1;
    }
    std::span<const double> trail = y.subspan(inside.first, inside.count);
    std::vector<double> white(inside.count + 1);
    for (size_t l = 0; l <= inside.count; ++l) white[l] = static_cast<double>(l);
    std::vector<double> scratch;
    const DipGrid grid = MakeDipGrid(inside.count);
    Dip dip = SearchDip(trail, grid, white, scratch);
    dip = RefineDip(trail, white, dip, std::max<size_t>(1, dip.length / 8),
                    std::max<size_t>(1, dip.length / 10), scratch);
    if (dip.length == 0) {
        dip.first = inside.count / 2;
        dip.length = 1;
    }
    // The star's line from the trail outside the dip, the drop from the dip's mean.
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, dipSum = 0;
    for (size_t i = 0; i < inside.count; ++i) {
        const double v = trail[i] - p[kParOff];
        if (i >= dip.first && i < dip.first + dip.length) {
            dipSum += v;
            continue;
        }
        const double x = static_cast<double>(inside.first + i) - trendCentre;
        sw += 1;
        sx += x;
        sy += v;
        sxx += x * x;
        sxy += x * v;
    }
    const double det = sw * sxx - sx * sx;
    if (sw >= 2 && det > 0) {
        p[kParStar] = (sxx * sy - sx * sxy) / det;
        p[kParTrend] = (sw * sxy - sx * sy) / det;
    } else {
        p[kParStar] = sw > 0 ? sy / sw : 1.0;
        p[kParTrend] = 0;
    }
    const double dipMid = static_cast<double>(inside.first + dip.first) + 0.5 * static_cast<double>(dip.length) - 0.5;
    const double starAtDip = p[kParStar] + p[kParTrend] * (dipMid - trendCentre);
    p[kParLoss] = starAtDip != 0 ? 1.0 - dipSum / static_cast<double>(dip.length) / starAtDip : 1.0;
    p[kParDisappearance] = static_cast<double>(inside.first + dip.first) - 0.5;
    p[kParReappearance] = p[kParDisappearance] + static_cast<double>(dip.length);
    return p;
}

Detection SearchInside(std::span<const double> y, const Parameters& p, double trendCentre, const ArModel& ar)
{
    const size_t n = y.size();
    Detection d;
    d.rho = Autocorrelations(ar, n + 1);
    d.inside = InsideOf(p[kParStart], p[kParEnd], p[kParBlur], n);
    d.sumVariance = SumVariances(d.rho, std::max<size_t>(d.inside.count, 1));
    d.grid = MakeDipGrid(d.inside.count);
    if (d.inside.count < kShortestSearch) return d;
    std::vector<double> sums;
    const std::span<const double> trail(y.data() + d.inside.first, d.inside.count);
    d.observed = SearchDip(trail, d.grid, d.sumVariance, sums);
    const double dFirst = static_cast<double>(d.inside.first + d.observed.first) - 0.5;
    const double dEnd = dFirst + static_cast<double>(d.observed.length);
    const bool overlaps = dFirst < p[kParReappearance] && dEnd > p[kParDisappearance];
    if (overlaps || d.observed.length == 0) return d;
    Parameters other = p;
    other[kParDisappearance] = dFirst;
    other[kParReappearance] = dEnd;
    const double mid = 0.5 * (dFirst + dEnd);
    double dipSum = 0;
    for (size_t i = d.observed.first; i < d.observed.first + d.observed.length; ++i) dipSum += trail[i];
    const double starThere = p[kParStar] + p[kParTrend] * (mid - trendCentre);
    other[kParLoss] = starThere != 0
                          ? 1.0 - (dipSum / static_cast<double>(d.observed.length) - p[kParOff]) / starThere
                          : 1.0;
    d.otherStart = other;
    return d;
}

}  // namespace lumentrace::eventfit
