// Extraction stages of the weights: the aperture sum, Horne's (1986) optimal extraction
// with an empirical cross profile and rejection of the pixels it does not explain, and the
// gain told by the star's own photon noise in the residuals.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "threads/runner.h"
#include "trail/robust.h"

namespace lumentrace::trail::stages {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRejectSigma = 5; // cosmic-ray threshold of the optimal extraction

// Sorts in parts on the pool's threads, then merges them: the same order as one sort,
// since pairs that compare equal are equal.
void SortInParts(std::vector<std::pair<double, double>>& v)
{
    const size_t parts = threads::Parts(v.size(), 1024);
    std::vector<size_t> bounds(parts + 1);
    for (size_t i = 0; i <= parts; ++i)
        bounds[i] = v.size() * i / parts;
    threads::For(v.size(), 1024, [&](size_t part, size_t begin, size_t end) {
        (void)part;
        std::sort(v.begin() + static_cast<long>(begin), v.begin() + static_cast<long>(end));
    });
    for (size_t width = 1; width < parts; width *= 2)
        for (size_t i = 0; i + width < parts; i += 2 * width)
            std::inplace_merge(v.begin() + static_cast<long>(bounds[i]),
                               v.begin() + static_cast<long>(bounds[i + width]),
                               v.begin() +
                                   static_cast<long>(bounds[std::min(parts, i + 2 * width)]));
}

double ApertureWeight(const ApertureGeometry& g, double d)
{
    return std::clamp(g.halfWidth + 0.5 - std::fabs(d), 0.0, 1.0);
}

bool Usable(const Columns& cols, size_t ii)
{
    return !std::isnan(cols.value[ii]) && !cols.rejected[ii];
}

// For the gain estimate: each usable pixel's signal (image units) and its squared residual
// over the sky variance, scaled up by the share of its variance the fit left it (with
// equal weights 1 - P^2/sum(P^2)).
void AddGainPairs(const Columns& cols, size_t k, const std::vector<double>& p, double f,
                  double vs, std::vector<std::pair<double, double>>& pairs)
{
    const ColumnPixels& cp = cols.index[k];
    double sumP2 = 0;
    for (int i = 0; i < cp.count; ++i)
        if (Usable(cols, static_cast<size_t>(cp.first + i)))
            sumP2 += p[static_cast<size_t>(i)] * p[static_cast<size_t>(i)];
    for (int i = 0; i < cp.count; ++i) {
        const size_t ii = static_cast<size_t>(cp.first + i);
        if (!Usable(cols, ii)) continue;
        const double pi = p[static_cast<size_t>(i)];
        const double signal = f * pi;
        const double keep = 1 - pi * pi / sumP2;
        if (!(signal > 0) || keep < 0.2) continue;
        const double r = cols.value[ii] - cols.sky[ii] - signal;
        pairs.emplace_back(signal, r * r / keep / vs);
    }
}

} // namespace

ColumnFlux ApertureSums(const Columns& cols, const ApertureGeometry& g,
                        const std::vector<double>& skyVariance)
{
    const size_t n = cols.Size();
    ColumnFlux f;
    f.flux.assign(n, kNaN);
    f.sigma.assign(n, kNaN);
    f.blanks.assign(n, 0);
    f.rejected.assign(n, 0);
    threads::For(n, 512, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const ColumnPixels& cp = cols.index[k];
            double s = 0, w2 = 0;
            for (int i = cp.first; i < cp.first + cp.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                const double w = ApertureWeight(g, cols.offset[ii]);
                if (std::isnan(cols.value[ii])) {
                    ++f.blanks[k];
                    continue;
                }
                s += w * (cols.value[ii] - cols.sky[ii]);
                w2 += w * w;
            }
            f.flux[k] = s;
            f.sigma[k] = std::sqrt(w2 * skyVariance[k]);
        }
    });
    return f;
}

