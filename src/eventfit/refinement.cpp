#include "eventfit/refinement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "threads/runner.h"

namespace lumentrace::eventfit {

namespace {

constexpr size_t P = kParameterCount;
constexpr double kMinimumGap = 0.2;  // samples between disappearance and reappearance

// Cholesky solve of the free parameters' system; false when not positive definite.
bool Solve(std::vector<double> a, std::vector<double>& b, size_t n)
{
    // The factor overwrites the lower triangle of a, which is a by-value copy, so callers can
    // reuse their matrix. The upper triangle is not read. A failure returns before b is touched;
    // otherwise b ends up holding the solution. For rows (4, 2) and (2, 3) with b = (2, 3), the
    // factor is (2), (1, 1.414) and the solution (0, 1).
    for (size_t j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        a[j * n + j] = d;
        for (size_t i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = s / d;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        double s = b[i];
        for (size_t k = 0; k < i; ++k) s -= a[i * n + k] * b[k];
        b[i] = s / a[i * n + i];
    }
    // The back substitution needs the transposed factor, so it reads column i of the lower
    // triangle.
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t k = i + 1; k < n; ++k) s -= a[k * n + i] * b[k];
        b[i] = s / a[i * n + i];
    }
    return true;
}

// With J the whitened derivatives of the mean and u the whitened residuals (data minus mean), a is
// J^T J, g is J^T u and chi is the sum of u squared. Solving a x = g therefore gives a step to add
// to the parameters. Without a Jacobian, a and g stay zero.
struct Normal {
    std::vector<double> a;  // P x P
    std::vector<double> g;  // P
    double chi = 0;
};

// Whitened residuals and Jacobian of all spans, accumulated into the normal equations.
// The noise weights come from `weightsAt` (the edge scans hold them at the scan's centre).
Normal Accumulate(const RefineSetup& setup, const Parameters& p, const Parameters& weightsAt,
                  RefineScratch& s, bool withJacobian)
{
    Normal out;
    out.a.assign(P * P, 0.0);
    out.g.assign(P, 0.0);
    const bool sameWeights = &p == &weightsAt;
    for (const ModelSpan& span : setup.spans) {
        const size_t n = span.count;
        s.mean.resize(n);
        s.light.resize(n);
        s.z.resize(n);
        s.u.resize(n);
        if (withJacobian) {
            s.jacobian.resize(n * P);
            s.jz.resize(n * P);
            s.ju.resize(n * P);
        }
        if (!sameWeights) {
            EvaluateModel(weightsAt, setup.trendCentre, span, s.mean, {}, s.light);
        }
        EvaluateModel(p, setup.trendCentre, span, s.mean,
                      withJacobian ? std::span<double>(s.jacobian) : std::span<double>(),
                      sameWeights ? std::span<double>(s.light) : std::span<double>());
        for (size_t i = 0; i < n; ++i) {
            const double inv = 1.0 / SampleSigma(setup.noise, s.light[i]);
            s.z[i] = (setup.data[span.first + i] - s.mean[i]) * inv;
            if (withJacobian)
                for (size_t c = 0; c < P; ++c) s.jz[i * P + c] = s.jacobian[i * P + c] * inv;
        }
        Whiten(setup.noise.ar, s.z, s.u);
        for (size_t i = 0; i < n; ++i) out.chi += s.u[i] * s.u[i];
        if (!withJacobian) continue;
        Whiten(setup.noise.ar, s.jz, s.ju, P);
        for (size_t i = 0; i < n; ++i) {
            const double* row = &s.ju[i * P];
            for (size_t r = 0; r < P; ++r) {
                if (row[r] == 0.0) continue;
                out.g[r] += row[r] * s.u[i];
                for (size_t c = 0; c <= r; ++c) out.a[r * P + c] += row[r] * row[c];
            }
        }
    }
    for (size_t r = 0; r < P; ++r)
        for (size_t c = 0; c < r; ++c) out.a[c * P + r] = out.a[r * P + c];
    return out;
}

}  // namespace

