// Extraction stages of the sky and the cross profile: the sky bands smoothed along the
// trail and laid under the aperture, and the profile stacked over the trail's columns.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "threads/runner.h"
#include "trail/robust.h"

namespace lumentrace::trail::stages {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSkyHalfWindow = 25;   // columns each side for smoothing the sky along the trail
constexpr int kShapeHalfWindow = 12; // columns each side for the flux that shapes the profile
// Share of the flux below which the stacked profile's own noise is left alone.
constexpr double kProfileNoiseFloor = 1e-3;

// Fills NaN bins of a profile from their neighbours: on the straight line between the two
// about them, at their positions (a filled bin takes its centre); the nearest beyond the
// last; all zero when no bin has a value.
void FillProfileGaps(std::vector<double>& fraction, std::vector<double>& position)
{
    const long bins = static_cast<long>(fraction.size());
    auto at = [&](long b) -> double& { return fraction[static_cast<size_t>(b)]; };
    auto x = [&](long b) { return position[static_cast<size_t>(b)]; };
    long last = -1;
    for (long b = 0; b < bins; ++b) {
        if (std::isnan(at(b))) continue;
        if (last < 0)
            for (long k = 0; k < b; ++k)
                at(k) = at(b);
        else
            for (long k = last + 1; k < b; ++k)
                at(k) = x(b) > x(last) ? at(last) + (at(b) - at(last)) * (x(k) - x(last)) /
                                                         (x(b) - x(last))
                                       : at(last);
        last = b;
    }
    if (last < 0) {
        fraction.assign(fraction.size(), 0.0);
        return;
    }
    for (long k = last + 1; k < bins; ++k)
        at(k) = at(last);
}

// A band's level along the trail: the mean over the window of the columns that lie within
// 3 sigmas of the running median, so that a star crossing the band is left out (with no
// scatter at all, any column off the median). The median itself would keep only some two
// thirds of the sky's information, and a sky-dominated trail's flux would carry that much
// more of the bands' noise.
std::vector<double> SmoothBand(const std::vector<double>& band)
{
    const std::vector<double> median = robust::RunningMedian(band, kSkyHalfWindow);
    std::vector<double> deviations;
    for (size_t k = 0; k < band.size(); ++k)
        if (!std::isnan(band[k]) && !std::isnan(median[k])) deviations.push_back(band[k] - median[k]);
    if (deviations.empty()) return median;
    std::vector<double> work = deviations;
    const double centre = robust::Median(work);
    const double sigma = robust::MadSigma(deviations, centre);
    std::vector<double> kept = band;
    for (size_t k = 0; k < kept.size(); ++k)
        if (std::isnan(median[k]) || std::fabs(kept[k] - median[k]) > 3 * sigma)
            kept[k] = kNaN;
    std::vector<double> smooth = robust::RunningMean(kept, kSkyHalfWindow);
    // Where the window kept no column, the median still knows the level.
    for (size_t k = 0; k < smooth.size(); ++k)
        if (std::isnan(smooth[k])) smooth[k] = median[k];
    return smooth;
}

// A bell (1 + ((x - centre) / scale)^2)^-power whose half width at half maximum is
// `halfWidth` (pixels): a Moffat-like line spread; a power of infinity is the Gaussian.
struct Bell {
    double centre = 0, halfWidth = 1, power = kGaussian, amplitude = 0;
    static constexpr double kGaussian = std::numeric_limits<double>::infinity();
    double Shape(double x) const
    {
        const double u = (x - centre) / halfWidth;
        if (power == kGaussian) return std::exp(-std::log(2.0) * u * u);
        const double v = u * u * (std::exp2(1.0 / power) - 1.0);
        return std::exp(-power * std::log1p(v));
    }
};

// The profile's measured bins: offset (pixels), value and standard error.
struct ProfilePoint {
    double x, value, error;
};

// The bins with a value and a standard error, as points; `at` takes their indexes.
std::vector<ProfilePoint> PointsOf(const std::vector<double>& fraction,
                                   const std::vector<double>& errors, double halfRange,
                                   const std::vector<double>* positions,
                                   std::vector<size_t>* at = nullptr)
{
    std::vector<ProfilePoint> points;
    for (size_t b = 0; b < fraction.size(); ++b)
        if (!std::isnan(fraction[b]) && errors[b] > 0 && std::isfinite(errors[b])) {
            points.push_back({positions ? (*positions)[b]
                                        : static_cast<double>(b) * kProfileStep - halfRange,
                              fraction[b], errors[b]});
            if (at) at->push_back(b);
        }
    return points;
}

// Whether the bins' noise could move the flux: their noise summed over the pixels of the
// range, against the profile's sum over them (a fraction of the column's flux).
bool NoiseMovesTheFlux(const std::vector<ProfilePoint>& points, double halfRange)
{
    if (points.size() < 8) return false;
    std::vector<double> work;
    double level = 0;
    for (const ProfilePoint& q : points) {
        work.push_back(q.error);
        level += q.value / static_cast<double>(points.size());
    }
    const double pixels = 2 * halfRange;
    return robust::Median(work) * std::sqrt(pixels) >= kProfileNoiseFloor * level * pixels;
}

// Weighted squared misfit (chi-square) of the bell with its best amplitude (set in `bell`).
double Misfit(const std::vector<ProfilePoint>& points, Bell& bell)
{
    double sgg = 0, sge = 0, see = 0;
    for (const ProfilePoint& q : points) {
        const double g = bell.Shape(q.x), w = 1 / (q.error * q.error);
        sgg += w * g * g;
        sge += w * g * q.value;
        see += w * q.value * q.value;
    }
    bell.amplitude = sgg > 0 ? sge / sgg : 0;
    return see - bell.amplitude * sge;
}

// Least-squares bell through the points: with no `from`, a Gaussian, from a coarse grid in
// centre and half width; with it, of any power, from a grid of powers about its centre and
// width. Then a few rounds of a finer grid about the best.
Bell FitBell(const std::vector<ProfilePoint>& points, double halfRange, const Bell* from,
             double& misfit)
{
    const bool freePower = from != nullptr;
    Bell best;
    misfit = std::numeric_limits<double>::infinity();
    auto consider = [&](double c, double h, double m) {
        if (!(h > 0.05) || !(m >= 0.7)) return;
        Bell b{c, h, freePower ? m : Bell::kGaussian, 0};
        const double chi2 = Misfit(points, b);
        if (chi2 < misfit) {
            misfit = chi2;
            best = b;
        }
    };
    if (freePower) {
        for (const double m : {1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 10.0, 25.0, 100.0, 400.0})
            for (int hi = -3; hi <= 3; ++hi)
                consider(from->centre, from->halfWidth * std::exp(0.1 * hi), m);
    } else {
        // The centre from the points above half the peak: the peak's own bin is one noisy
        // point, and a start a pixel off leaves the grid in the wrong valley.
        double peak = 0;
        for (const ProfilePoint& q : points)
            peak = std::max(peak, q.value);
        double sum = 0, moment = 0;
        for (const ProfilePoint& q : points)
            if (q.value > 0.5 * peak) {
                sum += q.value;
                moment += q.value * q.x;
            }
        const double centre = sum > 0 ? moment / sum : 0;
        for (int ci = -4; ci <= 4; ++ci)
            for (int hi = 0; hi < 16; ++hi)
                consider(centre + 0.125 * ci, 0.25 * std::pow(4 * halfRange, hi / 15.0), 1);
    }
    double dc = 0.125, dh = 0.1, dm = 0.3; // pixels, and log factors of width and power
    for (int round = 0; round < 8; ++round, dc /= 2, dh /= 2, dm /= 2) {
        const Bell around = best;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                for (int k = freePower ? -1 : 0; k <= (freePower ? 1 : 0); ++k)
                    consider(around.centre + i * dc, around.halfWidth * std::exp(j * dh),
                             freePower ? around.power * std::exp(k * dm) : 1);
    }
    return best;
}

} // namespace