void ApertureMethod(const Columns& cols, const ApertureGeometry& g, double gain, ColumnFlux& f)
{
    // Blank pixels: the sum is scaled up by the profile weight they would have carried.
    std::vector<double> smooth;
    const std::vector<char> shaping = ShapingColumns(cols, f.flux, f.blanks, smooth);
    const StackedProfile profile = StackProfile(cols, smooth, shaping, g.halfWidth);
    for (size_t k = 0; k < cols.Size(); ++k) {
        if (!f.blanks[k]) continue;
        const ColumnPixels& cp = cols.index[k];
        double all = 0, present = 0;
        for (int i = cp.first; i < cp.first + cp.count; ++i) {
            const size_t ii = static_cast<size_t>(i);
            const double wp = ApertureWeight(g, cols.offset[ii]) * profile.At(cols.offset[ii]);
            all += wp;
            if (!std::isnan(cols.value[ii])) present += wp;
        }
        f.flux[k] =
            present > kMinProfilePresent * all && all > 0 ? f.flux[k] * all / present : kNaN;
        f.sigma[k] = present > 0 ? f.sigma[k] * all / present : kNaN;
    }
    // The star's own photon noise, when the gain is known.
    if (gain > 0)
        for (size_t k = 0; k < cols.Size(); ++k)
            if (f.flux[k] > 0) f.sigma[k] = std::sqrt(f.sigma[k] * f.sigma[k] + f.flux[k] / gain);
}

OptimalFit FitColumn(Columns& cols, size_t k, const std::vector<double>& p, double start,
                     double vs, double inverseGain, bool reject, int blanks)
{
    const ColumnPixels& cp = cols.index[k];
    for (int i = cp.first; i < cp.first + cp.count; ++i)
        cols.rejected[static_cast<size_t>(i)] = 0;
    OptimalFit fit;
    double& f = fit.flux;
    f = start;
    for (int iteration = 0; iteration < cp.count; ++iteration) {
        // Weighted estimate with the variance of the current model.
        for (int round = 0; round < 2; ++round) {
            double num = 0, den = 0;
            for (int i = 0; i < cp.count; ++i) {
                const size_t ii = static_cast<size_t>(cp.first + i);
                if (!Usable(cols, ii)) continue;
                const double pi = p[static_cast<size_t>(i)];
                const double v = vs + std::max(f * pi, 0.0) * inverseGain;
                num += pi * (cols.value[ii] - cols.sky[ii]) / v;
                den += pi * pi / v;
            }
            if (!(den > 0)) break;
            f = num / den;
            fit.inverseVariance = den;
        }
        if (!(fit.inverseVariance > 0)) break;
        // The worst pixel beyond the threshold is a cosmic ray; one at a time.
        double worst = kRejectSigma * kRejectSigma;
        int worstIndex = -1;
        for (int i = 0; i < cp.count; ++i) {
            const size_t ii = static_cast<size_t>(cp.first + i);
            if (!Usable(cols, ii)) continue;
            const double pi = p[static_cast<size_t>(i)];
            const double v = vs + std::max(f * pi, 0.0) * inverseGain;
            const double r = cols.value[ii] - cols.sky[ii] - f * pi;
            if (r * r / v > worst) {
                worst = r * r / v;
                worstIndex = i;
            }
        }
        if (!reject || worstIndex < 0 || fit.rejected + blanks + 1 > cp.count / 2) break;
        cols.rejected[static_cast<size_t>(cp.first + worstIndex)] = 1;
        ++fit.rejected;
    }
    return fit;
}

