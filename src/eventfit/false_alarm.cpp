#include "eventfit/false_alarm.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumentrace::eventfit {

namespace {
// Below this many exceedances the count is too coarse and the tail model takes over.
constexpr size_t kCountedExceedances = 10;
constexpr size_t kMinimumSimulations = 2000;
}  // namespace

int DefaultFalseAlarmSimulations(double threshold)
{
    const double wanted = threshold > 0 ? 2.0 / threshold : 0.0;
    return static_cast<int>(std::clamp(wanted, static_cast<double>(kMinimumSimulations), 20000.0));
}

double FalseAlarmProbability(std::span<const double> maxima, double observed)
{
    const size_t n = maxima.size();
    if (n == 0) return 1.0;
    size_t exceed = 0;
    for (double m : maxima)
        if (m >= observed) ++exceed;
    const double nd = static_cast<double>(n);
    if (exceed >= kCountedExceedances) return (static_cast<double>(exceed) + 1.0) / (nd + 1.0);
    // Generalized Pareto tail over the largest 5 % (at least 50) by the method of moments.
    std::vector<double> sorted(maxima.begin(), maxima.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    const size_t tail = std::min(n - 1, std::max<size_t>(50, n / 20));
    const double threshold = sorted[tail];
    double mean = 0;
    for (size_t i = 0; i < tail; ++i) mean += sorted[i] - threshold;
    mean /= static_cast<double>(tail);
    double var = 0;
    for (size_t i = 0; i < tail; ++i) var += (sorted[i] - threshold - mean) * (sorted[i] - threshold - mean);
    var /= static_cast<double>(tail - 1);
    if (!(mean > 0) || !(var > 0)) return exceed > 0 ? static_cast<double>(exceed) / nd : 0.5 / nd;
    // A maximum of Gaussian sums has a Gumbel-like tail (shape 0); a lighter fitted tail is
    // not trusted, which keeps the probability on the safe side.
    const double shape = std::clamp(0.5 * (1.0 - mean * mean / var), 0.0, 0.5);
    const double scale = 0.5 * mean * (mean * mean / var + 1.0);
    const double excess = observed - threshold;
    const double share = static_cast<double>(tail) / nd;
    double survival = 0;
    if (shape < 1e-6) {
        survival = std::exp(-excess / scale);
    } else {
        survival = std::pow(1.0 + shape * excess / scale, -1.0 / shape);
    }
    return std::min(1.0, share * survival);
}

}  // namespace lumentrace::eventfit