// The order matters, since each edge's limits use edges already clamped. The end stays at least
// three minimum gaps after the start, leaving room for both dip edges between them. With start 10
// and end 12, the disappearance is held to 10.2..11.6; at 11.6 it leaves the reappearance only
// 11.8.
void Constrain(Parameters& p, double length)
{
    p[kParBlur] = std::clamp(p[kParBlur], kMinimumBlur, std::max(1.0, 0.25 * length));
    p[kParStart] = std::clamp(p[kParStart], -0.5, length - 0.5);
    p[kParEnd] = std::clamp(p[kParEnd], p[kParStart] + 3 * kMinimumGap, length - 0.5 + 1e-9);
    p[kParDisappearance] =
        std::clamp(p[kParDisappearance], p[kParStart] + kMinimumGap, p[kParEnd] - 2 * kMinimumGap);
    p[kParReappearance] = std::clamp(p[kParReappearance], p[kParDisappearance] + kMinimumGap,
                                     p[kParEnd] - kMinimumGap);
    p[kParLoss] = std::clamp(p[kParLoss], -0.5, 1.25);
}

// Levenberg-Marquardt descent. Each iteration tries up to twelve damping values from the same
// normal equations until a step is accepted. If the iterations run out first, converged keeps its
// initial value and the best parameters so far are returned.
RefineResult Refine(const RefineSetup& setup, Parameters p, RefineScratch& scratch)
{
    RefineResult result;
    size_t total = 0;
    for (const ModelSpan& span : setup.spans) total += span.count;
    const double length = static_cast<double>(setup.data.size());
    // Maps the rows of the reduced system to parameter indices; a fixed blur is left out, so steps
    // do not change it.
    std::vector<size_t> free;
    for (size_t c = 0; c < P; ++c)
        if (!(setup.fixBlur && c == kParBlur)) free.push_back(c);
    const size_t m = free.size();
    Constrain(p, length);
    Normal current = Accumulate(setup, p, p, scratch, true);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < setup.maximumIterations; ++iteration) {
        bool improved = false;
        for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
            std::vector<double> a(m * m);
            std::vector<double> b(m);
            for (size_t r = 0; r < m; ++r) {
                b[r] = current.g[free[r]];
                for (size_t c = 0; c < m; ++c) a[r * m + c] = current.a[free[r] * P + free[c]];
                // Marquardt's scaling, with a floor for a parameter the data barely sees.
                a[r * m + r] += lambda * a[r * m + r] + 1e-12;
            }
            if (!Solve(a, b, m)) {
                lambda *= 10;
                continue;
            }
            Parameters trial = p;
            for (size_t r = 0; r < m; ++r) trial[free[r]] += b[r];
            Constrain(trial, length);
            // Computed with the Jacobian although only chi is needed for the decision, so that an
            // accepted trial already brings the equations of the next iteration.
            Normal next = Accumulate(setup, trial, trial, scratch, true);
            const double chi = next.chi;
            // A NaN misfit fails this test too and leads to stronger damping.
            if (chi <= current.chi) {
                double moved = 0;
                // Covers the four edges and the blur, the parameters measured in samples; the
                // levels, trend and loss are judged through the gain alone.
                for (size_t c = 0; c <= kParBlur; ++c) moved = std::max(moved, std::abs(trial[c] - p[c]));
                const double gain = current.chi - chi;
                p = trial;
                current = std::move(next);
                // Success moves towards a plain Gauss-Newton step, failure towards a short, scaled
                // gradient step. From 1e-3, one rejection gives 8e-3 and the next acceptance
                // 1.6e-3.
                lambda = std::max(lambda * 0.2, 1e-9);
                improved = true;
                if (moved < 1e-5 && gain <= 1e-9 * (1.0 + current.chi)) result.converged = true;
            } else {
                lambda *= 8;
            }
        }
        if (!improved) {
            result.converged = true;  // no step lowers the misfit: a minimum
            break;
        }
        if (result.converged) break;
    }
    result.parameters = p;
    result.chiSquare = current.chi;
    (void)total;
    // Covariance from the curvature of the free parameters.
    result.covariance.assign(P * P, 0.0);
    // Rebuilt without damping, because lambda would shrink the variances. The residuals are
    // already in units of sigma, so the inverse is not rescaled by the misfit.
    std::vector<double> a(m * m);
    for (size_t r = 0; r < m; ++r)
        for (size_t c = 0; c < m; ++c) a[r * m + c] = current.a[free[r] * P + free[c]];
    for (size_t r = 0; r < m; ++r) a[r * m + r] += 1e-12;
    for (size_t c = 0; c < m; ++c) {
        std::vector<double> e(m, 0.0);
        e[c] = 1.0;
        // The matrix is the same for each column, so a failure shows at the first one and leaves
        // the covariance all zero. A fixed blur keeps a zero row and column.
        if (!Solve(a, e, m)) break;
        for (size_t r = 0; r < m; ++r) result.covariance[free[r] * P + free[c]] = e[r];
    }
    return result;
}

}  // namespace lumentrace::eventfit