void OptimalMethod(Columns& cols, const ApertureGeometry& g, const SkyModel& sky,
                   bool estimateGain, ColumnFlux& f, Extraction& ex)
{
    const size_t n = cols.Size();
    const std::vector<double> apertureFlux = f.flux;
    double inverseGain = ex.gain > 0 ? 1.0 / ex.gain : 0.0;
    const size_t firstStride = std::max<size_t>(1, n / 1500);
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass only shapes the profile and the gain estimate of the second, for
        // which some thousand columns are enough; the second pass takes every column.
        std::vector<double> smooth;
        std::vector<char> shaping = ShapingColumns(cols, f.flux, f.blanks, smooth);
        if (pass == 1)
            for (size_t k = 0; k < n; ++k)
                shaping[k] = shaping[k] && k % firstStride == 0;
        const StackedProfile profile = StackProfile(cols, smooth, shaping, g.halfWidth);
        const bool gainPass = estimateGain && pass == 0;
        // Each part's pairs for the gain estimate, joined in order below.
        std::vector<std::vector<std::pair<double, double>>> partPairs(threads::Parts(n, 256));
        threads::For(n, 256, [&](size_t part, size_t begin, size_t end) {
            std::vector<double> p;
            for (size_t k = begin; k < end; ++k) {
                if (pass == 0 && k % firstStride != 0) continue;
                const ColumnPixels& cp = cols.index[k];
                p.assign(static_cast<size_t>(cp.count), 0.0);
                double total = 0;
                for (int i = 0; i < cp.count; ++i) {
                    p[static_cast<size_t>(i)] =
                        profile.At(cols.offset[static_cast<size_t>(cp.first + i)]);
                    total += p[static_cast<size_t>(i)];
                }
                if (!(total > 0)) {
                    f.flux[k] = kNaN;
                    f.sigma[k] = kNaN;
                    continue;
                }
                for (double& x : p)
                    x /= total;
                const double start = std::isnan(apertureFlux[k]) ? 0 : apertureFlux[k];
                const OptimalFit fit = FitColumn(cols, k, p, start, sky.variance[k], inverseGain,
                                                 !gainPass, f.blanks[k]);
                // Too little of the profile left: no measurement.
                double present = 0;
                for (int i = 0; i < cp.count; ++i)
                    if (Usable(cols, static_cast<size_t>(cp.first + i)))
                        present += p[static_cast<size_t>(i)];
                if (!(fit.inverseVariance > 0) || present < kMinProfilePresent) {
                    f.flux[k] = kNaN;
                    f.sigma[k] = kNaN;
                } else {
                    f.flux[k] = fit.flux;
                    f.sigma[k] = 1.0 / std::sqrt(fit.inverseVariance);
                }
                f.rejected[k] = fit.rejected;
                if (gainPass && !std::isnan(f.flux[k]))
                    AddGainPairs(cols, k, p, fit.flux, sky.variance[k], partPairs[part]);
            }
        });
        if (!gainPass) continue;
        std::vector<std::pair<double, double>> gainPairs;
        for (const auto& part : partPairs)
            gainPairs.insert(gainPairs.end(), part.begin(), part.end());
        if (const auto slope = InverseGainFromResiduals(gainPairs, sky.typicalVariance)) {
            inverseGain = *slope;
            ex.gain = 1.0 / *slope;
            ex.gainSource = "estimated";
            ex.gainFrom = ValueFrom::Estimated;
        }
    }
}

std::optional<double> InverseGainFromResiduals(std::vector<std::pair<double, double>>& pairs,
                                               double skyVariance)
{
    // Photon noise of the star: the residuals grow by signal/gain. Medians in groups of
    // equal signal keep cosmic rays out (a Gaussian's squared deviation has its median at
    // 0.455 sigma^2). Some thousands of pixels are plenty for eight medians.
    if (pairs.size() > 8000) {
        const size_t stride = pairs.size() / 8000 + 1;
        size_t kept = 0;
        for (size_t i = 0; i < pairs.size(); i += stride)
            pairs[kept++] = pairs[i];
        pairs.resize(kept);
    }
    SortInParts(pairs);
    const size_t groups = 8;
    std::vector<std::pair<double, double>> points; // signal, excess variance
    if (pairs.size() >= groups * 20) {
        std::vector<double> ys;
        for (size_t gi = 0; gi < groups; ++gi) {
            const size_t b = pairs.size() * gi / groups;
            const size_t e = pairs.size() * (gi + 1) / groups;
            ys.clear();
            double sx = 0;
            for (size_t i = b; i < e; ++i) {
                sx += pairs[i].first;
                ys.push_back(pairs[i].second);
            }
            const double x = sx / static_cast<double>(e - b);
            // median(r^2 / vs) = 0.455 (1 + x / (g vs)): the excess variance
            const double excess = (robust::Median(ys) / 0.4549 - 1) * skyVariance;
            points.emplace_back(x, excess);
        }
    }
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = sxx > 0 ? sxy / sxx : 0;
    // The star's photon noise tells the gain only when it stands out of the sky's in its
    // brightest pixels (by half the sky variance, at the slope's lower bound) and the slope
    // is known to a fifth or better; else the gain stays unknown rather than a figure made
    // of the scatter.
    double ss = 0;
    for (const auto& [x, y] : points)
        ss += (y - slope * x) * (y - slope * x);
    const double slopeError = points.size() > 1 && sxx > 0
                                  ? std::sqrt(ss / static_cast<double>(points.size() - 1) / sxx)
                                  : 0;
    const bool told = !points.empty() && slope > 0 && std::isfinite(slope) &&
                      (slope - 2 * slopeError) * points.back().first >= 0.5 * skyVariance &&
                      slope >= 5 * slopeError;
    if (!told) return std::nullopt;
    return slope;
}

} // namespace lumentrace::trail::stages