void ShrinkToBell(std::vector<double>& fraction, const std::vector<double>& errors,
                  double halfRange, const std::vector<double>* positions)
{
    std::vector<size_t> at;
    const std::vector<ProfilePoint> points = PointsOf(fraction, errors, halfRange, positions, &at);
    if (!NoiseMovesTheFlux(points, halfRange)) return;
    // The Gaussian unless wings of another power fit better by more than chance gives one
    // more parameter (chi-square 9, 3 sigma): each free parameter of the shape loosens the
    // flux it normalises.
    double gaussianMisfit = 0, freeMisfit = 0;
    const Bell gaussian = FitBell(points, halfRange, nullptr, gaussianMisfit);
    const Bell free = FitBell(points, halfRange, &gaussian, freeMisfit);
    const Bell& bell = gaussianMisfit - freeMisfit > 9 ? free : gaussian;
    if (!(bell.amplitude > 0)) return;
    // Per bin, the share of the misfit that stands out of the noise near it (within a pixel
    // either side), as a Wiener filter takes it: an excess of the squared residuals over
    // the noise's, beyond what chance gives so few bins.
    std::vector<double> residual(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        residual[i] = points[i].value - bell.amplitude * bell.Shape(points[i].x);
    size_t lo = 0, hi = 0;
    double sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (hi < points.size() && points[hi].x <= points[i].x + 1.0) {
            sum += std::pow(residual[hi] / points[hi].error, 2);
            ++hi;
        }
        while (points[lo].x < points[i].x - 1.0) {
            sum -= std::pow(residual[lo] / points[lo].error, 2);
            ++lo;
        }
        const double count = static_cast<double>(hi - lo);
        const double excess = std::max(0.0, sum / count - 1 - 2 * std::sqrt(2 / count));
        fraction[at[i]] = bell.amplitude * bell.Shape(points[i].x) +
                          excess / (excess + 1) * residual[i];
    }
}

