#include "eventfit/intervals.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "numerics/statistics.h"
#include "threads/runner.h"
#include "eventfit/random_stream.h"

namespace lumentrace::eventfit {

namespace {

// Blurs, evenly spaced about the fitted one, at which the blur's profile likelihood is
// measured.
constexpr size_t kBlurGrid = 24;
// Samples beside each edge that the interval refits see: enough for the local levels.
constexpr double kIntervalWindow = 40.0;
// Each interval draw scans its edges more coarsely than the fit, so that the intervals
// see the same jumps between the likelihood's nearby maxima that the estimate can make.
constexpr double kDrawScanHalfWidth = 4.0;  // samples
constexpr double kDrawScanStep = 0.5;       // samples
// The bootstrap about the estimate sees a sampling distribution with slightly lighter
// tails than the one about the truth. Its shifts are widened by this factor, which brings
// them to their level: over fit_figures' 12 cases (100 profiles each, every edge) the
// intervals held 0.66 / 0.92 / 0.990 unwidened and 0.69 / 0.94 / 0.993 widened at 68.3 /
// 95 / 99.7 %, before the blur's bias correction below, which left the clear cases as
// they were. Calibrating the level by an inner bootstrap would replace it, at tens of
// times the draws.
constexpr double kIntervalWidening = 1.08;
// Two-sided normal quantiles of the three levels.
constexpr double kZ68 = 1.0;
constexpr double kZ95 = 1.959964;
constexpr double kZ99 = 2.575829;
constexpr double kZ997 = 3.0;

// The stretches around the four edges that the interval refits see.
std::vector<ModelSpan> EdgeWindows(const Parameters& p, size_t n)
{
    const double half = std::ceil(EdgeReach(p[kParBlur])) + kIntervalWindow;
    std::vector<std::pair<double, double>> ranges;
    for (size_t c = kParStart; c <= kParEnd; ++c)
        ranges.emplace_back(std::max(0.0, std::floor(p[c] - half)),
                            std::min(static_cast<double>(n - 1), std::ceil(p[c] + half)));
    std::sort(ranges.begin(), ranges.end());
    std::vector<ModelSpan> spans;
    double lo = ranges[0].first;
    double hi = ranges[0].second;
    for (size_t i = 1; i <= ranges.size(); ++i) {
        if (i < ranges.size() && ranges[i].first <= hi + 1) {
            hi = std::max(hi, ranges[i].second);
            continue;
        }
        spans.push_back({static_cast<size_t>(lo), static_cast<size_t>(hi - lo) + 1});
        if (i < ranges.size()) {
            lo = ranges[i].first;
            hi = ranges[i].second;
        }
    }
    return spans;
}



// The blurs a profile allows: where its profile likelihood (every other parameter refitted
// at each blur on a grid of six curvature sigmas either side) keeps all but 0.1 % of its
// mass, widened by half on either side of the fit.
struct BlurRange {
    bool measured = false;  // false when cancelled
    double low = 0;
    double high = 0;
};
BlurRange BlurRangeOf(const RefineSetup& setup, const Parameters& p, const RefineResult& fit, int threads,
                      const std::atomic<bool>* cancel)
{
    const double blur = p[kParBlur];
    const double curvature = std::sqrt(std::max(0.0, fit.covariance[kParBlur * kParameterCount + kParBlur]));
    const double widest = 2.0 * blur + 1.5;
    double lo = 0;
    double hi = widest;
    if (curvature > 0 && std::isfinite(curvature)) {
        lo = std::max(0.0, blur - 6.0 * curvature);
        hi = std::min(widest, blur + 6.0 * curvature);
    }
    const double step = (hi - lo) / static_cast<double>(kBlurGrid);
    std::vector<double> chi(kBlurGrid);
    std::vector<RefineScratch> scratch(static_cast<size_t>(threads));
    RefineSetup held = setup;
    held.fixBlur = true;
    BlurRange range;
    range.measured = threads::RunIndexed(
        kBlurGrid, threads, cancel,
        [&](size_t j, size_t worker) {
            Parameters start = p;
            start[kParBlur] = std::max(kMinimumBlur, lo + (static_cast<double>(j) + 0.5) * step);
            chi[j] = Refine(held, start, scratch[worker]).chiSquare;
        },
        {});
    if (!range.measured) return range;
    const double least = std::min(fit.chiSquare, *std::min_element(chi.begin(), chi.end()));
    std::vector<double> mass(kBlurGrid);
    double total = 0;
    for (size_t j = 0; j < kBlurGrid; ++j) total += mass[j] = std::exp(-0.5 * (chi[j] - least));
    double below = 0;
    size_t first = 0;
    while (first + 1 < kBlurGrid && below + mass[first] < 5e-4 * total) below += mass[first++];
    double above = 0;
    size_t last = kBlurGrid - 1;
    while (last > first && above + mass[last] < 5e-4 * total) above += mass[last--];
    const double allowedLow = std::min(blur, lo + static_cast<double>(first) * step);
    const double allowedHigh = std::max(blur, lo + static_cast<double>(last + 1) * step);
    range.low = std::max(0.0, blur - 1.5 * (blur - allowedLow));
    range.high = blur + 1.5 * (allowedHigh - blur);
    return range;
}

std::vector<size_t> AllDraws(size_t count)
{
    std::vector<size_t> all(count);
    std::iota(all.begin(), all.end(), size_t{0});
    return all;
}

// The draws resampled by how near each one's fitted blur comes to the profile's (a
// Gaussian kernel, the narrowest of a few widths, in units of the fitted blurs' own scatter
// about their true ones, that keeps an effective third of the draws), systematically, so
// that the weighted draws become as many plain ones.
std::vector<size_t> DrawsNearBlur(const std::vector<double>& generating, const std::vector<double>& fitted,
                                  double blur)
{
    const size_t n = fitted.size();
    std::vector<double> scatter(n);
    for (size_t i = 0; i < n; ++i) scatter[i] = std::abs(fitted[i] - generating[i]);
    const double spread = std::max(numerics::kSigmaPerMad * numerics::MedianOf(scatter, 0), 1e-6 * (1.0 + blur));
    std::vector<double> weight(n);
    for (double width : {0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0, 4.0}) {
        const double h = width * spread;
        double sum = 0;
        double squares = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = (fitted[i] - blur) / h;
            weight[i] = std::exp(-0.5 * t * t);
            sum += weight[i];
            squares += weight[i] * weight[i];
        }
        if (sum > 0 && sum * sum >= static_cast<double>(n) / 3.0 * squares) break;
    }
    double total = std::accumulate(weight.begin(), weight.end(), 0.0);
    if (!(total > 0)) return AllDraws(n);
    std::vector<size_t> kept;
    kept.reserve(n);
    double cumulative = 0;
    size_t i = 0;
    for (size_t k = 0; k < n; ++k) {
        const double target = (static_cast<double>(k) + 0.5) / static_cast<double>(n) * total;
        while (i + 1 < n && cumulative + weight[i] < target) cumulative += weight[i++];
        kept.push_back(i);
    }
    return kept;
}

}  // namespace

