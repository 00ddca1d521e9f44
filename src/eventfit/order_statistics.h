#pragma once
// Order statistics the fit's stages share: the median and the interpolated quantile.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lumentrace::eventfit {

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) {
        const double below = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
        m = 0.5 * (m + below);
    }
    return m;
}

// q in 0..1 of values sorted ascending, interpolated between neighbours.
inline double Quantile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty()) return 0;
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(at));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    const double w = at - static_cast<double>(lo);
    return sorted[lo] * (1 - w) + sorted[hi] * w;
}

}  // namespace lumentrace::eventfit
