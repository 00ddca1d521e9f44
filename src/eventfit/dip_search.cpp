#include "eventfit/dip_search.h"

#include <algorithm>
#include <cmath>

namespace lumentrace::eventfit {

namespace {

// A dip longer than this share of the trail leaves too little trail to compare with.
constexpr double kLongestDipShare = 0.8;
constexpr size_t kEveryLengthUpTo = 16;  // samples
constexpr double kLengthFactor = 1.08;

// Residuals of the least-squares line and their cumulative sums (size n + 1); returns
// the residuals' standard deviation.
double DetrendedSums(std::span<const double> y, std::vector<double>& sums)
{
    const size_t n = y.size();
    const double centre = 0.5 * static_cast<double>(n - 1);
    double sy = 0;
    double sxy = 0;
    double sxx = 0;
    for (size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k) - centre;
        sy += y[k];
        sxy += x * y[k];
        sxx += x * x;
    }
    const double mean = sy / static_cast<double>(n);
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    sums.resize(n + 1);
    sums[0] = 0;
    double squares = 0;
    for (size_t k = 0; k < n; ++k) {
        const double r = y[k] - mean - slope * (static_cast<double>(k) - centre);
        squares += r * r;
        sums[k + 1] = sums[k] + r;
    }
    return n > 2 ? std::sqrt(squares / static_cast<double>(n - 2)) : 0.0;
}

}  // namespace

DipGrid MakeDipGrid(size_t trailLength)
{
    DipGrid grid;
    const auto longest = static_cast<size_t>(kLongestDipShare * static_cast<double>(trailLength));
    size_t length = 1;
    while (length <= longest) {
        grid.lengths.push_back(length);
        grid.steps.push_back(std::max<size_t>(1, length / 8));
        if (length < kEveryLengthUpTo) {
            ++length;
        } else {
            length = std::max(length + 1,
                              static_cast<size_t>(std::ceil(static_cast<double>(length) * kLengthFactor)));
        }
    }
    return grid;
}

std::vector<double> SumVariances(std::span<const double> rho, size_t count)
{
    std::vector<double> v(count + 1, 0.0);
    double tail = 0;  // sum of rho_1 .. rho_(L-1)
    for (size_t length = 1; length <= count; ++length) {
        if (length >= 2 && length - 1 < rho.size()) tail += rho[length - 1];
        v[length] = v[length - 1] + 1.0 + 2.0 * tail;
    }
    return v;
}

Dip SearchDip(std::span<const double> trail, const DipGrid& grid,
              std::span<const double> sumVariance, std::vector<double>& sums)
{
    Dip best;
    const size_t n = trail.size();
    if (n < 4) return best;
    const double sigma = DetrendedSums(trail, sums);
    if (!(sigma > 0)) return best;
    const double nd = static_cast<double>(n);
    best.statistic = -1e300;
    for (size_t g = 0; g < grid.lengths.size(); ++g) {
        const size_t length = grid.lengths[g];
        if (length >= n) break;
        const size_t step = grid.steps[g];
        const double share = static_cast<double>(length) / nd;
        // The line took the mean out, which shrinks a window sum's variance by 1 - L/n.
        const double scale = -1.0 / (sigma * std::sqrt(sumVariance[length] * (1.0 - share)));
        double bestSum = 1e300;
        size_t bestFirst = 0;
        for (size_t first = 0; first + length <= n; first += step) {
            const double sum = sums[first + length] - sums[first];
            if (sum < bestSum) {
                bestSum = sum;
                bestFirst = first;
            }
        }
        const double statistic = bestSum * scale;
        if (statistic > best.statistic) {
            best.statistic = statistic;
            best.first = bestFirst;
            best.length = length;
        }
    }
    return best;
}