SkyModel ModelSky(const SkyBands& bands, const ApertureGeometry& g, double floorVariance,
                  Columns& cols)
{
    const size_t n = cols.Size();
    // A side with no pixels borrows the other side's level.
    std::vector<double> skyLeft = bands.left, skyRight = bands.right;
    for (size_t k = 0; k < n; ++k) {
        if (std::isnan(skyLeft[k])) skyLeft[k] = skyRight[k];
        if (std::isnan(skyRight[k])) skyRight[k] = skyLeft[k];
    }
    const std::vector<double> smoothLeft = SmoothBand(skyLeft);
    const std::vector<double> smoothRight = SmoothBand(skyRight);
    const std::vector<double> squareSums = robust::RunningMean(bands.squares, kSkyHalfWindow);
    const std::vector<double> dofSums = robust::RunningMean(bands.dof, kSkyHalfWindow);
    SkyModel sky;
    sky.variance.assign(n, kNaN);
    sky.perColumn.assign(n, kNaN);
    const double bandCentre = 0.5 * (g.skyInner + g.skyOuter);
    cols.sky.resize(cols.value.size());
    cols.rejected.assign(cols.value.size(), 0);
    threads::For(n, 512, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const double l = smoothLeft[k], r = smoothRight[k];
            sky.variance[k] = dofSums[k] > 0 ? squareSums[k] / dofSums[k] : kNaN;
            const ColumnPixels& cp = cols.index[k];
            for (int i = cp.first; i < cp.first + cp.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                cols.sky[ii] = std::isnan(l)
                                   ? kNaN
                                   : 0.5 * (l + r) + (r - l) * cols.offset[ii] / (2 * bandCentre);
                if (std::isnan(cols.sky[ii])) cols.value[ii] = kNaN;
            }
            sky.perColumn[k] = 0.5 * (l + r);
        }
    });
    std::vector<double> variances;
    for (size_t k = 0; k < n; ++k)
        if (!std::isnan(sky.variance[k])) variances.push_back(sky.variance[k]);
    sky.typicalVariance = variances.empty() ? kNaN : robust::Median(variances);
    // A column's variance never falls to nothing beside the others' (a band of identical
    // pixels), relative to the image's own noise whatever its units; only a picture with no
    // noise at all takes a fixed weight.
    const double least = sky.typicalVariance > 0 ? 1e-12 * sky.typicalVariance : 1e-12;
    for (double& v : sky.variance) {
        if (std::isnan(v)) v = sky.typicalVariance;
        v = std::max({std::isnan(v) ? 0.0 : v, floorVariance, least});
    }
    return sky;
}

std::vector<char> ShapingColumns(const Columns& cols, const std::vector<double>& flux,
                                 const std::vector<int>& blanks, std::vector<double>& smooth)
{
    // Both come from the flux smoothed along the trail: chosen by their own noisy flux, the
    // columns would be those whose noise went up, and divided by it, the profile would take
    // a pedestal from the very pixels that made that flux; either puts weight into the wings
    // and the flux of a sky-dominated trail comes out high.
    const size_t n = cols.Size();
    smooth = robust::RunningMedian(flux, kShapeHalfWindow);
    // The trail's level: the highest of the smoothed flux, which a cosmic ray does not
    // reach and a trail short beside the image's length still does.
    double top = 0;
    for (const double v : smooth)
        if (v > top) top = v;
    // Columns without blank pixels, unless too few have none (a saturated trail): then
    // those with half their pixels or more, the profile's gaps filled from its neighbours.
    std::vector<char> use(n, 0);
    size_t bright = 0, whole = 0;
    for (size_t k = 0; k < n; ++k) {
        const bool on = top > 0 && smooth[k] > 0.5 * top;
        bright += on ? 1 : 0;
        whole += on && blanks[k] == 0 ? 1 : 0;
    }
    const bool wholeOnly = whole >= std::max<size_t>(20, bright / 5);
    for (size_t k = 0; k < n; ++k)
        use[k] = top > 0 && smooth[k] > 0.5 * top &&
                 (wholeOnly ? blanks[k] == 0 : 2 * blanks[k] <= cols.index[k].count);
    return use;
}

