#include "eventfit/false_alarm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "threads/runner.h"
#include "eventfit/random_stream.h"

namespace lumentrace::eventfit {

namespace {
// Below this many exceedances the count is too coarse and the tail model takes over.
constexpr size_t kCountedExceedances = 10;
constexpr size_t kMinimumSimulations = 2000;
constexpr double kZ95 = 1.959964;

// The generalized Pareto tail over the largest 5 % (at least 50), by the method of moments,
// fitted to half the squared statistic: the maximum of many Gaussian sums has a survival
// near exp(-t^2 / 2), exponential in t^2 / 2 (shape 0), which a tail in t itself can only
// follow with a heavier shape (against 200000 brute-force searches it put 1e-4 at 8e-4).
inline double Squared(double t) { return 0.5 * t * std::abs(t); }
inline double Unsquared(double u) { return u >= 0 ? std::sqrt(2.0 * u) : -std::sqrt(-2.0 * u); }

struct TailFit {
    bool usable = false;
    double threshold = 0;  // the statistic the excesses are counted from
    double shape = 0;
    double scale = 1;
    double share = 0;  // of all simulations above the threshold
};

size_t TailCount(size_t n) { return std::min(n - 1, std::max<size_t>(50, n / 20)); }

// top: the largest maxima in descending order, at least TailCount(n) + 1 of them.
TailFit FitTail(std::span<const double> top, size_t n)
{
    TailFit fit;
    const size_t tail = TailCount(n);
    fit.threshold = Squared(top[tail]);
    double mean = 0;
    for (size_t i = 0; i < tail; ++i) mean += Squared(top[i]) - fit.threshold;
    mean /= static_cast<double>(tail);
    double var = 0;
    for (size_t i = 0; i < tail; ++i)
        var += (Squared(top[i]) - fit.threshold - mean) * (Squared(top[i]) - fit.threshold - mean);
    var /= static_cast<double>(tail - 1);
    if (!(mean > 0) || !(var > 0)) return fit;
    // A lighter fitted tail than exponential is not trusted: on the safe side.
    fit.shape = std::clamp(0.5 * (1.0 - mean * mean / var), 0.0, 0.5);
    fit.scale = 0.5 * mean * (mean * mean / var + 1.0);
    fit.share = static_cast<double>(tail) / static_cast<double>(n);
    fit.usable = true;
    return fit;
}

double Survival(const TailFit& fit, double observed)
{
    const double excess = Squared(observed) - fit.threshold;
    if (fit.shape < 1e-6) return fit.share * std::exp(-excess / fit.scale);
    return fit.share * std::pow(1.0 + fit.shape * excess / fit.scale, -1.0 / fit.shape);
}

size_t Exceeding(std::span<const double> top, double observed)
{
    return static_cast<size_t>(std::upper_bound(top.begin(), top.end(), observed, std::greater<>()) - top.begin());
}

// As FalseAlarmProbability, from the top of the sorted maxima; `exceed` counted by the caller.
double FromTop(std::span<const double> top, size_t n, size_t exceed, double observed)
{
    const double nd = static_cast<double>(n);
    if (exceed >= kCountedExceedances) return (static_cast<double>(exceed) + 1.0) / (nd + 1.0);
    const TailFit fit = FitTail(top, n);
    if (!fit.usable) return exceed > 0 ? static_cast<double>(exceed) / nd : 0.5 / nd;
    return std::min(1.0, Survival(fit, observed));
}

std::vector<double> SortedDescending(std::span<const double> maxima)
{
    std::vector<double> sorted(maxima.begin(), maxima.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    return sorted;
}

int PoissonOne(RandomStream& random)
{
    const double limit = std::exp(-1.0);
    int k = 0;
    double product = random.Uniform();
    while (product > limit) {
        ++k;
        product *= random.Uniform();
    }
    return k;
}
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
    if (n < 2) return maxima[0] >= observed ? 1.0 : 0.5;
    const std::vector<double> sorted = SortedDescending(maxima);
    return FromTop(sorted, n, Exceeding(sorted, observed), observed);
}

ProbabilityRange FalseAlarmRange(std::span<const double> maxima, double observed, uint64_t seed,
                                 size_t bootstrapCount)
{
    const size_t n = maxima.size();
    ProbabilityRange range;
    if (n < 2) return range;
    const std::vector<double> sorted = SortedDescending(maxima);
    const size_t exceed = Exceeding(sorted, observed);
    const double nd = static_cast<double>(n);
    if (exceed >= kCountedExceedances) {
        // Wilson's interval of a binomial count.
        const double k = static_cast<double>(exceed);
        const double z2 = kZ95 * kZ95;
        const double centre = (k + 0.5 * z2) / (nd + z2);
        const double half = kZ95 / (nd + z2) * std::sqrt(k * (nd - k) / nd + 0.25 * z2);
        range.low = std::max(0.0, centre - half);
        range.high = std::min(1.0, centre + half);
        return range;
    }
    // The tail model's scatter: each bootstrap resample's top, drawn by Poisson counts of
    // the largest maxima (the multinomial resample, Poissonized), refitted.
    const size_t need = TailCount(n) + 1;
    std::vector<double> estimates;
    estimates.reserve(bootstrapCount);
    std::vector<double> top;
    for (size_t b = 0; b < bootstrapCount; ++b) {
        RandomStream random(seed, 0x900000000ull + b);
        top.clear();
        for (size_t i = 0; i < n && top.size() < need; ++i)
            for (int c = PoissonOne(random); c > 0 && top.size() < need; --c) top.push_back(sorted[i]);
        if (top.size() < need) continue;
        estimates.push_back(FromTop(top, n, Exceeding(top, observed), observed));
    }
    if (estimates.size() < 20) return range;
    std::sort(estimates.begin(), estimates.end());
    range.low = estimates[static_cast<size_t>(0.025 * static_cast<double>(estimates.size()))];
    range.high = estimates[static_cast<size_t>(0.975 * static_cast<double>(estimates.size() - 1))];
    const double p = FromTop(sorted, n, exceed, observed);
    range.low = std::min(range.low, p);
    range.high = std::max(range.high, p);
    return range;
}

double StatisticAtProbability(std::span<const double> maxima, double probability)
{
    const size_t n = maxima.size();
    if (n < 2) return 0;
    const std::vector<double> sorted = SortedDescending(maxima);
    const double nd = static_cast<double>(n);
    const double counted = probability * (nd + 1.0) - 1.0;  // exceedances at that probability
    if (counted >= static_cast<double>(kCountedExceedances))
        return sorted[std::min(n - 1, static_cast<size_t>(counted))];
    const TailFit fit = FitTail(sorted, n);
    if (!fit.usable) return sorted[0];
    const double ratio = std::min(1.0, probability / fit.share);
    const double excess = fit.shape < 1e-6 ? -fit.scale * std::log(ratio)
                                           : fit.scale / fit.shape * (std::pow(ratio, -fit.shape) - 1.0);
    return Unsquared(fit.threshold + excess);
}

FalseAlarm SimulateFalseAlarm(const FalseAlarmSetup& setup, const NoiseSearch& search, double observed)
{
    FalseAlarm out;
    const int threads = std::max(setup.threads, 1);
    const bool adaptive = setup.simulations <= 0;
    const int standard = adaptive ? DefaultFalseAlarmSimulations(setup.threshold) : setup.simulations;
    int wanted = adaptive && setup.firstBatch > 0 ? std::min(setup.firstBatch, standard) : standard;
    std::vector<std::vector<double>> noise(static_cast<size_t>(threads));
    for (;;) {
        const size_t done = out.maxima.size();
        const size_t total = static_cast<size_t>(wanted);
        out.maxima.resize(total);
        const bool ran = threads::RunIndexed(
            total - done, threads, setup.cancel,
            [&](size_t i, size_t worker) {
                const size_t index = done + i;
                RandomStream random(setup.seed, setup.stream + index);
                std::vector<double>& z = noise[worker];
                z.resize(setup.profileLength);
                DrawAr(setup.noise, random, z);
                out.maxima[index] = search(z, worker);
            },
            [&](double f) {
                if (setup.progress)
                    setup.progress(std::min(1.0, (static_cast<double>(done) + f * static_cast<double>(total - done)) /
                                                     static_cast<double>(setup.mostSimulations)));
            });
        if (!ran) return out;
        out.simulations = wanted;
        out.probability = FalseAlarmProbability(out.maxima, observed);
        out.range = FalseAlarmRange(out.maxima, observed, setup.seed);
        const bool straddles = out.range.low < setup.threshold && out.range.high >= setup.threshold;
        if (!adaptive) break;
        if (wanted < standard) {
            const bool clear = out.range.high < 0.1 * setup.threshold || out.range.low > 10.0 * setup.threshold;
            if (clear) break;
            wanted = standard;
            continue;
        }
        if (!straddles) break;
        if (wanted >= setup.mostSimulations) {
            out.marginal = true;
            break;
        }
        wanted = std::min(setup.mostSimulations, 2 * wanted);
    }
    out.ran = true;
    return out;
}

}  // namespace lumentrace::eventfit
