#include "numerics/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumentrace::numerics {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Sets of at most this many values (one side of a column's sky) are sorted outright, larger
// ones go through the selection below.
constexpr size_t kSmallSet = 8; // the sorting network below holds eight

// The k-th smallest of v[0, n) (0-based), values reordered so that none before k is larger
// and none after it smaller; no NaN. A quickselect whose partition has no branch on the
// data: on the hundred-odd noisy pixels of a sky ring every comparison of a branching
// selection is a coin toss, and the mispredictions cost more than the work.
double Select(double* v, size_t n, size_t k)
{
    size_t lo = 0, hi = n; // k lies in [lo, hi); all before lo <= all in it <= all after hi
    while (hi - lo > 8) {  // the last eight or fewer by insertion
        const double a = v[lo], b = v[lo + (hi - lo) / 2], c = v[hi - 1];
        const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        // Those below the pivot to the front: [lo, store) < pivot <= [store, hi).
        size_t store = lo;
        for (size_t i = lo; i < hi; ++i) {
            const double x = v[i];
            v[i] = v[store];
            v[store] = x;
            store += static_cast<size_t>(x < pivot);
        }
        if (k < store) {
            hi = store;
            continue;
        }
        if (store == lo) {
            // The pivot is the least value: its copies to the front, so that the range
            // shrinks even when most values are equal.
            for (size_t i = lo; i < hi; ++i) {
                const double x = v[i];
                v[i] = v[store];
                v[store] = x;
                store += static_cast<size_t>(x == pivot);
            }
            if (k < store) return pivot;
        }
        lo = store;
    }
    for (size_t i = lo + 1; i < hi; ++i) {
        const double x = v[i];
        size_t j = i;
        while (j > lo && v[j - 1] > x) {
            v[j] = v[j - 1];
            --j;
        }
        v[j] = x;
    }
    return v[k];
}

// Median of at most eight values without NaN, by a sorting network of nineteen
// compare-exchanges (Knuth, TAOCP 5.3.4) on the values padded with +infinity: min and max
// instead of the branches of a sort, which a column's noisy sky mispredicts half the time.
double SmallMedian(const double* v, size_t n)
{
    double s[8];
    for (size_t i = 0; i < 8; ++i)
        s[i] = i < n ? v[i] : std::numeric_limits<double>::infinity();
    auto exchange = [&s](int a, int b) {
        const double lo = std::min(s[a], s[b]), hi = std::max(s[a], s[b]);
        s[a] = lo;
        s[b] = hi;
    };
    exchange(0, 2), exchange(1, 3), exchange(4, 6), exchange(5, 7);
    exchange(0, 4), exchange(1, 5), exchange(2, 6), exchange(3, 7);
    exchange(0, 1), exchange(2, 3), exchange(4, 5), exchange(6, 7);
    exchange(2, 4), exchange(3, 5);
    exchange(1, 4), exchange(3, 6);
    exchange(1, 2), exchange(3, 4), exchange(5, 6);
    const size_t m = n / 2;
    return n % 2 ? s[m] : 0.5 * (s[m - 1] + s[m]);
}

} // namespace

double Median(std::vector<double>& v)
{
    if (v.empty()) return kNaN;
    if (v.size() <= kSmallSet) {
        bool anyNaN = false;
        for (double x : v)
            anyNaN |= x != x;
        if (!anyNaN) return SmallMedian(v.data(), v.size());
        for (size_t i = 1; i < v.size(); ++i) {
            const double x = v[i];
            size_t j = i;
            while (j > 0 && v[j - 1] > x) {
                v[j] = v[j - 1];
                --j;
            }
            v[j] = x;
        }
        const size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    }
    const size_t mid = v.size() / 2;
    bool anyNaN = false;
    for (double x : v)
        anyNaN |= x != x;
    double upper;
    if (anyNaN) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
        upper = v[mid];
    } else {
        upper = Select(v.data(), v.size(), mid);
    }
    if (v.size() % 2) return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<long>(mid));
    return 0.5 * (lower + upper);
}

double MadSigma(std::vector<double>& v, double centre)
{
    for (double& x : v)
        x = std::fabs(x - centre);
    return kSigmaPerMad * Median(v);
}

double SortedQuantile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty()) return 0;
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(at));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    const double w = at - static_cast<double>(lo);
    return sorted[lo] * (1 - w) + sorted[hi] * w;
}

} // namespace lumentrace::numerics
