#include "eventfit/likelihood.h"

#include <algorithm>
#include <cmath>

#include "numerics/statistics.h"

namespace lumentrace::eventfit {

namespace {

// The share of noise-only profiles allowed a false rejection.
constexpr double kFalseRejection = 0.01;
// Samples either side of a row in the running median that an outlier is judged against.
constexpr size_t kMedianHalfWidth = 2;
// Differences either side of a row from which its local noise is measured.
constexpr size_t kScaleHalfWidth = 16;
// A row's distance from the median of five about it over the noise sigma, at most.
constexpr double kMedianSpread = 1.2;
// The reach of an edge for the model's pass: blur sigmas, and rows beyond them.
constexpr double kEdgeReachSigmas = 3.0;
constexpr double kEdgeReachRows = 1.5;
// The local noise from 32 differences scatters by a fifth: before the fit, only outliers
// this many times past the threshold are taken (the model's pass, with the fitted noise,
// takes the rest).
constexpr double kCoarseFactor = 2.0;
// The normal one-sided tail by its complementary error function, inverted by bisection.
double UpperNormalQuantile(double tail)
{
    double lo = 0;
    double hi = 40;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (0.5 * std::erfc(mid / std::sqrt(2.0)) > tail) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

bool IsInList(std::span<const size_t> sorted, size_t k)
{
    return std::binary_search(sorted.begin(), sorted.end(), k);
}

// Runs of one or two bright rows past `limit`, and single dark rows past it, whose
// neighbours stay within half of it: a misplaced edge leaves longer runs, which are the
// model's fault and not the data's.
std::vector<size_t> Flagged(std::span<const double> r, double limit)
{
    std::vector<size_t> rows;
    const size_t n = r.size();
    size_t k = 0;
    while (k < n) {
        const double sign = r[k] > limit ? 1.0 : r[k] < -limit ? -1.0 : 0.0;
        if (sign == 0.0) {
            ++k;
            continue;
        }
        size_t end = k + 1;
        while (end < n && sign * r[end] > limit) ++end;
        const size_t longest = sign > 0 ? 2 : 1;
        const bool quietBefore = k == 0 || sign * r[k - 1] < 0.5 * limit;
        const bool quietAfter = end == n || sign * r[end] < 0.5 * limit;
        if (end - k <= longest && quietBefore && quietAfter)
            for (size_t i = k; i < end; ++i) rows.push_back(i);
        k = end;
    }
    return rows;
}

}  // namespace

double DifferenceSigma(std::span<const double> y)
{
    std::vector<double> d;
    d.reserve(y.size());
    for (size_t k = 1; k < y.size(); ++k) d.push_back(std::abs(y[k] - y[k - 1]));
    return numerics::kSigmaPerMad * numerics::MedianOf(d, 0) / std::sqrt(2.0);
}

double OutlierThreshold(size_t n)
{
    return UpperNormalQuantile(kFalseRejection / static_cast<double>(std::max<size_t>(n, 1)));
}

std::vector<size_t> FindOutliersByMedian(std::span<const double> y)
{
    const size_t n = y.size();
    if (n < 2 * kScaleHalfWidth + 1) return {};
    // Each row against the median of the five about it (which follows a blurred step), in
    // units of the local noise from neighbour differences (the trail's and the sky's
    // noise differ; a step adds one large difference, which the median ignores). A row's
    // distance from the median of five is at most about 1.2 of the noise sigma's spread.
    std::vector<double> r(n);
    std::vector<double> window;
    for (size_t k = 0; k < n; ++k) {
        const size_t lo = k >= kMedianHalfWidth ? k - kMedianHalfWidth : 0;
        const size_t hi = std::min(n - 1, k + kMedianHalfWidth);
        window.assign(y.begin() + static_cast<std::ptrdiff_t>(lo), y.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
        r[k] = y[k] - numerics::MedianOf(window, 0);
    }
    std::vector<double> differences(n - 1);
    for (size_t k = 1; k < n; ++k) differences[k - 1] = std::abs(y[k] - y[k - 1]);
    std::vector<double> scaled(n);
    for (size_t k = 0; k < n; ++k) {
        const size_t lo = std::min(k >= kScaleHalfWidth ? k - kScaleHalfWidth : 0, n - 1 - 2 * kScaleHalfWidth);
        window.assign(differences.begin() + static_cast<std::ptrdiff_t>(lo),
                      differences.begin() + static_cast<std::ptrdiff_t>(lo + 2 * kScaleHalfWidth));
        const double sigma = numerics::kSigmaPerMad * numerics::MedianOf(window, 0) / std::sqrt(2.0);
        scaled[k] = sigma > 0 ? r[k] / (kMedianSpread * sigma) : 0.0;
    }
    return Flagged(scaled, kCoarseFactor * OutlierThreshold(n));
}

std::vector<size_t> FindOutliersByModel(std::span<const double> y, std::span<const double> mean,
                                        std::span<const double> light, const NoiseLevels& noise,
                                        const Parameters& p)
{
    std::vector<double> r(y.size());
    for (size_t k = 0; k < y.size(); ++k) r[k] = (y[k] - mean[k]) / SampleSigma(noise, light[k]);
    std::vector<size_t> rows = Flagged(r, OutlierThreshold(y.size()));
    const double reach = kEdgeReachSigmas * std::max(p[kParBlur], kMinimumBlur) + kEdgeReachRows;
    std::erase_if(rows, [&](size_t k) {
        for (size_t c = kParStart; c <= kParEnd; ++c)
            if (std::abs(static_cast<double>(k) - p[c]) < reach) return true;
        return false;
    });
    return rows;
}

NoiseLevels MeasureNoise(std::span<const double> y, const Parameters& p, double trendCentre,
                         std::span<const size_t> skip)
{
    const size_t n = y.size();
    std::vector<double> mean(n);
    std::vector<double> light(n);
    EvaluateModel(p, trendCentre, {0, n}, mean, {}, light);
    double sumBright = 0;
    double sumDim = 0;
    size_t countBright = 0;
    size_t countDim = 0;
    for (size_t k = 0; k < n; ++k) {
        if (IsInList(skip, k)) continue;
        const double r = y[k] - mean[k];
        if (light[k] > 0.9) {
            sumBright += r * r;
            ++countBright;
        } else if (light[k] < 0.1) {
            sumDim += r * r;
            ++countDim;
        }
    }
    NoiseLevels noise;
    const double all = (sumBright + sumDim) / static_cast<double>(std::max<size_t>(1, countBright + countDim));
    noise.bright = countBright >= 8 ? std::sqrt(sumBright / static_cast<double>(countBright)) : std::sqrt(all);
    noise.dim = countDim >= 8 ? std::sqrt(sumDim / static_cast<double>(countDim)) : noise.bright;
    // Relative to the star's level: a noiseless profile keeps finite weights.
    // Relative to the trail's own level: a profile in other units keeps its noise.
    const double floor = 1e-12 * std::abs(p[kParStar]);
    noise.bright = std::max(noise.bright, floor);
    noise.dim = std::max(noise.dim, floor);
    // The skipped rows were set to the model by the caller: a zero there is no noise sample,
    // but the correlation needs an unbroken series, so they stay in at zero.
    std::vector<double> z(n);
    for (size_t k = 0; k < n; ++k) z[k] = (y[k] - mean[k]) / SampleSigma(noise, light[k]);
    noise.ar = FitArModel(z);
    return noise;
}

}  // namespace lumentrace::eventfit