namespace lumentrace::eventfit {

double ChiSquare(const RefineSetup& setup, const Parameters& p, const Parameters& weightsAt,
                 RefineScratch& scratch)
{
    return Accumulate(setup, p, weightsAt, scratch, false).chi;
}

namespace {

// The setup's spans cut to samples lo..hi: the only ones a change of the parameters there
// moves.
RefineSetup Within(const RefineSetup& setup, double lo, double hi)
{
    RefineSetup near = setup;
    near.spans.clear();
    for (const ModelSpan& span : setup.spans) {
        // Both limits are inclusive sample indices into the whole profile: a span of samples
        // 10..29 cut to 5..14 becomes first 10, count 5. Whitening restarts at the cut, so misfits
        // are comparable only between calls with the same cut.
        const double first = std::max(lo, static_cast<double>(span.first));
        const double last = std::min(hi, static_cast<double>(span.first + span.count) - 1);
        if (last >= first) near.spans.push_back({static_cast<size_t>(first), static_cast<size_t>(last - first) + 1});
    }
    return near;
}

// The misfit at p with the loss re-solved (the mean is linear in it), and that loss: a
// partial dip's edge moved with its depth held finds the shallower, wider dip it started
// in better than the deeper, narrower one it belongs to.
std::pair<double, double> ChiSquareOverLoss(const RefineSetup& setup, const Parameters& p,
                                            const Parameters& weightsAt, RefineScratch& s)
{
    double chi = 0;
    double cross = 0;  // whitened residual times whitened loss column
    double norm = 0;   // whitened loss column squared
    for (const ModelSpan& span : setup.spans) {
        const size_t n = span.count;
        s.mean.resize(n);
        s.light.resize(n);
        s.z.resize(n);
        s.u.resize(n);
        s.jacobian.resize(n * P);
        s.jz.resize(n);
        s.ju.resize(n);
        EvaluateModel(weightsAt, setup.trendCentre, span, s.mean, {}, s.light);
        EvaluateModel(p, setup.trendCentre, span, s.mean, s.jacobian, {});
        for (size_t i = 0; i < n; ++i) {
            const double inv = 1.0 / SampleSigma(setup.noise, s.light[i]);
            s.z[i] = (setup.data[span.first + i] - s.mean[i]) * inv;
            s.jz[i] = s.jacobian[i * P + kParLoss] * inv;
        }
        Whiten(setup.noise.ar, s.z, s.u);
        Whiten(setup.noise.ar, s.jz, s.ju);
        for (size_t i = 0; i < n; ++i) {
            chi += s.u[i] * s.u[i];
            cross += s.u[i] * s.ju[i];
            norm += s.ju[i] * s.ju[i];
        }
    }
    if (!(norm > 0)) return {chi, p[kParLoss]};
    const double loss = std::clamp(p[kParLoss] + cross / norm, -0.5, 1.25);
    const double step = loss - p[kParLoss];
    return {chi - 2.0 * step * cross + step * step * norm, loss};
}

}  // namespace

// Edges are scanned in turn, each starting from the moves already made in this pass, and then
// everything is refined together. The returned misfit is at most that of the first refinement.
// kScanStep must be positive for the scan to end.
RefineResult RefineWithScan(const RefineSetup& setup, Parameters p, RefineScratch& scratch,
                            double kScanHalfWidth, double kScanStep)
{
    const double length = static_cast<double>(setup.data.size());
    RefineResult result = Refine(setup, p, scratch);
    for (int pass = 0; pass < 2; ++pass) {
        p = result.parameters;
        bool moved = false;
        for (size_t c = kParStart; c <= kParEnd; ++c) {
            // Only the samples near this edge change while it moves.
            const double reach = EdgeReach(p[kParBlur]) + kScanHalfWidth + 2.0;
            // With blur 1 and a half width of 3 the reach is 9.5 + 3 + 2 = 14.5, so an edge at 100
            // is judged on samples 85..115.
            const double lo = std::max(0.0, std::floor(p[c] - reach));
            const double hi = std::min(length - 1, std::ceil(p[c] + reach));
            const RefineSetup near = Within(setup, lo, hi);
            if (near.spans.empty()) continue;
            // The dip's own edges re-solve its depth at each position; the trail's ends
            // leave it unchanged.
            const bool dipEdge = c == kParDisappearance || c == kParReappearance;
            auto misfit = [&](const Parameters& trial) {
                return dipEdge ? ChiSquareOverLoss(near, trial, p, scratch)
                               : std::pair<double, double>{ChiSquare(near, trial, p, scratch), trial[kParLoss]};
            };
            // The unmoved edge is scored by the same function and weights as the trials; for a dip
            // edge its loss is re-solved as well, so a shift has to win by its position.
            auto [best, bestLoss] = misfit(p);
            double bestPosition = p[c];
            for (double offset = -kScanHalfWidth; offset <= kScanHalfWidth + 1e-9; offset += kScanStep) {
                if (offset == 0.0) continue;
                Parameters trial = p;
                trial[c] += offset;
                Constrain(trial, length);
                // A position that Constrain pulled back is not the one asked for, so it is
                // dropped.
                if (std::abs(trial[c] - (p[c] + offset)) > 1e-9) continue;
                const auto [chi, loss] = misfit(trial);
                if (chi < best) {
                    best = chi;
                    bestPosition = trial[c];
                    bestLoss = loss;
                }
            }
            if (bestPosition != p[c]) {
                p[c] = bestPosition;
                p[kParLoss] = bestLoss;
                moved = true;
            }
        }
        if (!moved) break;
        const RefineResult again = Refine(setup, p, scratch);
        // Compared over the full setup, not the cut spans; a shift that looked better locally but
        // does not lower the total misfit is discarded.
        if (again.chiSquare < result.chiSquare) result = again;
        else break;
    }
    return result;
}

std::vector<Parameters> DipCandidateStarts(const RefineSetup& setup, const Parameters& p, RefineScratch& scratch,
                                           double halfWidth, double step)
{
    const double length = static_cast<double>(setup.data.size());
    const double d = p[kParDisappearance];
    const double r = p[kParReappearance];
    // Each dip edge may move outward by halfWidth and inward by at least half the dip, so that a
    // much narrower dip inside the fitted one can be found.
    const double inward = std::max(halfWidth, 0.5 * (r - d));
    // Limits the grid to about 25 positions per edge. For a dip from 100 to 120 with halfWidth 4
    // and step 0.5, inward is 10 and the grid 14 / 24 = 0.58.
    const double grid = std::max(step, (inward + halfWidth) / 24.0);
    const double reach = EdgeReach(p[kParBlur]) + 2.0;
    const double lo = std::max(0.0, std::floor(d - halfWidth - reach));
    const double hi = std::min(length - 1, std::ceil(r + halfWidth + reach));
    const RefineSetup near = Within(setup, lo, hi);
    if (near.spans.empty()) return {};
    struct Candidate {
        double chi;
        Parameters at;
    };
    std::vector<Candidate> pairs;
    for (double dd = -halfWidth; dd <= inward + 1e-9; dd += grid) {
        for (double dr = -inward; dr <= halfWidth + 1e-9; dr += grid) {
            Parameters trial = p;
            trial[kParDisappearance] = d + dd;
            trial[kParReappearance] = r + dr;
            // Also drops pairs whose edges have crossed.
            if (trial[kParReappearance] - trial[kParDisappearance] < 2 * kMinimumGap) continue;
            Constrain(trial, length);
            if (std::abs(trial[kParDisappearance] - (d + dd)) > 1e-9 ||
                std::abs(trial[kParReappearance] - (r + dr)) > 1e-9)
                continue;
            // The noise weights follow the trial's own dip: held at the fitted dip's, every
            // sample that dip wrongly dims would count against the others.
            const auto [chi, loss] = ChiSquareOverLoss(near, trial, trial, scratch);
            trial[kParLoss] = loss;
            pairs.push_back({chi, trial});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Candidate& a, const Candidate& b) { return a.chi < b.chi; });
    // The best few pairs at least two samples from the fitted one and from each other.
    auto apart = [](const Parameters& a, const Parameters& b) {
        // The shifts of both edges are added, so moving each by one sample is just enough.
        return std::abs(a[kParDisappearance] - b[kParDisappearance]) +
                   std::abs(a[kParReappearance] - b[kParReappearance]) >= 2.0;
    };
    std::vector<Parameters> starts;
    // Taken in order of rising misfit, so of several close pairs the best one is kept. At most
    // three starts are returned, possibly none; they carry the re-solved loss but are not refined.
    for (const Candidate& c : pairs) {
        if (starts.size() == 3) break;
        if (!apart(c.at, p)) continue;
        if (std::all_of(starts.begin(), starts.end(), [&](const Parameters& s) { return apart(c.at, s); }))
            starts.push_back(c.at);
    }
    return starts;
}

}  // namespace lumentrace::eventfit