Estimate FromCurvature(double value, double sigma)
{
    Estimate e;
    e.value = value;
    e.sigma = sigma;
    e.interval68 = {value - kZ68 * sigma, value + kZ68 * sigma};
    e.interval95 = {value - kZ95 * sigma, value + kZ95 * sigma};
    e.interval997 = {value - kZ997 * sigma, value + kZ997 * sigma};
    return e;
}

Estimate EstimateFromDraws(double value, std::vector<double> draws)
{
    if (draws.size() < 20) return FromCurvature(value, 0);
    std::sort(draws.begin(), draws.end());
    Estimate e;
    e.value = value;
    const double q16 = numerics::SortedQuantile(draws, 0.5 - 0.6827 / 2);
    const double q84 = numerics::SortedQuantile(draws, 0.5 + 0.6827 / 2);
    const double q025 = numerics::SortedQuantile(draws, 0.025);
    const double q975 = numerics::SortedQuantile(draws, 0.975);
    e.sigma = 0.5 * (q84 - q16);
    e.interval68 = {q16, q84};
    e.interval95 = {q025, q975};
    // A few hundred draws cannot place the 0.135 % tails: each side is the wider of the
    // 99 % and the 95 % tail stretched by the normal ratio to 99.7 %, which keeps a
    // heavy tail seen at either level.
    const double q005 = numerics::SortedQuantile(draws, 0.005);
    const double q995 = numerics::SortedQuantile(draws, 0.995);
    const double wide99 = kZ997 / kZ99;
    const double wide95 = kZ997 / kZ95;
    e.interval997 = {value - std::max(wide99 * (value - q005), wide95 * (value - q025)),
                     value + std::max(wide99 * (q995 - value), wide95 * (q975 - value))};
    // Never narrower than the 95 % interval, even for a draw distribution off centre.
    e.interval997.low = std::min(e.interval997.low, q025);
    e.interval997.high = std::max(e.interval997.high, q975);
    return e;
}


