#include "trail/robust.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/parallel.h"

namespace lumentrace::trail::robust {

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
    return 1.4826 * Median(v);
}

double ClippedMean(std::vector<double>& v, double clip)
{
    if (v.empty()) return kNaN;
    std::vector<double> work = v;
    const double med = Median(work);
    const double sigma = MadSigma(work, med);
    if (!(sigma > 0)) return med;
    double sum = 0;
    int n = 0;
    for (double x : v)
        if (std::fabs(x - med) <= clip * sigma) {
            sum += x;
            ++n;
        }
    return n ? sum / n : med;
}

std::vector<double> JoinedClippedMeans(const std::vector<std::vector<std::vector<double>>>& parts,
                                       size_t bins, double clip)
{
    std::vector<double> means(bins, kNaN);
    parallel::For(bins, 16, [&](size_t, size_t begin, size_t end) {
        std::vector<double> values;
        for (size_t b = begin; b < end; ++b) {
            values.clear();
            for (const auto& part : parts)
                values.insert(values.end(), part[b].begin(), part[b].end());
            if (!values.empty()) means[b] = ClippedMean(values, clip);
        }
    });
    return means;
}

std::vector<double> RunningMedian(const std::vector<double>& values, int half)
{
    const int n = static_cast<int>(values.size());
    std::vector<double> out(values.size(), kNaN);
    // Wide windows change slowly: the median every few samples, straight lines between.
    const int step = std::max(1, half / 2);
    if (step > 1) {
        std::vector<int> at;
        for (int i = 0; i < n; i += step)
            at.push_back(i);
        if (at.empty() || at.back() != n - 1) at.push_back(n - 1);
        std::vector<double> med(at.size(), kNaN);
        parallel::For(at.size(), 128, [&](size_t, size_t begin, size_t end) {
            std::vector<double> window;
            for (size_t k = begin; k < end; ++k) {
                window.clear();
                const int i = at[k];
                for (int j = std::max(0, i - half); j <= std::min(n - 1, i + half); ++j)
                    if (!std::isnan(values[static_cast<size_t>(j)]))
                        window.push_back(values[static_cast<size_t>(j)]);
                med[k] = Median(window);
            }
        });
        for (size_t k = 0; k + 1 < at.size(); ++k)
            for (int i = at[k]; i <= at[k + 1]; ++i) {
                const double t =
                    static_cast<double>(i - at[k]) / static_cast<double>(at[k + 1] - at[k]);
                const double a = med[k], b = med[k + 1];
                out[static_cast<size_t>(i)] = std::isnan(a)   ? b
                                              : std::isnan(b) ? a
                                                              : a + (b - a) * t;
            }
        if (at.size() == 1) out[0] = med[0];
        return out;
    }
    parallel::For(values.size(), 512, [&](size_t, size_t begin, size_t end) {
        std::vector<double> window;
        for (int i = static_cast<int>(begin); i < static_cast<int>(end); ++i) {
            window.clear();
            for (int j = std::max(0, i - half); j <= std::min(n - 1, i + half); ++j)
                if (!std::isnan(values[static_cast<size_t>(j)]))
                    window.push_back(values[static_cast<size_t>(j)]);
            out[static_cast<size_t>(i)] = Median(window);
        }
    });
    return out;
}

std::vector<double> RunningMean(const std::vector<double>& values, int half)
{
    const int n = static_cast<int>(values.size());
    std::vector<double> sum(values.size() + 1, 0.0);
    std::vector<int> count(values.size() + 1, 0);
    for (int i = 0; i < n; ++i) {
        const double v = values[static_cast<size_t>(i)];
        const bool ok = !std::isnan(v);
        sum[static_cast<size_t>(i) + 1] = sum[static_cast<size_t>(i)] + (ok ? v : 0.0);
        count[static_cast<size_t>(i) + 1] = count[static_cast<size_t>(i)] + (ok ? 1 : 0);
    }
    std::vector<double> out(values.size(), kNaN);
    for (int i = 0; i < n; ++i) {
        const size_t lo = static_cast<size_t>(std::max(0, i - half));
        const size_t hi = static_cast<size_t>(std::min(n - 1, i + half)) + 1;
        const int c = count[hi] - count[lo];
        if (c) out[static_cast<size_t>(i)] = (sum[hi] - sum[lo]) / c;
    }
    return out;
}

} // namespace lumentrace::trail::robust