namespace lumentrace::eventfit {

namespace {
// Rounds of refinement, the noise re-measured between them.
constexpr int kNoiseRounds = 3;
// At low S/N the noise leaves other maxima of the likelihood a few samples from an edge;
// the fit scans for them finely.
constexpr double kScanHalfWidth = 6.0;  // samples
constexpr double kScanStep = 0.25;      // samples
// Blur sigmas the fit restarts from when its blur came out under kBlurRestartBelow, samples.
constexpr double kBlurRestarts[] = {0.5, 1.0, 2.0};
constexpr double kBlurRestartBelow = 0.3;

void SetOutliersToModel(std::vector<double>& cleaned, std::span<const size_t> rows, std::span<const double> mean)
{
    for (size_t k : rows) cleaned[k] = mean[k];
}
}  // namespace

EventRefinement RefineEvent(RefineSetup& setup, std::vector<double>& cleaned, std::vector<size_t> known,
                            Parameters p, int threads, const std::atomic<bool>* cancel)
{
    const size_t n = cleaned.size();
    setup.data = cleaned;
    EventRefinement out;
    std::vector<size_t>& outliers = out.outliers;
    outliers = std::move(known);
    std::sort(outliers.begin(), outliers.end());
    RefineScratch scratch;
    RefineResult refined;
    std::vector<double> mean(n);
    std::vector<double> light(n);
    for (int round = 0; round < kNoiseRounds; ++round) {
        refined = Refine(setup, p, scratch);
        p = refined.parameters;
        EvaluateModel(p, setup.trendCentre, {0, n}, mean, {}, light);
        SetOutliersToModel(cleaned, outliers, mean);
        setup.noise = MeasureNoise(cleaned, p, setup.trendCentre, outliers);
        // The first round's model can still be off by whole samples at an edge: outliers
        // are judged against it from the second round on.
        if (round > 0) {
            const std::vector<size_t> more = FindOutliersByModel(cleaned, mean, light, setup.noise, p);
            if (!more.empty()) {
                std::vector<size_t> all;
                std::set_union(outliers.begin(), outliers.end(), more.begin(), more.end(), std::back_inserter(all));
                outliers = std::move(all);
                SetOutliersToModel(cleaned, outliers, mean);
                setup.noise = MeasureNoise(cleaned, p, setup.trendCentre, outliers);
            }
        }
        if (cancel && cancel->load()) return out;
    }
    refined = RefineWithScan(setup, p, scratch, kScanHalfWidth, kScanStep);
    // Restarts from the best other pairs of dip edges, then, for a blur that came out
    // under a fraction of a sample, from a few other blurs: below that the blur barely
    // changes the integrated samples, so a faint profile's fit that reached the blur's
    // floor cannot climb back out. The lowest misfit is kept.
    std::vector<RefineScratch> restartScratch(static_cast<size_t>(std::max(threads, 1)));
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
    out.fit = refined;
    return out;
}

}  // namespace lumentrace::eventfit