Dip RefineDip(std::span<const double> trail, std::span<const double> sumVariance, Dip coarse,
              size_t positionSlack, size_t lengthSlack, std::vector<double>& sums)
{
    const size_t n = trail.size();
    if (n < 4 || coarse.length == 0) return coarse;
    const double sigma = DetrendedSums(trail, sums);
    if (!(sigma > 0)) return coarse;
    const double longest = kLongestDipShare * static_cast<double>(n);
    Dip best = coarse;
    best.statistic = -1e300;
    const size_t lengthLow = coarse.length > lengthSlack ? coarse.length - lengthSlack : 1;
    const size_t firstLow = coarse.first > positionSlack ? coarse.first - positionSlack : 0;
    for (size_t length = lengthLow; length <= coarse.length + lengthSlack; ++length) {
        if (static_cast<double>(length) > longest || length >= n) break;
        const double share = static_cast<double>(length) / static_cast<double>(n);
        const double scale = -1.0 / (sigma * std::sqrt(sumVariance[length] * (1.0 - share)));
        for (size_t first = firstLow; first <= coarse.first + positionSlack && first + length <= n;
             ++first) {
            const double statistic = (sums[first + length] - sums[first]) * scale;
            if (statistic > best.statistic) {
                best.statistic = statistic;
                best.first = first;
                best.length = length;
            }
        }
    }
    return best;
}

TrailBox FindTrail(std::span<const double> y)
{
    TrailBox box;
    const size_t n = y.size();
    if (n < 3) return box;
    // On a long profile the box is found on block means first and then placed to the
    // sample, which keeps the search near n operations instead of n squared.
    const size_t block = std::max<size_t>(1, (n + 511) / 512);
    const size_t blocks = n / block;
    std::vector<double> sums(blocks + 1, 0.0);
    for (size_t b = 0; b < blocks; ++b) {
        double acc = 0;
        for (size_t k = b * block; k < (b + 1) * block; ++k) acc += y[k];
        sums[b + 1] = sums[b] + acc;
    }
    const double total = sums[blocks];
    const double nb = static_cast<double>(blocks);
    double bestScore = 0;
    size_t bestFirst = 0;
    size_t bestEnd = 0;
    for (size_t first = 0; first < blocks; ++first) {
        for (size_t end = first + 1; end <= blocks; ++end) {
            const double inside = static_cast<double>(end - first);
            const double outside = nb - inside;
            if (outside < 1) continue;
            const double in = sums[end] - sums[first];
            const double diff = in / inside - (total - in) / outside;
            if (diff <= 0) continue;
            const double score = diff * std::sqrt(inside * outside / nb);
            if (score > bestScore) {
                bestScore = score;
                bestFirst = first;
                bestEnd = end;
            }
        }
    }
    if (bestScore <= 0) return box;
    std::vector<double> full(n + 1, 0.0);
    for (size_t k = 0; k < n; ++k) full[k + 1] = full[k] + y[k];
    const double nd = static_cast<double>(n);
    auto score = [&](size_t first, size_t end) {
        const double inside = static_cast<double>(end - first);
        const double outside = nd - inside;
        if (inside < 1 || outside < 1) return 0.0;
        const double in = full[end] - full[first];
        const double diff = in / inside - (full[n] - in) / outside;
        return diff > 0 ? diff * std::sqrt(inside * outside / nd) : 0.0;
    };
    size_t first = bestFirst * block;
    size_t end = std::min(n, bestEnd * block);
    // Place each end to the sample, the other held, twice over.
    for (int pass = 0; pass < 2; ++pass) {
        const size_t lowFirst = first > 2 * block ? first - 2 * block : 0;
        size_t placed = first;
        double best = score(first, end);
        for (size_t f = lowFirst; f <= std::min(end - 1, first + 2 * block); ++f) {
            const double s = score(f, end);
            if (s > best) {
                best = s;
                placed = f;
            }
        }
        first = placed;
        size_t placedEnd = end;
        for (size_t e = std::max(first + 1, end > 2 * block ? end - 2 * block : 0);
             e <= std::min(n, end + 2 * block); ++e) {
            const double s = score(first, e);
            if (s > best) {
                best = s;
                placedEnd = e;
            }
        }
        end = placedEnd;
        box.contrast = best;
    }
    box.first = first;
    box.last = end - 1;
    box.found = box.contrast > 0;
    return box;
}

}  // namespace lumentrace::eventfit
