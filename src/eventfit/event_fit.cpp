#include "eventfit/event_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "eventfit/dip_search.h"
#include "eventfit/false_alarm.h"
#include "eventfit/noise_model.h"
#include "threads/runner.h"
#include "eventfit/profile_model.h"
#include "eventfit/random_stream.h"
#include "eventfit/refinement.h"

namespace lumentrace::eventfit {

namespace {

constexpr size_t kShortestProfile = 16;  // samples
// A trail must stand this many noise sigmas above its surroundings, summed over the box.
constexpr double kTrailContrast = 12.0;
constexpr int kDefaultIntervalSimulations = 600;
// Blurs, evenly spaced about the fitted one, at which the blur's profile likelihood is
// measured.
constexpr size_t kBlurGrid = 24;
// Samples beside each edge that the interval refits see: enough for the local levels.
constexpr double kIntervalWindow = 40.0;
// At low S/N the noise leaves other maxima of the likelihood a few samples from an edge;
// the fit scans for them finely, each interval draw more coarsely, so that the intervals
// see the same jumps the estimate can make.
constexpr double kScanHalfWidth = 6.0;      // samples
constexpr double kScanStep = 0.25;          // samples
constexpr double kDrawScanHalfWidth = 4.0;  // samples
constexpr double kDrawScanStep = 0.5;       // samples
// Blur sigmas the fit restarts from when its blur came out under kBlurRestartBelow, samples.
constexpr double kBlurRestarts[] = {0.5, 1.0, 2.0};
constexpr double kBlurRestartBelow = 0.3;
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

double Median(std::vector<double> v)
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

// The noise sigma from neighbour differences: blind to the steps and the trend.
double DifferenceSigma(std::span<const double> y)
{
    std::vector<double> d;
    d.reserve(y.size());
    for (size_t k = 1; k < y.size(); ++k) d.push_back(std::abs(y[k] - y[k - 1]));
    return 1.4826 * Median(d) / std::sqrt(2.0);
}

double Quantile(std::vector<double>& sorted, double q)
{
    if (sorted.empty()) return 0;
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(at));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    const double w = at - static_cast<double>(lo);
    return sorted[lo] * (1 - w) + sorted[hi] * w;
}

// The trail's inside, clear of the blurred edges: where the dip search looks.
struct Inside {
    size_t first = 0;
    size_t count = 0;
};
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

NoiseLevels EstimateNoise(std::span<const double> y, const Parameters& p, double trendCentre,
                          RefineScratch& s)
{
    const size_t n = y.size();
    s.mean.resize(n);
    s.light.resize(n);
    EvaluateModel(p, trendCentre, {0, n}, s.mean, {}, s.light);
    double sumBright = 0;
    double sumDim = 0;
    size_t countBright = 0;
    size_t countDim = 0;
    for (size_t k = 0; k < n; ++k) {
        const double r = y[k] - s.mean[k];
        if (s.light[k] > 0.9) {
            sumBright += r * r;
            ++countBright;
        } else if (s.light[k] < 0.1) {
            sumDim += r * r;
            ++countDim;
        }
    }
    NoiseLevels noise;
    const double all = (sumBright + sumDim) / static_cast<double>(std::max<size_t>(1, countBright + countDim));
    noise.bright = countBright >= 8 ? std::sqrt(sumBright / static_cast<double>(countBright)) : std::sqrt(all);
    noise.dim = countDim >= 8 ? std::sqrt(sumDim / static_cast<double>(countDim)) : noise.bright;
    // Relative to the trail's own level: a profile in other units keeps its noise.
    const double floor = 1e-12 * std::abs(p[kParStar]);
    noise.bright = std::max(noise.bright, floor);
    noise.dim = std::max(noise.dim, floor);
    std::vector<double> z(n);
    const double vb = noise.bright * noise.bright;
    const double vd = noise.dim * noise.dim;
    for (size_t k = 0; k < n; ++k) z[k] = (y[k] - s.mean[k]) / std::sqrt(vd + (vb - vd) * s.light[k]);
    noise.ar = FitArModel(z);
    return noise;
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
    p[kParOff] = off.empty() ? 0.0 : Median(off);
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
    const double spread = std::max(1.4826 * Median(scatter), 1e-6 * (1.0 + blur));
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

Estimate EstimateFromDraws(double value, std::vector<double> draws)
{
    if (draws.size() < 20) return FromCurvature(value, 0);
    std::sort(draws.begin(), draws.end());
    Estimate e;
    e.value = value;
    const double q16 = Quantile(draws, 0.5 - 0.6827 / 2);
    const double q84 = Quantile(draws, 0.5 + 0.6827 / 2);
    const double q025 = Quantile(draws, 0.025);
    const double q975 = Quantile(draws, 0.975);
    e.sigma = 0.5 * (q84 - q16);
    e.interval68 = {q16, q84};
    e.interval95 = {q025, q975};
    // A few hundred draws cannot place the 0.135 % tails: each side is the wider of the
    // 99 % and the 95 % tail stretched by the normal ratio to 99.7 %, which keeps a
    // heavy tail seen at either level.
    const double q005 = Quantile(draws, 0.005);
    const double q995 = Quantile(draws, 0.995);
    const double wide99 = kZ997 / kZ99;
    const double wide95 = kZ997 / kZ95;
    e.interval997 = {value - std::max(wide99 * (value - q005), wide95 * (value - q025)),
                     value + std::max(wide99 * (q995 - value), wide95 * (q975 - value))};
    // Never narrower than the 95 % interval, even for a draw distribution off centre.
    e.interval997.low = std::min(e.interval997.low, q025);
    e.interval997.high = std::max(e.interval997.high, q975);
    return e;
}

FitResult FitEvent(std::span<const float> profile, const FitOptions& options)
{
    FitResult result;
    const size_t n = profile.size();
    auto fail = [&](FitProblemKind kind, std::string message) {
        result.problem = kind;
        result.message = std::move(message);
        return result;
    };
    auto cancelled = [&]() { return options.cancel && options.cancel->load(); };
    auto report = [&](double fraction) {
        if (options.progress) options.progress(fraction);
    };
    if (n < kShortestProfile)
        return fail(FitProblemKind::TooShort,
                    "the profile has " + std::to_string(n) + " samples; a fit needs at least " +
                        std::to_string(kShortestProfile));
    std::vector<double> y(n);
    for (size_t k = 0; k < n; ++k) {
        if (!std::isfinite(profile[k]))
            return fail(FitProblemKind::NotFinite,
                        "sample " + std::to_string(k) + " is not a finite number");
        y[k] = profile[k];
    }
    const int threads = threads::ThreadsToUse(options.threads);
    report(0.0);

    // 1. The trail.
    double largest = 0; // intensity units: the floor of a noise-free profile's scale
    for (const double v : y) largest = std::max(largest, std::abs(v));
    const double roughSigma = std::max(DifferenceSigma(y), 1e-12 * largest);
    const TrailBox box = FindTrail(y);
    if (!box.found || box.contrast < kTrailContrast * roughSigma || box.last < box.first + 3)
        return fail(FitProblemKind::NoTrail, "no trail stands above the noise in the profile");

    // 2. The candidate and the refinement, with the noise re-measured between rounds.
    const double startBlur =
        options.knownBlurSigma && *options.knownBlurSigma > 0 ? *options.knownBlurSigma : 1.0;
    double trendCentre = 0;
    Parameters p = StartingValues(y, box, startBlur, trendCentre);
    RefineScratch scratch;
    RefineSetup setup;
    setup.data = y;
    setup.spans = {{0, n}};
    setup.trendCentre = trendCentre;
    setup.fixBlur = options.fixBlur && options.knownBlurSigma.has_value();
    setup.noise.bright = roughSigma;
    setup.noise.dim = roughSigma;
    RefineResult refined;
    for (int round = 0; round < 3; ++round) {
        refined = Refine(setup, p, scratch);
        p = refined.parameters;
        setup.noise = EstimateNoise(y, p, trendCentre, scratch);
        if (cancelled()) return fail(FitProblemKind::Cancelled, "cancelled");
    }
    refined = RefineWithScan(setup, p, scratch, kScanHalfWidth, kScanStep);
    // Restarts from the best other pairs of dip edges, then, for a blur that came out
    // under a fraction of a sample, from a few other blurs: below that the blur barely
    // changes the integrated samples, so a faint profile's fit that reached the blur's
    // floor cannot climb back out. The lowest misfit is kept.
    std::vector<RefineScratch> restartScratch(static_cast<size_t>(threads));
    auto restart = [&](const std::vector<Parameters>& starts) {
        std::vector<RefineResult> others(starts.size());
        threads::RunIndexed(
            starts.size(), threads, nullptr,
            [&](size_t i, size_t worker) {
                others[i] = RefineWithScan(setup, starts[i], restartScratch[worker], kScanHalfWidth, kScanStep);
            },
            {});
        for (const RefineResult& other : others)
            if (other.chiSquare < refined.chiSquare) refined = other;
    };
    restart(DipCandidateStarts(setup, refined.parameters, scratch, kScanHalfWidth, kScanStep));
    if (!setup.fixBlur && refined.parameters[kParBlur] < kBlurRestartBelow) {
        std::vector<Parameters> starts;
        for (double blur : kBlurRestarts) {
            starts.push_back(refined.parameters);
            starts.back()[kParBlur] = blur;
        }
        restart(starts);
    }
    p = refined.parameters;
    report(0.1);

    // 3. The detection statistic with the measured correlation, and a second start from
    //    its candidate when the search prefers another place.
    const std::vector<double> rho = Autocorrelations(setup.noise.ar, n + 1);
    const Inside inside = InsideOf(p[kParStart], p[kParEnd], p[kParBlur], n);
    std::vector<double> sumVariance = SumVariances(rho, std::max<size_t>(inside.count, 1));
    const DipGrid grid = MakeDipGrid(inside.count);
    Dip observed;
    if (inside.count >= 8) {
        std::vector<double> sums;
        const std::span<const double> trail(y.data() + inside.first, inside.count);
        observed = SearchDip(trail, grid, sumVariance, sums);
        const double dFirst = static_cast<double>(inside.first + observed.first) - 0.5;
        const double dEnd = dFirst + static_cast<double>(observed.length);
        const bool overlaps = dFirst < p[kParReappearance] && dEnd > p[kParDisappearance];
        if (!overlaps && observed.length > 0) {
            Parameters other = p;
            other[kParDisappearance] = dFirst;
            other[kParReappearance] = dEnd;
            const double mid = 0.5 * (dFirst + dEnd);
            double dipSum = 0;
            for (size_t i = observed.first; i < observed.first + observed.length; ++i)
                dipSum += trail[i];
            const double starThere = p[kParStar] + p[kParTrend] * (mid - trendCentre);
            other[kParLoss] = starThere != 0 ? 1.0 - (dipSum / static_cast<double>(observed.length) - p[kParOff]) / starThere
                                             : 1.0;
            const RefineResult second = RefineWithScan(setup, other, scratch, kScanHalfWidth, kScanStep);
            if (second.chiSquare < refined.chiSquare) {
                refined = second;
                p = refined.parameters;
            }
        }
    }
    if (cancelled()) return fail(FitProblemKind::Cancelled, "cancelled");

    // 4. The false-alarm probability from noise-only trails through the same search.
    result.detectionStatistic = observed.statistic;
    if (inside.count >= 8) {
        const int simulations = options.falseAlarmSimulations > 0
                                    ? options.falseAlarmSimulations
                                    : DefaultFalseAlarmSimulations(options.threshold);
        std::vector<double> maxima(static_cast<size_t>(simulations));
        std::vector<std::vector<double>> noiseScratch(static_cast<size_t>(threads));
        std::vector<std::vector<double>> sumScratch(static_cast<size_t>(threads));
        const ArModel ar = setup.noise.ar;
        const bool ran = threads::RunIndexed(
            maxima.size(), threads, options.cancel,
            [&](size_t index, size_t worker) {
                RandomStream random(options.seed, 0x100000000ull + index);
                std::vector<double>& z = noiseScratch[worker];
                z.resize(inside.count);
                DrawAr(ar, random, z);
                maxima[index] = SearchDip(z, grid, sumVariance, sumScratch[worker]).statistic;
            },
            [&](double f) { report(0.1 + 0.45 * f); });
        if (!ran) return fail(FitProblemKind::Cancelled, "cancelled");
        result.falseAlarmProbability = FalseAlarmProbability(maxima, observed.statistic);
    } else {
        result.falseAlarmProbability = 1.0;
    }
    result.found = result.falseAlarmProbability < options.threshold;

    // 5. Intervals: a parametric bootstrap with the measured noise and correlation, each
    //    draw refitted near the edges, its intervals the draws' own quantiles (percentile
    //    bootstrap). Where blur and duration trade off (events under about two blur
    //    widths) the draws' spread follows the estimate's skew; reflected about the
    //    estimate, or studentized by each draw's curvature, they covered 50-80 % there.
    const int draws =
        options.intervalSimulations > 0 ? options.intervalSimulations : kDefaultIntervalSimulations;
    RefineSetup local = setup;
    local.spans = EdgeWindows(p, n);
    local.maximumIterations = 25;
    const RefineResult anchorFit =
        RefineWithScan(local, p, scratch, kDrawScanHalfWidth, kDrawScanStep);
    const Parameters anchor = anchorFit.parameters;
    std::vector<double> fittedMean(n);
    EvaluateModel(p, trendCentre, {0, n}, fittedMean, {}, {});
    std::vector<RefineScratch> drawScratch(static_cast<size_t>(threads));
    std::vector<std::vector<double>> drawData(static_cast<size_t>(threads), std::vector<double>(n, 0.0));
    std::vector<std::vector<double>> drawNoise(static_cast<size_t>(threads));
    const double vb = setup.noise.bright * setup.noise.bright;
    const double vd = setup.noise.dim * setup.noise.dim;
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
        const BlurRange range = BlurRangeOf(setup, p, refined, threads, options.cancel);
        if (!range.measured) return fail(FitProblemKind::Cancelled, "cancelled");
        for (size_t i = 0; i < generatingBlurs.size(); ++i) {
            RandomStream random(options.seed, 0x400000000ull + i);
            const double at = (static_cast<double>(i) + random.Uniform()) / static_cast<double>(draws);
            generatingBlurs[i] = std::max(kMinimumBlur, range.low + at * (range.high - range.low));
        }
    }
    report(0.6);
    // Each draw: a profile from the model at its blur (noise as measured), refitted near the
    // edges from that model; its edges' shifts from the anchor and its refitted blur.
    std::vector<std::vector<double>> drawMean(static_cast<size_t>(threads), std::vector<double>(n, 0.0));
    std::vector<std::vector<double>> drawLight(static_cast<size_t>(threads), std::vector<double>(n, 0.0));
    std::vector<std::array<double, 4>> shifts(static_cast<size_t>(draws));
    std::vector<double> refitBlurs(static_cast<size_t>(draws));
    const bool ran = threads::RunIndexed(
        shifts.size(), threads, options.cancel,
        [&](size_t index, size_t worker) {
            RandomStream random(options.seed, 0x200000000ull + index);
            Parameters truth = p;
            truth[kParBlur] = generatingBlurs[index];
            std::vector<double>& data = drawData[worker];
            std::vector<double>& z = drawNoise[worker];
            std::vector<double>& mean = drawMean[worker];
            std::vector<double>& light = drawLight[worker];
            for (const ModelSpan& piece : local.spans) {
                EvaluateModel(truth, trendCentre, piece, std::span<double>(mean.data(), piece.count), {},
                              std::span<double>(light.data(), piece.count));
                z.resize(piece.count);
                DrawAr(local.noise.ar, random, z);
                for (size_t i = 0; i < piece.count; ++i)
                    data[piece.first + i] = mean[i] + std::sqrt(vd + (vb - vd) * light[i]) * z[i];
            }
            RefineSetup mine = local;
            mine.data = data;
            const RefineResult q = RefineWithScan(mine, truth, drawScratch[worker], kDrawScanHalfWidth, kDrawScanStep);
            for (size_t c = 0; c < 4; ++c) shifts[index][c] = kIntervalWidening * (q.parameters[c] - anchor[c]);
            refitBlurs[index] = q.parameters[kParBlur];
        },
        [&](double f) { report(0.6 + 0.4 * f); });
    if (!ran) return fail(FitProblemKind::Cancelled, "cancelled");
    const std::vector<size_t> kept =
        setup.fixBlur ? AllDraws(shifts.size()) : DrawsNearBlur(generatingBlurs, refitBlurs, anchor[kParBlur]);
    result.edgeDraws.resize(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        for (size_t c = 0; c < 4; ++c) result.edgeDraws[i][c] = p[c] + shifts[kept[i]][c];
    for (size_t c = 0; c < 4; ++c) {
        std::vector<double> column(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) column[i] = result.edgeDraws[i][c];
        result.edges[c] = EstimateFromDraws(p[c], std::move(column));
    }

    // 6. The readouts.
    const double mid = 0.5 * (p[kParDisappearance] + p[kParReappearance]);
    const double star = p[kParStar] + p[kParTrend] * (mid - trendCentre);
    result.offLevel = p[kParOff];
    result.brightLevel = p[kParOff] + star;
    result.dimLevel = p[kParOff] + (1.0 - p[kParLoss]) * star;
    result.depthFraction = 1.0 - p[kParLoss];
    result.trendPerSample = p[kParTrend];
    result.noiseBright = setup.noise.bright;
    result.noiseDim = setup.noise.dim;
    result.dnr = p[kParLoss] * star / setup.noise.bright;
    result.magDrop = result.depthFraction > 0 ? -2.5 * std::log10(result.depthFraction)
                                              : std::numeric_limits<double>::infinity();
    result.blurSigma = p[kParBlur];
    result.blurFwhm = 2.3548200450309493 * p[kParBlur];
    if (options.knownBlurSigma) result.knownBlurFwhm = 2.3548200450309493 * *options.knownBlurSigma;
    result.arCoefficients = setup.noise.ar.coefficients;
    result.noiseCorrelation = rho.size() > 1 ? rho[1] : 0.0;
    result.model = fittedMean;
    result.residuals.resize(n);
    for (size_t k = 0; k < n; ++k) result.residuals[k] = y[k] - fittedMean[k];
    report(1.0);
    return result;
}

}  // namespace lumentrace::eventfit