StackedProfile StackProfile(const Columns& cols, const std::vector<double>& flux,
                            const std::vector<char>& useColumn, double halfWidth)
{
    StackedProfile p;
    p.halfRange = halfWidth + 1.0;
    const size_t bins = static_cast<size_t>(std::lround(2 * p.halfRange / kProfileStep)) + 1;
    // Clipped means of value / column flux per offset, so that a cosmic ray or a star in
    // the aperture cannot bend the profile.
    // Some thousand columns shape the profile as well as all of them.
    int used = 0;
    for (char u : useColumn)
        used += u ? 1 : 0;
    const int stride = std::max(1, used / 1500);
    std::vector<size_t> chosen;
    int seen = 0;
    for (int a = cols.lo; a <= cols.hi; ++a) {
        const size_t k = cols.Of(a);
        if (!useColumn[k] || !(flux[k] > 0)) continue;
        if (seen++ % stride) continue;
        chosen.push_back(k);
    }
    // Each part gathers the ratios of its columns; per offset, the parts' lists joined in
    // order are the list of one pass over all columns.
    // The bin a usable pixel falls in, or -1.
    const auto BinOf = [&](size_t ii) -> long {
        if (std::isnan(cols.value[ii]) || cols.rejected[ii]) return -1;
        const long b = std::lround((cols.offset[ii] + p.halfRange) / kProfileStep);
        return b < static_cast<long>(bins) ? b : -1;
    };
    const size_t parts = threads::Parts(chosen.size(), 256);
    std::vector<std::vector<std::vector<double>>> partRatios(parts);
    // Each bin's offsets summed in whole nanopixels: integer sums come out the same in any
    // order, so any number of threads gives the same files.
    constexpr double kNanopixels = 1e9;
    std::vector<std::vector<long long>> partSums(parts), partCounts(parts);
    threads::For(chosen.size(), 256, [&](size_t part, size_t begin, size_t end) {
        std::vector<std::vector<double>>& ratios = partRatios[part];
        ratios.resize(bins);
        std::vector<long long>& sums = partSums[part];
        std::vector<long long>& counts = partCounts[part];
        sums.assign(bins, 0);
        counts.assign(bins, 0);
        for (size_t m = begin; m < end; ++m) {
            const size_t k = chosen[m];
            const ColumnPixels& c = cols.index[k];
            for (int i = c.first; i < c.first + c.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                const long b = BinOf(ii);
                if (b < 0) continue;
                const size_t bin = static_cast<size_t>(b);
                ratios[bin].push_back((cols.value[ii] - cols.sky[ii]) / flux[k]);
                sums[bin] += std::llround(cols.offset[ii] * kNanopixels);
                ++counts[bin];
            }
        }
    });
    std::vector<double> errors;
    p.fraction = robust::JoinedClippedMeans(partRatios, bins, 3.0, &errors);
    p.position.resize(bins);
    for (size_t b = 0; b < bins; ++b) {
        long long sum = 0, count = 0;
        for (size_t part = 0; part < parts; ++part)
            if (!partSums[part].empty()) sum += partSums[part][b], count += partCounts[part][b];
        const double centre = static_cast<double>(b) * kProfileStep - p.halfRange;
        p.position[b] = count > 0 ? std::clamp(static_cast<double>(sum) / kNanopixels / static_cast<double>(count),
                                               centre - 0.5 * kProfileStep, centre + 0.5 * kProfileStep)
                                  : centre;
    }
    ShrinkToBell(p.fraction, errors, p.halfRange, &p.position);
    // Offsets no pixel centre fell on are interpolated from their neighbours. No clip at
    // zero: in the wings, where the truth is 0, the noise would then leave a positive mean,
    // which draws weight off the core and raises a faint trail's flux.
    FillProfileGaps(p.fraction, p.position);
    return p;
}

} // namespace lumentrace::trail::stages
