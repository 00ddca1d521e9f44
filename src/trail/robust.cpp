#include "trail/robust.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "threads/runner.h"

namespace lumentrace::trail::robust {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

namespace {

// The clipped mean and, in `error`, its standard error (the kept values' scatter over the
// root of their number; 0 for a single value or none kept).
double ClippedMeanWithError(std::vector<double>& v, double clip, double& error)
{
    error = 0;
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
    if (!n) return med;
    const double mean = sum / n;
    if (n > 1) {
        double squares = 0;
        for (double x : v)
            if (std::fabs(x - med) <= clip * sigma) squares += (x - mean) * (x - mean);
        error = std::sqrt(squares / (n - 1) / n);
    }
    return mean;
}

} // namespace

double ClippedMean(std::vector<double>& v, double clip)
{
    double error = 0;
    return ClippedMeanWithError(v, clip, error);
}

std::vector<double> JoinedClippedMeans(const std::vector<std::vector<std::vector<double>>>& parts,
                                       size_t bins, double clip, std::vector<double>* errors)
{
    std::vector<double> means(bins, kNaN);
    if (errors) errors->assign(bins, kNaN);
    threads::For(bins, 16, [&](size_t, size_t begin, size_t end) {
        std::vector<double> values;
        for (size_t b = begin; b < end; ++b) {
            values.clear();
            for (const auto& part : parts)
                values.insert(values.end(), part[b].begin(), part[b].end());
            double error = 0;
            if (!values.empty()) means[b] = ClippedMeanWithError(values, clip, error);
            if (errors && !values.empty()) (*errors)[b] = error;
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
        threads::For(at.size(), 128, [&](size_t, size_t begin, size_t end) {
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
    threads::For(values.size(), 512, [&](size_t, size_t begin, size_t end) {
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
