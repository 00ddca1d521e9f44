// Extraction stages after the weights: the trail's ends found on the profile, the noise
// between columns, the columns without a measurement, and the samples in time order.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "trail/robust.h"

namespace lumentrace::trail::stages {

namespace {

// The trail's level: the median of the smoothed profile above half its 98th percentile;
// NaN when nothing is above 0.
double LevelOf(const std::vector<double>& smooth)
{
    std::vector<double> finite;
    for (double v : smooth)
        if (!std::isnan(v)) finite.push_back(v);
    if (finite.empty()) return std::numeric_limits<double>::quiet_NaN();
    const double top = numerics::RankValue(finite, 0.98);
    if (!(top > 0)) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> bright;
    for (double v : smooth)
        if (v > 0.5 * top) bright.push_back(v);
    return robust::Median(bright);
}

} // namespace

TrailEnds FindEnds(const std::vector<double>& flux, const std::vector<double>& sigma, int lo)
{
    TrailEnds ends;
    int half = 2; // samples each side of the running median
    std::vector<double> smooth = robust::RunningMedian(flux, half);
    double level = LevelOf(smooth);
    if (!(level > 0)) return ends;
    // A faint trail's half level must stand 5 sigma above the smoothed sky's noise (a
    // running median of n samples has some 1.25 / sqrt(n) of a sample's), or noise beyond
    // its ends crosses it: a wider median then.
    std::vector<double> noise;
    for (size_t k = 0; k < flux.size(); ++k)
        if (smooth[k] > 0.5 * level && sigma[k] > 0) noise.push_back(sigma[k]);
    const double snr = noise.empty() ? 0 : level / robust::Median(noise);
    const double needed = std::pow(2 * 5 * 1.25 / std::max(snr, 0.5), 2); // samples
    if (snr > 0 && needed > 2 * half + 1) {
        half = std::min(50, static_cast<int>(std::ceil((needed - 1) / 2)));
        smooth = robust::RunningMedian(flux, half);
        level = LevelOf(smooth);
        if (!(level > 0)) return ends;
    }
    const double threshold = 0.5 * level;
    const long n = static_cast<long>(smooth.size());
    for (long k = 0; k < n; ++k)
        if (smooth[static_cast<size_t>(k)] > threshold) {
            if (ends.first < 0) ends.first = k;
            ends.last = k;
        }
    auto crossing = [&](long k, long towards) {
        // Sub-column position between k (above) and its neighbour towards the outside.
        const long o = k + towards;
        if (o < 0 || o >= n || std::isnan(smooth[static_cast<size_t>(o)]))
            return static_cast<double>(k);
        const double u = smooth[static_cast<size_t>(k)], v = smooth[static_cast<size_t>(o)];
        return static_cast<double>(k) + static_cast<double>(towards) * (u - threshold) / (u - v);
    };
    ends.found = true;
    ends.start = lo + crossing(ends.first, -1);
    ends.end = lo + crossing(ends.last, +1);
    return ends;
}

void ScatterNoise(const TrailEnds& ends, const std::vector<double>& flux,
                  std::vector<double>& sigma)
{
    std::vector<double> steps;
    for (long k = ends.first + 2; k + 1 <= ends.last - 2; ++k) {
        const double d = flux[static_cast<size_t>(k + 1)] - flux[static_cast<size_t>(k)];
        if (d == d) steps.push_back(d);
    }
    if (steps.size() < 20) return;
    std::vector<double> work = steps;
    const double centre = robust::Median(work);
    const double scatter = robust::MadSigma(steps, centre) / std::sqrt(2.0);
    for (long k = ends.first; k <= ends.last; ++k) {
        double& s = sigma[static_cast<size_t>(k)];
        if (s == s) s = std::max(s, scatter);
    }
}

int InterpolateGaps(std::vector<double>& flux, std::vector<double>& sigma, long from, long to)
{
    const long n = static_cast<long>(flux.size());
    int interpolated = 0;
    long previous = -1;
    for (long k = 0; k <= n; ++k) {
        if (k < n && std::isnan(flux[static_cast<size_t>(k)])) continue;
        for (long m = previous + 1; m < k; ++m) {
            const size_t mm = static_cast<size_t>(m);
            const bool hasLeft = previous >= 0, hasRight = k < n;
            if (!hasLeft && !hasRight) break;
            const size_t l = static_cast<size_t>(hasLeft ? previous : k);
            const size_t r = static_cast<size_t>(hasRight ? k : previous);
            const double t = hasLeft && hasRight ? static_cast<double>(m - previous) /
                                                       static_cast<double>(k - previous)
                                                 : 0.0;
            flux[mm] = flux[l] + (flux[r] - flux[l]) * t;
            sigma[mm] = std::max(sigma[l], sigma[r]);
            if (m >= from && m <= to) ++interpolated;
        }
        previous = k;
    }
    return interpolated;
}

void MakeSamples(const Columns& cols, const ColumnFlux& f, const SkyModel& sky, int from, int to,
                 const ExtractOptions& options, Extraction& ex)
{
    const int bin = options.bin;
    const int count = (to - from + 1) / bin;
    int unmeasured = 0;
    for (int s = 0; s < count; ++s) {
        Sample sample;
        double sum = 0, var = 0, skySum = 0;
        bool missing = false;
        for (int i = 0; i < bin; ++i) {
            const int a = options.reverse ? to - s * bin - i : from + s * bin + i;
            const size_t k = cols.Of(a);
            if (std::isnan(f.flux[k])) {
                missing = true;
                continue;
            }
            sum += f.flux[k];
            var += f.sigma[k] * f.sigma[k];
            skySum += sky.perColumn[k];
            sample.rejectedPixels += f.rejected[k] + f.blanks[k];
        }
        sample.column = options.reverse ? to - s * bin : from + s * bin;
        if (missing) {
            ++unmeasured;
            sum = 0;
        }
        sample.intensity = sum;
        sample.sigma = std::sqrt(var);
        sample.sky = skySum / bin;
        ex.rejectedPixels += sample.rejectedPixels;
        ex.samples.push_back(sample);
    }
    if (unmeasured)
        ex.messages.push_back(
            {Severity::Warning, std::to_string(unmeasured) +
                                    " samples had too few usable pixels and are written as 0."});

    // Summary figures over the trail itself.
    std::vector<double> on, ratio;
    for (const Sample& s : ex.samples) {
        const double a = options.reverse ? s.column - (bin - 1) / 2.0 : s.column + (bin - 1) / 2.0;
        if (a < ex.trailStart || a > ex.trailEnd) continue;
        on.push_back(s.intensity);
        if (s.sigma > 0) ratio.push_back(s.intensity / s.sigma);
    }
    ex.medianFlux = on.empty() ? 0 : robust::Median(on);
    ex.signalToNoise = ratio.empty() ? 0 : robust::Median(ratio);
    ex.lowEndCut = ex.trailStart <= cols.lo + 0.5;
    ex.highEndCut = ex.trailEnd >= cols.hi - 0.5;
    if (ex.lowEndCut)
        ex.messages.push_back({Severity::Warning, "The trail begins at the image's edge."});
    if (ex.highEndCut)
        ex.messages.push_back({Severity::Warning, "The trail ends at the image's edge."});
}

} // namespace lumentrace::trail::stages