EdgeIntervals BootstrapEdges(const RefineSetup& setup, const Parameters& p, const RefineResult& fit,
                             const BootstrapOptions& options)
{
    // Where blur and duration trade off (events under about two blur widths) the draws'
    // spread follows the estimate's skew; reflected about the estimate, or studentized by
    // each draw's curvature, they covered 50-80 % there: so the percentile bootstrap.
    EdgeIntervals out;
    const size_t n = setup.data.size();
    const int threads = std::max(options.threads, 1);
    const int draws = options.draws > 0 ? options.draws : kDefaultIntervalSimulations;
    auto report = [&](double f) {
        if (options.progress) options.progress(f);
    };
    RefineSetup local = setup;
    local.spans = EdgeWindows(p, n);
    local.maximumIterations = 25;
    RefineScratch scratch;
    const Parameters anchor = RefineWithScan(local, p, scratch, kDrawScanHalfWidth, kDrawScanStep).parameters;
    // The edges' spread grows with the blur, which faint or correlated profiles measure
    // poorly (at S/N 4 and correlation 0.4 the fitted sigma spread over 0.3-2.4 samples
    // about a true 1.5), while the edges' actual errors follow the true blur: draws at the
    // fitted blur gave intervals 0.6 of the width needed where the blur had come out low
    // and 1.6 where it had come out high, and held 92 % at 95 %. So the draws' blurs are
    // spread evenly over every blur the profile allows, and each draw counts by how near
    // its refitted blur comes to the profile's own (the anchor's, refitted the same way):
    // the intervals are those of the edges given a fit that found this blur.
    std::vector<double> generatingBlurs(static_cast<size_t>(draws), p[kParBlur]);
    if (!setup.fixBlur) {
        const BlurRange range = BlurRangeOf(setup, p, fit, threads, options.cancel);
        if (!range.measured) return out;
        for (size_t i = 0; i < generatingBlurs.size(); ++i) {
            RandomStream random(options.seed, 0x400000000ull + i);
            const double at = (static_cast<double>(i) + random.Uniform()) / static_cast<double>(draws);
            generatingBlurs[i] = std::max(kMinimumBlur, range.low + at * (range.high - range.low));
        }
    }
    report(0.1);
    // Each draw: a profile from the model at its blur (noise as measured), refitted near the
    // edges from that model; its edges' shifts from the anchor and its refitted blur.
    struct Work {
        RefineScratch scratch;
        std::vector<double> data, noise, mean, light;
    };
    std::vector<Work> work(static_cast<size_t>(threads));
    for (Work& w : work) w.data.assign(n, 0.0), w.mean.assign(n, 0.0), w.light.assign(n, 0.0);
    std::vector<std::array<double, 4>> shifts(static_cast<size_t>(draws));
    std::vector<double> refitBlurs(static_cast<size_t>(draws));
    const bool ran = threads::RunIndexed(
        shifts.size(), threads, options.cancel,
        [&](size_t index, size_t worker) {
            RandomStream random(options.seed, 0x200000000ull + index);
            Parameters truth = p;
            truth[kParBlur] = generatingBlurs[index];
            Work& w = work[worker];
            for (const ModelSpan& piece : local.spans) {
                EvaluateModel(truth, setup.trendCentre, piece, std::span<double>(w.mean.data(), piece.count), {},
                              std::span<double>(w.light.data(), piece.count));
                w.noise.resize(piece.count);
                DrawAr(local.noise.ar, random, w.noise);
                for (size_t i = 0; i < piece.count; ++i)
                    w.data[piece.first + i] = w.mean[i] + SampleSigma(local.noise, w.light[i]) * w.noise[i];
            }
            RefineSetup mine = local;
            mine.data = w.data;
            const RefineResult q = RefineWithScan(mine, truth, w.scratch, kDrawScanHalfWidth, kDrawScanStep);
            for (size_t c = 0; c < 4; ++c) shifts[index][c] = kIntervalWidening * (q.parameters[c] - anchor[c]);
            refitBlurs[index] = q.parameters[kParBlur];
        },
        [&](double f) { report(0.1 + 0.9 * f); });
    if (!ran) return out;
    const std::vector<size_t> kept =
        setup.fixBlur ? AllDraws(shifts.size()) : DrawsNearBlur(generatingBlurs, refitBlurs, anchor[kParBlur]);
    out.draws.resize(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t c = 0; c < 4; ++c) out.draws[i][c] = p[c] + shifts[kept[i]][c];
    for (size_t c = 0; c < 4; ++c) {
        std::vector<double> column(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) column[i] = out.draws[i][c];
        out.edges[c] = EstimateFromDraws(p[c], std::move(column));
    }
    out.ran = true;
    return out;
}

}  // namespace lumentrace::eventfit
