#include "eventfit/event_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "eventfit/dip_search.h"
#include "eventfit/event_search.h"
#include "eventfit/false_alarm.h"
#include "eventfit/intervals.h"
#include "eventfit/likelihood.h"
#include "eventfit/noise_model.h"
#include "numerics/statistics.h"
#include "threads/runner.h"
#include "eventfit/profile_model.h"
#include "eventfit/refinement.h"
#include "eventfit/secondary_search.h"

namespace lumentrace::eventfit {

namespace {

constexpr size_t kShortestProfile = 16;  // samples
// A trail must stand this many noise sigmas above its surroundings, summed over the box.
constexpr double kTrailContrast = 12.0;

FitResult Failed(FitProblemKind kind, std::string message)
{
    FitResult result;
    result.problem = kind;
    result.message = std::move(message);
    return result;
}

// The profile as numbers, or the problem with it.
std::optional<FitResult> CheckProfile(std::span<const float> profile, std::vector<double>& y)
{
    const size_t n = profile.size();
    if (n < kShortestProfile)
        return Failed(FitProblemKind::TooShort, "the profile has " + std::to_string(n) +
                                                    " samples; a fit needs at least " +
                                                    std::to_string(kShortestProfile));
    y.resize(n);
    for (size_t k = 0; k < n; ++k) {
        if (!std::isfinite(profile[k]))
            return Failed(FitProblemKind::NotFinite, "sample " + std::to_string(k) + " is not a finite number");
        y[k] = profile[k];
    }
    return std::nullopt;
}

// The main search's statistic on one noise-only draw. The fit measures the correlation on
// its residuals, from which the fitted dip (on noise alone, about the search's best) is
// gone; a run of low samples left in raises the measured correlation and lowers the
// statistic. So each draw loses its own best dip's mean (found on a coarser grid, a third
// of the lengths at twice the steps) before its correlation is measured: with the
// correlation measured on the raw draws, 200 white noise-only profiles came out below 0.01
// in 3.5 % and below 0.1 in 14 %.
NoiseSearch MainSearch(const Detection& detection, std::vector<std::vector<double>>& scratch,
                       std::vector<std::vector<double>>& residuals)
{
    DipGrid coarse;
    for (size_t g = 0; g < detection.grid.lengths.size(); g += 3) {
        coarse.lengths.push_back(detection.grid.lengths[g]);
        coarse.steps.push_back(2 * detection.grid.steps[g]);
    }
    return [&detection, &scratch, &residuals, coarse](std::span<const double> z, size_t worker) {
        const Inside& inside = detection.inside;
        const std::span<const double> trail = z.subspan(inside.first, inside.count);
        const Dip best = SearchDip(trail, coarse, detection.sumVariance, scratch[worker]);
        std::vector<double>& r = residuals[worker];
        r.assign(z.begin(), z.end());
        if (best.length > 0) {
            const size_t from = inside.first + best.first;
            double mean = 0;
            for (size_t k = from; k < from + best.length; ++k) mean += r[k];
            mean /= static_cast<double>(best.length);
            for (size_t k = from; k < from + best.length; ++k) r[k] -= mean;
        }
        const std::vector<double> v = SumVariances(Autocorrelations(FitArModel(r), z.size() + 1), inside.count);
        return SearchDip(trail, detection.grid, v, scratch[worker]).statistic;
    };
}

void Readouts(const Parameters& p, const RefineSetup& setup, const FitOptions& options, const Detection& detection,
              FitResult& result)
{
    const double trendCentre = setup.trendCentre;
    const NoiseLevels& noise = setup.noise;
    const size_t n = setup.data.size();
    const double mid = 0.5 * (p[kParDisappearance] + p[kParReappearance]);
    const double star = p[kParStar] + p[kParTrend] * (mid - trendCentre);
    result.offLevel = p[kParOff];
    result.brightLevel = p[kParOff] + star;
    result.dimLevel = p[kParOff] + (1.0 - p[kParLoss]) * star;
    result.depthFraction = 1.0 - p[kParLoss];
    result.trendPerSample = p[kParTrend];
    result.noiseBright = noise.bright;
    result.noiseDim = noise.dim;
    result.dnr = p[kParLoss] * star / noise.bright;
    result.magDrop = result.depthFraction > 0 ? -2.5 * std::log10(result.depthFraction)
                                              : std::numeric_limits<double>::infinity();
    result.blurSigma = p[kParBlur];
    result.blurFwhm = numerics::FwhmOfSigma(p[kParBlur]);
    if (options.knownBlurSigma) result.knownBlurFwhm = numerics::FwhmOfSigma(*options.knownBlurSigma);
    result.arCoefficients = noise.ar.coefficients;
    result.noiseCorrelation = detection.rho.size() > 1 ? detection.rho[1] : 0.0;
    result.model.resize(n);
    EvaluateModel(p, trendCentre, {0, n}, result.model, {}, {});
    result.residuals.resize(n);
    for (size_t k = 0; k < n; ++k) result.residuals[k] = setup.data[k] - result.model[k];
}

}  // namespace

FitResult FitEvent(std::span<const float> profile, const FitOptions& options)
{
    std::vector<double> y;
    if (std::optional<FitResult> bad = CheckProfile(profile, y)) return *bad;
    const size_t n = y.size();
    const int threads = threads::ThreadsToUse(options.threads);
    auto cancelled = [&]() { return options.cancel && options.cancel->load(); };
    auto report = [&](double fraction) {
        if (options.progress) options.progress(fraction);
    };
    const FitResult cancel = Failed(FitProblemKind::Cancelled, "cancelled");
    report(0.0);

    // The search: isolated outliers set to their running median (the model takes over from
    // the second round), the trail, the starting values.
    const std::vector<double> raw = y;
    std::vector<size_t> outliers = FindOutliersByMedian(y);
    for (size_t k : outliers) {
        const size_t lo = k >= 2 ? k - 2 : 0;
        const size_t hi = std::min(n - 1, k + 2);
        std::vector<double> around;
        for (size_t i = lo; i <= hi; ++i)
            if (!std::binary_search(outliers.begin(), outliers.end(), i)) around.push_back(raw[i]);
        if (!around.empty()) {
            std::sort(around.begin(), around.end());
            y[k] = around[around.size() / 2];
        }
    }
    double largest = 0; // intensity units: the floor of a noise-free profile's scale
    for (const double v : y) largest = std::max(largest, std::abs(v));
    const double roughSigma = std::max(DifferenceSigma(y), 1e-12 * largest);
    const TrailBox box = FindTrail(y);
    if (!box.found || box.contrast < kTrailContrast * roughSigma || box.last < box.first + 3)
        return Failed(FitProblemKind::NoTrail, "no trail stands above the noise in the profile");
    const double startBlur =
        options.knownBlurSigma && *options.knownBlurSigma > 0 ? *options.knownBlurSigma : 1.0;
    double trendCentre = 0;
    const Parameters start = StartingValues(y, box, startBlur, trendCentre);

    // The model and the optimizer, the likelihood's noise and outliers re-measured between
    // its rounds.
    RefineSetup setup;
    setup.spans = {{0, n}};
    setup.trendCentre = trendCentre;
    setup.fixBlur = options.fixBlur && options.knownBlurSigma.has_value();
    setup.noise.bright = roughSigma;
    setup.noise.dim = roughSigma;
    EventRefinement refinement = RefineEvent(setup, y, std::move(outliers), start, threads, options.cancel);
    if (cancelled()) return cancel;
    RefineResult refined = refinement.fit;
    Parameters p = refined.parameters;
    report(0.1);

    // The detection statistic with the measured correlation, and a second start from its
    // candidate when the search prefers another place.
    Detection detection = SearchInside(y, p, trendCentre, setup.noise.ar);
    if (detection.otherStart) {
        RefineScratch scratch;
        const RefineResult second = RefineWithScan(setup, *detection.otherStart, scratch, 6.0, 0.25);
        if (second.chiSquare < refined.chiSquare) {
            refined = second;
            p = refined.parameters;
        }
    }
    if (cancelled()) return cancel;

    // The false alarm: noise-only trails through the same search, more of them where the
    // probability's range straddles the threshold.
    FitResult result;
    result.outliers = refinement.outliers;
    result.detectionStatistic = detection.observed.statistic;
    std::vector<double> maxima;
    if (detection.inside.count >= kShortestSearch) {
        std::vector<std::vector<double>> scratch(static_cast<size_t>(threads));
        std::vector<std::vector<double>> residuals(static_cast<size_t>(threads));
        FalseAlarmSetup fa;
        fa.noise = setup.noise.ar;
        fa.profileLength = n;
        fa.threshold = options.threshold;
        fa.simulations = options.falseAlarmSimulations;
        fa.seed = options.seed;
        fa.threads = threads;
        fa.cancel = options.cancel;
        fa.progress = [&](double f) { report(0.1 + 0.4 * f); };
        const FalseAlarm alarm = SimulateFalseAlarm(fa, MainSearch(detection, scratch, residuals), detection.observed.statistic);
        if (!alarm.ran) return cancel;
        result.falseAlarmProbability = alarm.probability;
        result.falseAlarmRange = {alarm.range.low, alarm.range.high};
        result.falseAlarmSimulations = alarm.simulations;
        maxima = alarm.maxima;
        result.sensitivity = SensitivityOf(p, trendCentre, setup.noise, detection.inside, detection.sumVariance,
                                           StatisticAtProbability(maxima, options.threshold));
    }
    result.found = result.falseAlarmProbability < options.threshold;
    const bool straddles = result.falseAlarmRange.low < options.threshold && result.falseAlarmRange.high >= options.threshold;
    result.verdict = straddles && options.falseAlarmSimulations <= 0 && !maxima.empty() ? Verdict::Marginal
                     : result.found                                                   ? Verdict::Found
                                                                                      : Verdict::NoEvent;
    report(0.5);

    // The intervals.
    BootstrapOptions bootstrap;
    bootstrap.draws = options.intervalSimulations;
    bootstrap.seed = options.seed;
    bootstrap.threads = threads;
    bootstrap.cancel = options.cancel;
    bootstrap.progress = [&](double f) { report(0.5 + 0.4 * f); };
    EdgeIntervals intervals = BootstrapEdges(setup, p, refined, bootstrap);
    if (!intervals.ran) return cancel;
    result.edges = intervals.edges;
    result.edgeDraws = std::move(intervals.draws);
    Readouts(p, setup, options, detection, result);

    // The secondary search, beside a main event.
    if (result.found) {
        SecondarySetup secondary;
        secondary.data = y;
        secondary.model = result.model;
        secondary.p = p;
        secondary.trendCentre = trendCentre;
        secondary.noise = setup.noise;
        secondary.inside = detection.inside;
        secondary.threshold = options.threshold;
        secondary.simulations = options.falseAlarmSimulations;
        secondary.seed = options.seed;
        secondary.threads = threads;
        secondary.cancel = options.cancel;
        SecondaryResult found = SearchSecondary(secondary);
        if (!found.ran) return cancel;
        result.secondary = std::move(found.events);
    }
    // The residuals against the data as given: an outlier shows as what it was.
    for (size_t k = 0; k < n; ++k) result.residuals[k] = raw[k] - result.model[k];
    report(1.0);
    return result;
}

}  // namespace lumentrace::eventfit
