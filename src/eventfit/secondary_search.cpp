#include "eventfit/secondary_search.h"

#include <algorithm>
#include <cmath>

#include "eventfit/false_alarm.h"
#include "threads/runner.h"

namespace lumentrace::eventfit {

namespace {

// Secondary dips are short (a ring, a satellite): longer residual dips are the main model's
// trend misfit more often than an event.
constexpr size_t kLongestSecondaryDip = 64;  // samples
// A step needs this many samples either side to have levels to compare.
constexpr size_t kStepSide = 8;
// A span shorter than this is not searched.
constexpr size_t kShortestSpan = 16;
constexpr size_t kMostSecondaryDips = 4;
// Samples beside a secondary event's edges that its local fit sees.
constexpr double kLocalWindow = 16.0;
// The deepest loss a local fit may take, of the star's light.
constexpr double kDeepest = 1.05;
// Noise-only searches before a clear verdict may stand (most residuals hold nothing).
constexpr int kFirstBatch = 250;
// One-sided normal quantile of 99 %.
constexpr double kZ99OneSided = 2.326348;

struct Span {
    size_t first = 0;
    size_t count = 0;
};

// The inside with [lo, hi] (rows) taken out.
std::vector<Span> Without(const std::vector<Span>& spans, double lo, double hi)
{
    std::vector<Span> out;
    for (const Span& s : spans) {
        const double first = static_cast<double>(s.first);
        const double last = static_cast<double>(s.first + s.count) - 1;
        if (hi < first || lo > last) {
            out.push_back(s);
            continue;
        }
        if (lo > first) out.push_back({s.first, static_cast<size_t>(std::ceil(lo) - first)});
        if (hi < last) {
            const auto from = static_cast<size_t>(std::floor(hi) + 1);
            out.push_back({from, s.first + s.count - from});
        }
    }
    std::erase_if(out, [](const Span& s) { return s.count < kShortestSpan; });
    return out;
}

DipGrid ShortGrid(size_t count)
{
    DipGrid grid = MakeDipGrid(count);
    size_t keep = 0;
    while (keep < grid.lengths.size() && grid.lengths[keep] <= kLongestSecondaryDip) ++keep;
    grid.lengths.resize(keep);
    grid.steps.resize(keep);
    return grid;
}

struct Found {
    double statistic = -1e300;
    size_t first = 0;   // row
    size_t length = 0;  // samples; a step: 0
    bool rise = false;
};

Found BestDip(std::span<const double> r, const std::vector<Span>& spans, std::span<const double> sumVariance,
              std::vector<double>& scratch)
{
    Found best;
    for (const Span& s : spans) {
        const Dip d = SearchDip(r.subspan(s.first, s.count), ShortGrid(s.count), sumVariance, scratch);
        if (d.length > 0 && d.statistic > best.statistic) best = {d.statistic, s.first + d.first, d.length, false};
    }
    return best;
}

Found BestStep(std::span<const double> r, const std::vector<Span>& spans, std::span<const double> sumVariance)
{
    Found best;
    for (const Span& s : spans) {
        size_t at = 0;
        bool rise = false;
        const double t = SearchStep(r.subspan(s.first, s.count), sumVariance, at, rise);
        if (t > best.statistic) best = {t, s.first + at, 0, rise};
    }
    return best;
}

// a x = b for two or three unknowns (a row-major, m x m), by Gaussian elimination.
std::vector<double> SolveSmall(std::vector<double> a, std::vector<double> b, size_t m)
{
    for (size_t c = 0; c < m; ++c)
        for (size_t r = c + 1; r < m; ++r) {
            const double f = a[r * m + c] / a[c * m + c];
            for (size_t k = c; k < m; ++k) a[r * m + k] -= f * a[c * m + k];
            b[r] -= f * b[c];
        }
    std::vector<double> x(m);
    for (size_t r = m; r-- > 0;) {
        double s = b[r];
        for (size_t k = r + 1; k < m; ++k) s -= a[r * m + k] * x[k];
        x[r] = s / a[r * m + r];
    }
    return x;
}

// Gauss-Newton with Marquardt's damping on the local misfit of the main model less a
// blurred box (a dip: edges D, R) or step (edge E), its drop in intensity units; the
// covariance from the curvature, scaled by the correlation's variance of short sums.
struct LocalFit {
    std::vector<double> x;  // edges, then the drop
    std::vector<double> sigma;
};

// The drop stays between -largestDrop / 2 (a rise) and largestDrop (all of the star's light
// and a little more, for the noise): a short total dip's depth and width trade off, and
// without the bound the fit wanders along the trade.
LocalFit FitLocal(const SecondarySetup& setup, std::vector<double> x, bool dip, double correlationFactor,
                  double largestDrop)
{
    const size_t m = x.size();
    const double blur = std::max(setup.p[kParBlur], kMinimumBlur);
    const double lo = std::max(0.0, std::floor(x[0] - kLocalWindow - 3 * blur));
    const double hi = std::min(static_cast<double>(setup.data.size() - 1),
                               std::ceil(x[dip ? 1 : 0] + kLocalWindow + 3 * blur));
    const double sigma = setup.noise.bright;
    auto misfit = [&](const std::vector<double>& v, std::vector<double>* jtj, std::vector<double>* jtr) {
        double chi = 0;
        if (jtj) jtj->assign(m * m, 0.0), jtr->assign(m, 0.0);
        for (double k = lo; k <= hi; k += 1) {
            const auto row = static_cast<size_t>(k);
            const StepFraction a = FractionPast(k, v[0], blur);
            const StepFraction b = dip ? FractionPast(k, v[1], blur) : StepFraction{};
            const double shape = a.value - b.value;
            const double drop = v[m - 1];
            const double r = (setup.data[row] - (setup.model[row] - drop * shape)) / sigma;
            chi += r * r;
            if (!jtj) continue;
            double j[3] = {-drop * a.byEdge / sigma, 0, 0};
            if (dip) j[1] = drop * b.byEdge / sigma;
            j[m - 1] = -shape / sigma;
            for (size_t p = 0; p < m; ++p) {
                (*jtr)[p] -= j[p] * r;
                for (size_t q = 0; q < m; ++q) (*jtj)[p * m + q] += j[p] * j[q];
            }
        }
        return chi;
    };
    std::vector<double> jtj, jtr;
    double lambda = 1e-3;
    double chi = misfit(x, &jtj, &jtr);
    for (int iteration = 0; iteration < 40; ++iteration) {
        std::vector<double> a = jtj;
        for (size_t p = 0; p < m; ++p) a[p * m + p] *= 1 + lambda, a[p * m + p] += 1e-12;
        const std::vector<double> step = SolveSmall(std::move(a), jtr, m);
        std::vector<double> trial = x;
        for (size_t p = 0; p < m; ++p) trial[p] -= step[p];
        if (dip) trial[1] = std::max(trial[1], trial[0] + 0.2);
        trial[m - 1] = std::clamp(trial[m - 1], -0.5 * largestDrop, largestDrop);
        const double next = misfit(trial, nullptr, nullptr);
        if (next < chi) {
            const bool small = chi - next < 1e-9 * (1 + chi);
            x = trial;
            chi = misfit(x, &jtj, &jtr);
            lambda = std::max(lambda * 0.3, 1e-9);
            if (small) break;
        } else {
            lambda *= 10;
            if (lambda > 1e8) break;
        }
    }
    LocalFit out;
    out.x = x;
    out.sigma.assign(m, 0.0);
    // The diagonal of the inverse curvature, column by column.
    for (size_t target = 0; target < m; ++target) {
        std::vector<double> unit(m, 0.0);
        unit[target] = 1;
        const std::vector<double> column = SolveSmall(jtj, std::move(unit), m);
        out.sigma[target] = std::sqrt(std::max(0.0, column[target] * correlationFactor));
    }
    return out;
}

double StarAt(const SecondarySetup& setup, double x)
{
    return setup.p[kParStar] + setup.p[kParTrend] * (x - setup.trendCentre);
}

}  // namespace

double SearchStep(std::span<const double> r, std::span<const double> sumVariance, size_t& at, bool& rise)
{
    const size_t n = r.size();
    at = 0;
    rise = false;
    if (n < 2 * kStepSide) return 0;
    double mean = 0;
    for (double v : r) mean += v;
    mean /= static_cast<double>(n);
    double squares = 0;
    for (double v : r) squares += (v - mean) * (v - mean);
    const double sigma = std::sqrt(squares / static_cast<double>(n - 1));
    if (!(sigma > 0)) return 0;
    std::vector<double> sums(n + 1, 0.0);
    for (size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + r[k];
    double best = 0;
    for (size_t split = kStepSide; split + kStepSide <= n; ++split) {
        const double nl = static_cast<double>(split);
        const double nr = static_cast<double>(n - split);
        const double difference = (sums[n] - sums[split]) / nr - sums[split] / nl;
        const double variance = sumVariance[split] / (nl * nl) + sumVariance[n - split] / (nr * nr);
        const double t = std::abs(difference) / (sigma * std::sqrt(variance));
        if (t > best) {
            best = t;
            at = split;
            rise = difference > 0;
        }
    }
    return best;
}

SecondaryResult SearchSecondary(const SecondarySetup& setup)
{
    SecondaryResult out;
    const size_t n = setup.data.size();
    const Parameters& p = setup.p;
    const double reach = 3.0 * std::max(p[kParBlur], kMinimumBlur) + 1.0;
    std::vector<Span> spans{{setup.inside.first, setup.inside.count}};
    spans = Without(spans, p[kParDisappearance] - reach, p[kParReappearance] + reach);
    if (spans.empty()) {
        out.ran = true;
        return out;
    }
    std::vector<double> residuals(n);
    for (size_t k = 0; k < n; ++k) residuals[k] = setup.data[k] - setup.model[k];
    const std::vector<double> rho = Autocorrelations(setup.noise.ar, n + 1);
    const std::vector<double> sumVariance = SumVariances(rho, setup.inside.count);
    // The same spans searched on noise-only draws, each with its own refitted correlation.
    const int threads = std::max(setup.threads, 1);
    std::vector<std::vector<double>> scratch(static_cast<size_t>(threads));
    auto simulate = [&](bool dips, uint64_t stream, double observed) {
        FalseAlarmSetup fa;
        fa.noise = setup.noise.ar;
        fa.profileLength = n;
        fa.threshold = setup.threshold;
        fa.simulations = setup.simulations;
        fa.seed = setup.seed;
        fa.stream = stream;
        fa.threads = threads;
        fa.cancel = setup.cancel;
        fa.firstBatch = kFirstBatch;
        return SimulateFalseAlarm(
            fa,
            [&](std::span<const double> z, size_t worker) {
                const std::vector<double> v = SumVariances(Autocorrelations(FitArModel(z), n + 1), setup.inside.count);
                return dips ? BestDip(z, spans, v, scratch[worker]).statistic : BestStep(z, spans, v).statistic;
            },
            observed);
    };
    const double correlation = setup.inside.count > 4 ? sumVariance[4] / 4.0 : 1.0;
    std::vector<double> work;
    // Dips, the most significant first, each taken out before the next is sought; every one
    // is judged against the first one's simulations (the most positions: on the safe side).
    std::vector<Span> left = spans;
    std::vector<double> maxima;
    for (size_t round = 0; round < kMostSecondaryDips && !left.empty(); ++round) {
        const Found dip = BestDip(residuals, left, sumVariance, work);
        if (dip.length == 0) break;
        double probability = 1;
        if (round == 0) {
            const FalseAlarm fa = simulate(true, 0x500000000ull, dip.statistic);
            if (!fa.ran) return out;
            maxima = fa.maxima;
            probability = fa.probability;
        } else {
            probability = FalseAlarmProbability(maxima, dip.statistic);
        }
        if (!(probability < setup.threshold)) break;
        const double d0 = static_cast<double>(dip.first) - 0.5;
        const double r0 = d0 + static_cast<double>(dip.length);
        double drop = 0;
        for (size_t k = dip.first; k < dip.first + dip.length; ++k) drop -= residuals[k];
        drop /= static_cast<double>(dip.length);
        const double star = StarAt(setup, 0.5 * (d0 + r0));
        const LocalFit fit = FitLocal(setup, {d0, r0, std::clamp(drop, 0.0, star)}, true, correlation, kDeepest * star);
        SecondaryEvent e;
        e.kind = SecondaryKind::Dip;
        e.disappearance = FromCurvature(fit.x[0], fit.sigma[0]);
        e.reappearance = FromCurvature(fit.x[1], fit.sigma[1]);
        e.depthFraction = 1.0 - fit.x[2] / StarAt(setup, 0.5 * (fit.x[0] + fit.x[1]));
        e.statistic = dip.statistic;
        e.falseAlarmProbability = probability;
        out.events.push_back(e);
        left = Without(left, d0 - reach, r0 + reach);
    }
    // One step, against its own simulations.
    const Found step = BestStep(residuals, spans, sumVariance);
    if (step.statistic > 0) {
        const FalseAlarm fa = simulate(false, 0x600000000ull, step.statistic);
        if (!fa.ran) return out;
        if (fa.probability < setup.threshold) {
            const double edge = static_cast<double>(step.first) - 0.5;
            double before = 0, after = 0;
            const size_t side = std::min<size_t>(kStepSide, step.first);
            for (size_t k = step.first - side; k < step.first; ++k) before += residuals[k];
            for (size_t k = step.first; k < std::min(n, step.first + side); ++k) after += residuals[k];
            const double drop = (before - after) / static_cast<double>(std::max<size_t>(side, 1));
            const LocalFit fit = FitLocal(setup, {edge, drop}, false, correlation, kDeepest * StarAt(setup, edge));
            SecondaryEvent e;
            e.kind = SecondaryKind::Step;
            e.disappearance = FromCurvature(fit.x[0], fit.sigma[0]);
            e.rise = fit.x[1] < 0;
            e.depthFraction = 1.0 - fit.x[1] / StarAt(setup, fit.x[0]);
            e.statistic = step.statistic;
            e.falseAlarmProbability = fa.probability;
            out.events.push_back(e);
        }
    }
    std::sort(out.events.begin(), out.events.end(), [](const SecondaryEvent& a, const SecondaryEvent& b) {
        return a.disappearance.value < b.disappearance.value;
    });
    out.ran = true;
    return out;
}

Sensitivity SensitivityOf(const Parameters& p, double trendCentre, const NoiseLevels& noise, const Inside& inside,
                          std::span<const double> sumVariance, double thresholdStatistic)
{
    Sensitivity s;
    if (inside.count < kShortestSearch || !(noise.bright > 0)) return s;
    const double blur = std::max(p[kParBlur], kMinimumBlur);
    const double star = p[kParStar] + p[kParTrend] * (0.5 * static_cast<double>(2 * inside.first + inside.count) -
                                                      trendCentre);
    const DipGrid grid = MakeDipGrid(inside.count);
    // The expected statistic of an event of `length` samples losing `loss` of the light, at
    // its worst phase against the samples and the grid: the best box the grid offers.
    auto expected = [&](double length, double loss) {
        double worst = 1e300;
        for (double phase : {0.0, 0.25, 0.5, 0.75}) {
            const double d = 64.0 + phase;
            const double r = d + length;
            constexpr size_t kRows = 200;
            std::vector<double> sums(kRows + 1, 0.0);
            for (size_t k = 0; k < kRows; ++k) {
                const double x = static_cast<double>(k);
                sums[k + 1] = sums[k] + FractionPast(x, d, blur).value - FractionPast(x, r, blur).value;
            }
            double best = 0;
            for (size_t g = 0; g < grid.lengths.size(); ++g) {
                const size_t l = grid.lengths[g];
                if (static_cast<double>(l) > length + 6 * blur + 2 || l + 64 > kRows) break;
                const size_t step = grid.steps[g];
                const double share = static_cast<double>(l) / static_cast<double>(inside.count);
                const double scale = loss * star / (noise.bright * std::sqrt(sumVariance[l] * (1.0 - share)));
                // Boxes on the grid's lattice near the event.
                for (size_t first = 0; first + l <= kRows; first += step)
                    best = std::max(best, scale * (sums[first + l] - sums[first]));
            }
            worst = std::min(worst, best);
        }
        return worst;
    };
    const double needed = thresholdStatistic + kZ99OneSided;
    auto shortest = [&](double loss) {
        double lo = 0.05;
        double hi = std::min(static_cast<double>(inside.count) * 0.5, 60.0);
        if (expected(hi, loss) < needed) {
            // Longer than the sums the lattice above holds: scale by the square root law.
            return hi * std::pow(needed / std::max(expected(hi, loss), 1e-9), 2.0);
        }
        for (int i = 0; i < 30; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (expected(mid, loss) >= needed) hi = mid;
            else lo = mid;
        }
        return hi;
    };
    s.thresholdStatistic = thresholdStatistic;
    s.totalEventSamples99 = shortest(1.0);
    s.halfDepthEventSamples99 = shortest(0.5);
    s.measured = true;
    return s;
}

}  // namespace lumentrace::eventfit
