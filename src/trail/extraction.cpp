// Extraction along the fitted line, column by column: sky from two bands beyond the
// aperture (clipped means, smoothed along the trail), then either the aperture sum or
// Horne's (1986) optimal extraction with an empirical cross profile and cosmic-ray
// rejection; the samples are then cut to the trail's extent and binned.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "trail/frame.h"
#include "trail/numbers.h"
#include "threads/runner.h"
#include "trail/robust.h"
#include "trail/saturation.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSkyHalfWindow = 25;   // columns each side for smoothing the sky along the trail
constexpr int kMargin = 30;          // columns kept before the trail's start and after its end
constexpr double kRejectSigma = 5;   // cosmic-ray threshold of the optimal extraction
constexpr double kProfileStep = 0.1; // pixels per bin of the stacked cross profile
constexpr int kShapeHalfWindow = 12; // columns each side for the flux that shapes the profile
// Least share of a column's cross profile that must be usable for a measurement; columns
// with less are interpolated from their neighbours.
constexpr double kMinProfilePresent = 0.1;

// A positive number from a header card, or nullopt.
std::optional<double> HeaderNumber(const Image& image, const char* key)
{
    const std::optional<double> x = CardNumber(image.Card(key));
    return x && *x > 0 ? x : std::nullopt;
}

// Clipped mean of one sky band (within 4 sigma of its median, sigma from the MAD), the sum
// of squares about it and the number of values kept; `work` is scratch.
void ClippedBand(const std::vector<double>& v, std::vector<double>& work, double& mean, double& ss,
                 double& count)
{
    mean = kNaN;
    ss = 0;
    count = 0;
    if (v.empty()) return;
    work = v;
    const double med = robust::Median(work);
    const double sigma = robust::MadSigma(work, med);
    double s = 0;
    int k = 0;
    for (double x : v)
        if (!(sigma > 0) || std::fabs(x - med) <= 4 * sigma) {
            s += x;
            ++k;
        }
    mean = s / k;
    for (double x : v)
        if (!(sigma > 0) || std::fabs(x - med) <= 4 * sigma) ss += (x - mean) * (x - mean);
    count = k;
}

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

// One column's pixels across the aperture (offsets from the line, values; NaN = blank).
struct ColumnPixels {
    int first = 0; // index into the flat arrays
    int count = 0;
};

struct Columns {
    int lo = 0, hi = -1; // along range extracted, FITS counting
    std::vector<ColumnPixels> index;
    std::vector<double> offset; // across offset of each pixel from the line, pixels
    std::vector<double> value;  // image units, NaN when blank or outside the image
    std::vector<double> sky;    // sky under each pixel, image units
    std::vector<char> rejected; // cosmic ray (optimal extraction)
    size_t Of(int a) const { return static_cast<size_t>(a - lo); }
};

// Cross profile stacked over the trail: fraction of the column flux in a pixel whose
// centre lies at a given offset from the line; noise may leave it below 0 in the wings.
struct StackedProfile {
    double halfRange = 0;
    std::vector<double> fraction;

    double At(double d) const
    {
        const double x = (d + halfRange) / kProfileStep;
        if (x < 0 || x > static_cast<double>(fraction.size() - 1)) return 0;
        const size_t i = static_cast<size_t>(x);
        const double t = x - static_cast<double>(i);
        const double a = fraction[i];
        const double b = i + 1 < fraction.size() ? fraction[i + 1] : a;
        return a + (b - a) * t;
    }
};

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
    const size_t parts = threads::Parts(chosen.size(), 256);
    std::vector<std::vector<std::vector<double>>> partRatios(parts);
    threads::For(chosen.size(), 256, [&](size_t part, size_t begin, size_t end) {
        std::vector<std::vector<double>>& ratios = partRatios[part];
        ratios.resize(bins);
        for (size_t m = begin; m < end; ++m) {
            const size_t k = chosen[m];
            const ColumnPixels& c = cols.index[k];
            for (int i = c.first; i < c.first + c.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                if (std::isnan(cols.value[ii]) || cols.rejected[ii]) continue;
                const long b = std::lround((cols.offset[ii] + p.halfRange) / kProfileStep);
                if (b < 0 || b >= static_cast<long>(bins)) continue;
                ratios[static_cast<size_t>(b)].push_back((cols.value[ii] - cols.sky[ii]) / flux[k]);
            }
        }
    });
    p.fraction = robust::JoinedClippedMeans(partRatios, bins, 3.0);
    // Offsets no pixel centre fell on are interpolated from their neighbours.
    long last = -1;
    for (long b = 0; b < static_cast<long>(bins); ++b) {
        if (std::isnan(p.fraction[static_cast<size_t>(b)])) continue;
        if (last < 0)
            for (long k = 0; k < b; ++k)
                p.fraction[static_cast<size_t>(k)] = p.fraction[static_cast<size_t>(b)];
        else
            for (long k = last + 1; k < b; ++k)
                p.fraction[static_cast<size_t>(k)] =
                    p.fraction[static_cast<size_t>(last)] +
                    (p.fraction[static_cast<size_t>(b)] - p.fraction[static_cast<size_t>(last)]) *
                        static_cast<double>(k - last) / static_cast<double>(b - last);
        last = b;
    }
    if (last < 0) {
        p.fraction.assign(bins, 0.0);
        return p;
    }
    for (long k = last + 1; k < static_cast<long>(bins); ++k)
        p.fraction[static_cast<size_t>(k)] = p.fraction[static_cast<size_t>(last)];
    // No clip at zero: in the wings, where the truth is 0, the noise would then leave a
    // positive mean, which draws weight off the core and raises a faint trail's flux.
    return p;
}

} // namespace

ExtractResult ExtractTrail(const Image& image, const TrailLine& line, const ExtractOptions& options)
{
    ExtractResult result;
    Extraction& ex = result.extraction;
    const std::string& name = image.name;
    ex.method = options.method;
    ex.reverse = options.reverse;
    ex.bin = options.bin;
    ex.line = line;
    if (options.bin < 1) {
        result.problem = name + ": the bin must be 1 or more columns";
        result.kind = ProblemKind::Choice;
        return result;
    }
    if (options.halfWidth && !(*options.halfWidth > 0 && *options.halfWidth <= kMaxHalfWidth)) {
        result.problem = name + ": the half-width must be more than 0 and at most " +
                         std::to_string(static_cast<int>(kMaxHalfWidth)) + " pixels";
        result.kind = ProblemKind::Choice;
        return result;
    }
    if (image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height) ||
        image.width < 1 || image.height < 1) {
        result.problem = name + ": the image holds no pixels";
        return result;
    }

    // Aperture and sky bands, pixels across from the line.
    const double fwhm = line.fwhm > 0 ? line.fwhm : 3.0;
    ApertureGeometry& g = ex.geometry;
    g.halfWidth = options.halfWidth ? *options.halfWidth : std::max(2.0, 1.5 * fwhm);
    g.skyInner = g.halfWidth + std::max(2.0, fwhm);
    g.skyOuter = g.skyInner + std::max(8.0, 2.0 * fwhm);

    // Gain and read noise.
    if (options.gain) {
        ex.gain = *options.gain;
        ex.gainSource = "--gain";
        ex.gainFrom = ValueFrom::Given;
    } else {
        const HeaderGain headerGain = HeaderGainOf(image.header);
        if (headerGain.electronsPerAdu > 0) {
            ex.gain = headerGain.electronsPerAdu;
            ex.gainSource = headerGain.key;
            ex.gainFrom = ValueFrom::Header;
        }
        if (!headerGain.note.empty()) ex.messages.push_back({Severity::Info, headerGain.note});
    }
    if (options.readNoise) {
        ex.readNoise = *options.readNoise;
        ex.readNoiseSource = "--read-noise";
        ex.readNoiseFrom = ValueFrom::Given;
    } else {
        for (const char* key : {"RDNOISE", "READNOIS"})
            if (auto v = HeaderNumber(image, key)) {
                ex.readNoise = *v;
                ex.readNoiseSource = key;
                ex.readNoiseFrom = ValueFrom::Header;
                break;
            }
    }

    const TrailFrame frame(image, line.vertical);
    // Saturated pixels are left out like blank ones, in the aperture and in the sky bands.
    const Saturation saturation = SaturationOf(image);
    const double saturated =
        saturation.known ? saturation.threshold : std::numeric_limits<double>::infinity();
    // Columns whose aperture lies wholly inside the image.
    Columns cols;
    {
        int lo = 0, hi = -1;
        for (int a = 1; a <= frame.alongSize; ++a) {
            const double c = line.AcrossAt(a);
            if (c - g.halfWidth - 0.5 >= 0.5 && c + g.halfWidth + 0.5 <= frame.acrossSize + 0.5) {
                if (lo == 0) lo = a;
                hi = a;
            }
        }
        if (lo == 0) {
            result.problem = name + ": the trail's aperture does not fit inside the image";
            return result;
        }
        cols.lo = lo;
        cols.hi = hi;
    }
    const size_t n = static_cast<size_t>(cols.hi - cols.lo + 1);
    cols.index.resize(n);
    std::vector<int> saturatedCount(n, 0);

    // Sky bands: per column and side a clipped mean and the scatter about it.
    std::vector<double> skyLeft(n, kNaN), skyRight(n, kNaN), squares(n, 0.0), dof(n, 0.0);
    // The sky is smoothed over some fifty columns: on a long trail every second column's
    // bands are plenty.
    const size_t skyStride = n > 2000 ? 2 : 1;
    // Aperture pixels: |offset| < halfWidth + 0.5. Counted first, so that each part of the
    // loop below knows where its columns' pixels go.
    auto apertureSpan = [&](double c) {
        return std::pair<int, int>(static_cast<int>(std::ceil(c - g.halfWidth - 0.5)),
                                   static_cast<int>(std::floor(c + g.halfWidth + 0.5)));
    };
    {
        size_t total = 0;
        for (int a = cols.lo; a <= cols.hi; ++a) {
            const double c = line.AcrossAt(a);
            const auto [lo, hi] = apertureSpan(c);
            int count = 0;
            for (int j = lo; j <= hi; ++j)
                if (std::fabs(j - c) < g.halfWidth + 0.5) ++count;
            ColumnPixels& cp = cols.index[cols.Of(a)];
            cp.first = static_cast<int>(total);
            cp.count = count;
            total += static_cast<size_t>(count);
        }
        cols.offset.resize(total);
        cols.value.resize(total);
    }
    // Only the other trails near enough to reach a sky band are tested, pixel by pixel.
    std::vector<double> bandNeighbours;
    for (const double o : line.neighbourOffsets)
        if (std::fabs(o) < g.skyOuter + g.skyInner) bandNeighbours.push_back(o);
    threads::For(n, 256, [&](size_t, size_t begin, size_t end) {
        std::vector<double> left, right, work;
        for (size_t k = begin; k < end; ++k) {
            const int a = cols.lo + static_cast<int>(k);
            const double c = line.AcrossAt(a);
            left.clear();
            right.clear();
            if (k % skyStride == 0) {
                const int jMin = static_cast<int>(std::ceil(c - g.skyOuter));
                const int jMax = static_cast<int>(std::floor(c + g.skyOuter));
                for (int j = std::max(1, jMin); j <= std::min(frame.acrossSize, jMax); ++j) {
                    const double d = j - c;
                    if (std::fabs(d) < g.skyInner) continue;
                    // A neighbour's wing in a band would raise the sky and lower the flux.
                    bool nearNeighbour = false;
                    for (const double o : bandNeighbours)
                        nearNeighbour = nearNeighbour || std::fabs(d - o) < g.skyInner;
                    if (nearNeighbour) continue;
                    const double v = frame.At(a, j);
                    if (!(v == v) || v >= saturated) continue;
                    (d < 0 ? left : right).push_back(v);
                }
                double ml, sl, nl, mr, sr, nr;
                ClippedBand(left, work, ml, sl, nl);
                ClippedBand(right, work, mr, sr, nr);
                skyLeft[k] = ml;
                skyRight[k] = mr;
                squares[k] = sl + sr;
                dof[k] = std::max(0.0, nl - 1) + std::max(0.0, nr - 1);
            }

            const ColumnPixels& cp = cols.index[k];
            size_t at = static_cast<size_t>(cp.first);
            const auto [lo, hi] = apertureSpan(c);
            for (int j = lo; j <= hi; ++j) {
                const double d = j - c;
                if (std::fabs(d) >= g.halfWidth + 0.5) continue;
                cols.offset[at] = d;
                double v = j >= 1 && j <= frame.acrossSize ? frame.At(a, j) : kNaN;
                if (v >= saturated) {
                    v = kNaN;
                    ++saturatedCount[k];
                }
                cols.value[at] = v;
                ++at;
            }
        }
    });
    if (!saturation.known)
        if (const std::optional<double> plateau = PlateauOf(cols.value)) {
            threads::For(n, 512, [&](size_t, size_t begin, size_t end) {
                for (size_t k = begin; k < end; ++k) {
                    const ColumnPixels& cp = cols.index[k];
                    for (int i = cp.first; i < cp.first + cp.count; ++i)
                        if (double& v = cols.value[static_cast<size_t>(i)]; v >= *plateau) {
                            v = kNaN;
                            ++saturatedCount[k];
                        }
                }
            });
        }
    // A side with no pixels borrows the other side's level.
    for (size_t k = 0; k < n; ++k) {
        if (std::isnan(skyLeft[k])) skyLeft[k] = skyRight[k];
        if (std::isnan(skyRight[k])) skyRight[k] = skyLeft[k];
    }
    const std::vector<double> smoothLeft =
        robust::RunningMean(robust::RunningMedian(skyLeft, kSkyHalfWindow), kSkyHalfWindow);
    const std::vector<double> smoothRight =
        robust::RunningMean(robust::RunningMedian(skyRight, kSkyHalfWindow), kSkyHalfWindow);
    const std::vector<double> squareSums = robust::RunningMean(squares, kSkyHalfWindow);
    const std::vector<double> dofSums = robust::RunningMean(dof, kSkyHalfWindow);
    std::vector<double> skyVariance(n, kNaN);
    double floorVariance = 0;
    if (ex.gain > 0 && ex.readNoise > 0) floorVariance = std::pow(ex.readNoise / ex.gain, 2);
    const double bandCentre = 0.5 * (g.skyInner + g.skyOuter);
    cols.sky.resize(cols.value.size());
    cols.rejected.assign(cols.value.size(), 0);
    std::vector<double> skyPerColumn(n, kNaN);
    std::vector<double> variances;
    threads::For(n, 512, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const double l = smoothLeft[k], r = smoothRight[k];
            skyVariance[k] = dofSums[k] > 0 ? squareSums[k] / dofSums[k] : kNaN;
            const ColumnPixels& cp = cols.index[k];
            for (int i = cp.first; i < cp.first + cp.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                cols.sky[ii] = std::isnan(l)
                                   ? kNaN
                                   : 0.5 * (l + r) + (r - l) * cols.offset[ii] / (2 * bandCentre);
                if (std::isnan(cols.sky[ii])) cols.value[ii] = kNaN;
            }
            skyPerColumn[k] = 0.5 * (l + r);
        }
    });
    for (size_t k = 0; k < n; ++k)
        if (!std::isnan(skyVariance[k])) variances.push_back(skyVariance[k]);
    const double typicalVariance = variances.empty() ? kNaN : robust::Median(variances);
    ex.skySigma = std::isnan(typicalVariance) ? 0 : std::sqrt(typicalVariance);
    for (double& v : skyVariance) {
        if (std::isnan(v)) v = typicalVariance;
        // Noise-free pictures still need a positive weight.
        v = std::max({std::isnan(v) ? 0.0 : v, floorVariance, 1e-12});
    }

    // Aperture sums, with fractional weights at the aperture's edges.
    auto apertureWeight = [&](double d) {
        return std::clamp(g.halfWidth + 0.5 - std::fabs(d), 0.0, 1.0);
    };
    std::vector<double> apertureFlux(n, kNaN), apertureSigma(n, kNaN);
    std::vector<int> blanks(n, 0);
    threads::For(n, 512, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            const ColumnPixels& cp = cols.index[k];
            double s = 0, w2 = 0;
            for (int i = cp.first; i < cp.first + cp.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                const double w = apertureWeight(cols.offset[ii]);
                if (std::isnan(cols.value[ii])) {
                    ++blanks[k];
                    continue;
                }
                s += w * (cols.value[ii] - cols.sky[ii]);
                w2 += w * w;
            }
            apertureFlux[k] = s;
            apertureSigma[k] = std::sqrt(w2 * skyVariance[k]);
        }
    });

    // Columns that carry the trail well enough to shape the cross profile, and the flux each
    // one's pixels are divided by. Both come from the flux smoothed along the trail: chosen by
    // their own noisy flux, the columns would be those whose noise went up, and divided by it,
    // the profile would take a pedestal from the very pixels that made that flux; either puts
    // weight into the wings and the flux of a sky-dominated trail comes out high.
    auto shapingColumns = [&](const std::vector<double>& flux, std::vector<double>& smooth) {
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
    };

    std::vector<double> flux = apertureFlux, sigma = apertureSigma;
    std::vector<int> rejectedCount(n, 0);
    double inverseGain = ex.gain > 0 ? 1.0 / ex.gain : 0.0;
    // A saturated trail's profile is cut off at its core, and the residuals about it would
    // tell a gain of nothing but that.
    size_t saturatedColumns = 0;
    for (const int c : saturatedCount)
        saturatedColumns += c > 0 ? 1 : 0;
    const bool estimateGain = !(ex.gain > 0) && saturatedColumns * 20 < n;

    if (options.method == Method::Aperture) {
        // Blank pixels: the sum is scaled up by the profile weight they would have carried.
        std::vector<double> smooth;
        const std::vector<char> shaping = shapingColumns(apertureFlux, smooth);
        const StackedProfile profile = StackProfile(cols, smooth, shaping, g.halfWidth);
        for (size_t k = 0; k < n; ++k) {
            if (!blanks[k]) continue;
            const ColumnPixels& cp = cols.index[k];
            double all = 0, present = 0;
            for (int i = cp.first; i < cp.first + cp.count; ++i) {
                const size_t ii = static_cast<size_t>(i);
                const double wp = apertureWeight(cols.offset[ii]) * profile.At(cols.offset[ii]);
                all += wp;
                if (!std::isnan(cols.value[ii])) present += wp;
            }
            flux[k] =
                present > kMinProfilePresent * all && all > 0 ? flux[k] * all / present : kNaN;
            sigma[k] = present > 0 ? sigma[k] * all / present : kNaN;
        }
        // The star's own photon noise, when the gain is known.
        if (ex.gain > 0)
            for (size_t k = 0; k < n; ++k)
                if (flux[k] > 0) sigma[k] = std::sqrt(sigma[k] * sigma[k] + flux[k] / ex.gain);
    } else {
        const size_t firstStride = std::max<size_t>(1, n / 1500);
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass only shapes the profile and the gain estimate of the second, for
            // which some thousand columns are enough; the second pass takes every column.
            std::vector<double> smooth;
            std::vector<char> shaping = shapingColumns(flux, smooth);
            if (pass == 1)
                for (size_t k = 0; k < n; ++k)
                    shaping[k] = shaping[k] && k % firstStride == 0;
            const StackedProfile profile = StackProfile(cols, smooth, shaping, g.halfWidth);
            // For the gain estimate: signal (ADU) and squared residual over the sky variance;
            // each part's pairs, joined in order below.
            const bool rejectNow = !(estimateGain && pass == 0);
            std::vector<std::vector<std::pair<double, double>>> partPairs(threads::Parts(n, 256));
            threads::For(n, 256, [&](size_t part, size_t begin, size_t end) {
                std::vector<double> p;
                std::vector<std::pair<double, double>>& gainPairs = partPairs[part];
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
                        flux[k] = kNaN;
                        sigma[k] = kNaN;
                        continue;
                    }
                    for (double& x : p)
                        x /= total;
                    for (int i = cp.first; i < cp.first + cp.count; ++i)
                        cols.rejected[static_cast<size_t>(i)] = 0;
                    double f = std::isnan(apertureFlux[k]) ? 0 : apertureFlux[k];
                    double inverseVariance = 0;
                    int rejected = 0;
                    const double vs = skyVariance[k];
                    for (int iteration = 0; iteration < cp.count; ++iteration) {
                        // Weighted estimate with the variance of the current model.
                        for (int round = 0; round < 2; ++round) {
                            double num = 0, den = 0;
                            for (int i = 0; i < cp.count; ++i) {
                                const size_t ii = static_cast<size_t>(cp.first + i);
                                if (std::isnan(cols.value[ii]) || cols.rejected[ii]) continue;
                                const double pi = p[static_cast<size_t>(i)];
                                const double v = vs + std::max(f * pi, 0.0) * inverseGain;
                                num += pi * (cols.value[ii] - cols.sky[ii]) / v;
                                den += pi * pi / v;
                            }
                            if (!(den > 0)) break;
                            f = num / den;
                            inverseVariance = den;
                        }
                        if (!(inverseVariance > 0)) break;
                        // The worst pixel beyond the threshold is a cosmic ray; one at a time.
                        double worst = kRejectSigma * kRejectSigma;
                        int worstIndex = -1;
                        for (int i = 0; i < cp.count; ++i) {
                            const size_t ii = static_cast<size_t>(cp.first + i);
                            if (std::isnan(cols.value[ii]) || cols.rejected[ii]) continue;
                            const double pi = p[static_cast<size_t>(i)];
                            const double v = vs + std::max(f * pi, 0.0) * inverseGain;
                            const double r = cols.value[ii] - cols.sky[ii] - f * pi;
                            if (r * r / v > worst) {
                                worst = r * r / v;
                                worstIndex = i;
                            }
                        }
                        if (!rejectNow || worstIndex < 0 || rejected + blanks[k] + 1 > cp.count / 2)
                            break;
                        cols.rejected[static_cast<size_t>(cp.first + worstIndex)] = 1;
                        ++rejected;
                    }
                    // Too little of the profile left: no measurement.
                    double present = 0;
                    for (int i = 0; i < cp.count; ++i) {
                        const size_t ii = static_cast<size_t>(cp.first + i);
                        if (!std::isnan(cols.value[ii]) && !cols.rejected[ii])
                            present += p[static_cast<size_t>(i)];
                    }
                    if (!(inverseVariance > 0) || present < kMinProfilePresent) {
                        flux[k] = kNaN;
                        sigma[k] = kNaN;
                    } else {
                        flux[k] = f;
                        sigma[k] = 1.0 / std::sqrt(inverseVariance);
                    }
                    rejectedCount[k] = rejected;
                    if (estimateGain && pass == 0 && !std::isnan(flux[k])) {
                        // With equal weights, a pixel's residual keeps 1 - P^2/sum(P^2) of its
                        // variance (the fit took the rest).
                        double sumP2 = 0;
                        for (int i = 0; i < cp.count; ++i) {
                            const size_t ii = static_cast<size_t>(cp.first + i);
                            if (!std::isnan(cols.value[ii]) && !cols.rejected[ii])
                                sumP2 += p[static_cast<size_t>(i)] * p[static_cast<size_t>(i)];
                        }
                        for (int i = 0; i < cp.count; ++i) {
                            const size_t ii = static_cast<size_t>(cp.first + i);
                            if (std::isnan(cols.value[ii]) || cols.rejected[ii]) continue;
                            const double pi = p[static_cast<size_t>(i)];
                            const double signal = f * pi;
                            const double keep = 1 - pi * pi / sumP2;
                            if (!(signal > 0) || keep < 0.2) continue;
                            const double r = cols.value[ii] - cols.sky[ii] - signal;
                            gainPairs.emplace_back(signal, r * r / keep / vs);
                        }
                    }
                }
            });
            std::vector<std::pair<double, double>> gainPairs;
            for (const auto& part : partPairs)
                gainPairs.insert(gainPairs.end(), part.begin(), part.end());
            if (estimateGain && pass == 0) {
                // Photon noise of the star: the residuals grow by signal/gain. Medians in
                // groups of equal signal keep cosmic rays out (a Gaussian's squared
                // deviation has its median at 0.455 sigma^2).
                // Some thousands of pixels are plenty for eight medians.
                if (gainPairs.size() > 8000) {
                    const size_t stride = gainPairs.size() / 8000 + 1;
                    size_t kept = 0;
                    for (size_t i = 0; i < gainPairs.size(); i += stride)
                        gainPairs[kept++] = gainPairs[i];
                    gainPairs.resize(kept);
                }
                SortInParts(gainPairs);
                const size_t groups = 8;
                std::vector<std::pair<double, double>> points; // signal, excess variance
                if (gainPairs.size() >= groups * 20) {
                    std::vector<double> ys;
                    for (size_t gi = 0; gi < groups; ++gi) {
                        const size_t b = gainPairs.size() * gi / groups;
                        const size_t e = gainPairs.size() * (gi + 1) / groups;
                        ys.clear();
                        double sx = 0;
                        for (size_t i = b; i < e; ++i) {
                            sx += gainPairs[i].first;
                            ys.push_back(gainPairs[i].second);
                        }
                        const double x = sx / static_cast<double>(e - b);
                        // median(r^2 / vs) = 0.455 (1 + x / (g vs)): the excess variance
                        const double excess = (robust::Median(ys) / 0.4549 - 1) * typicalVariance;
                        points.emplace_back(x, excess);
                    }
                }
                double sxx = 0, sxy = 0;
                for (const auto& [x, y] : points) {
                    sxx += x * x;
                    sxy += x * y;
                }
                const double slope = sxx > 0 ? sxy / sxx : 0;
                // The star's photon noise tells the gain only when it stands out of the sky's
                // in its brightest pixels (by half the sky variance, at the slope's lower
                // bound) and the slope is known to a fifth or better; else
                // the gain stays unknown rather than a figure made of the scatter.
                double ss = 0;
                for (const auto& [x, y] : points)
                    ss += (y - slope * x) * (y - slope * x);
                const double slopeError =
                    points.size() > 1 && sxx > 0
                        ? std::sqrt(ss / static_cast<double>(points.size() - 1) / sxx)
                        : 0;
                const bool told = !points.empty() && slope > 0 && std::isfinite(slope) &&
                                  (slope - 2 * slopeError) * points.back().first >=
                                      0.5 * typicalVariance &&
                                  slope >= 5 * slopeError;
                if (told) {
                    inverseGain = slope;
                    ex.gain = 1.0 / slope;
                    ex.gainSource = "estimated";
                    ex.gainFrom = ValueFrom::Estimated;
                }
            }
        }
    }

    // Trail start and end from the profile: where a lightly smoothed profile crosses half
    // the level of the trail.
    const std::vector<double> smooth = robust::RunningMedian(flux, 2);
    std::vector<double> bright;
    double top = kNaN;
    {
        std::vector<double> finite;
        for (double v : smooth)
            if (!std::isnan(v)) finite.push_back(v);
        if (!finite.empty()) {
            // The value at that rank, as a sort would put it there.
            const auto at =
                finite.begin() + static_cast<long>(0.98 * static_cast<double>(finite.size() - 1));
            std::nth_element(finite.begin(), at, finite.end());
            top = *at;
        }
    }
    if (!(top > 0)) {
        result.problem = name + ": no trail signal along the fitted line";
        return result;
    }
    for (double v : smooth)
        if (v > 0.5 * top) bright.push_back(v);
    const double level = robust::Median(bright);
    const double threshold = 0.5 * level;
    long first = -1, last = -1;
    for (size_t k = 0; k < n; ++k)
        if (smooth[k] > threshold) {
            if (first < 0) first = static_cast<long>(k);
            last = static_cast<long>(k);
        }
    auto crossing = [&](long k, long towards) {
        // Sub-column position between k (above) and its neighbour towards the outside.
        const long o = k + towards;
        if (o < 0 || o >= static_cast<long>(n) || std::isnan(smooth[static_cast<size_t>(o)]))
            return static_cast<double>(k);
        const double u = smooth[static_cast<size_t>(k)], v = smooth[static_cast<size_t>(o)];
        return static_cast<double>(k) + static_cast<double>(towards) * (u - threshold) / (u - v);
    };
    ex.trailStart = cols.lo + crossing(first, -1);
    ex.trailEnd = cols.lo + crossing(last, +1);
    const int from = std::max(cols.lo, static_cast<int>(std::lround(ex.trailStart)) - kMargin);
    const int to = std::min(cols.hi, static_cast<int>(std::lround(ex.trailEnd)) + kMargin);
    ex.firstColumn = from;
    ex.lastColumn = to;
    {
        std::vector<double> levels;
        for (int a = from; a <= to; ++a)
            if (const double v = skyPerColumn[cols.Of(a)]; v == v) levels.push_back(v);
        ex.skyLevel = levels.empty() ? 0 : robust::Median(levels);
    }
    if (options.method == Method::Aperture && !(ex.gain > 0)) {
        // Without a gain the star's own photon noise is unknown, and the sky's alone would
        // overstate the S/N of a bright trail: on the trail the noise is the scatter
        // measured between neighbouring columns there.
        std::vector<double> steps;
        for (long k = first + 2; k + 1 <= last - 2; ++k) {
            const double d = flux[static_cast<size_t>(k + 1)] - flux[static_cast<size_t>(k)];
            if (d == d) steps.push_back(d);
        }
        if (steps.size() >= 20) {
            std::vector<double> work = steps;
            const double centre = robust::Median(work);
            const double scatter = robust::MadSigma(steps, centre) / std::sqrt(2.0);
            for (long k = first; k <= last; ++k) {
                double& s = sigma[static_cast<size_t>(k)];
                if (s == s) s = std::max(s, scatter);
            }
        }
    }

    // Columns without a measurement (blank or rejected pixels over most of the profile) take
    // the value between their measured neighbours: a 0 there would look like an occultation.
    int interpolated = 0;
    {
        long previous = -1;
        for (long k = 0; k <= static_cast<long>(n); ++k) {
            if (k < static_cast<long>(n) && std::isnan(flux[static_cast<size_t>(k)])) continue;
            for (long m = previous + 1; m < k; ++m) {
                const size_t mm = static_cast<size_t>(m);
                const bool hasLeft = previous >= 0, hasRight = k < static_cast<long>(n);
                if (!hasLeft && !hasRight) break;
                const size_t l = static_cast<size_t>(hasLeft ? previous : k);
                const size_t r = static_cast<size_t>(hasRight ? k : previous);
                const double t = hasLeft && hasRight ? static_cast<double>(m - previous) /
                                                           static_cast<double>(k - previous)
                                                     : 0.0;
                flux[mm] = flux[l] + (flux[r] - flux[l]) * t;
                sigma[mm] = std::max(sigma[l], sigma[r]);
                const int a = cols.lo + static_cast<int>(m);
                if (a >= from && a <= to) ++interpolated;
            }
            previous = k;
        }
    }
    if (interpolated)
        ex.messages.push_back(
            {Severity::Warning, std::to_string(interpolated) +
                                    " columns had too few usable pixels; their values are "
                                    "interpolated from the neighbouring columns."});

    for (int a = from; a <= to; ++a)
        if (const int c = saturatedCount[cols.Of(a)]; c > 0) {
            ex.saturatedPixels += c;
            ex.saturatedColumns.push_back(a);
        }
    if (ex.saturatedPixels > 0) {
        const bool one = ex.saturatedColumns.size() == 1;
        const char* along = line.vertical ? (one ? "row" : "rows") : (one ? "column" : "columns");
        ex.messages.push_back({Severity::Warning,
                               "Saturated: " + std::to_string(ex.saturatedPixels) + " pixels in " +
                                   std::to_string(ex.saturatedColumns.size()) + " " + along +
                                   "; the flux there is a lower limit."});
    }

    const int bin = options.bin;
    const int count = (to - from + 1) / bin;
    if (count > kTableRows) {
        const int needed = (to - from + 1 + kTableRows - 1) / kTableRows;
        result.problem = name + ": the trail gives " + std::to_string(count) +
                         " samples, more than the " + std::to_string(kTableRows) +
                         " a profile can hold";
        result.kind = ProblemKind::TooManySamples;
        result.suggestedBin = std::max(2, needed);
        return result;
    }
    if (count < 1) {
        result.problem = name + ": the trail is shorter than one bin";
        return result;
    }
    int unmeasured = 0;
    for (int s = 0; s < count; ++s) {
        Sample sample;
        double sum = 0, var = 0, sky = 0;
        bool missing = false;
        for (int i = 0; i < bin; ++i) {
            const int a = options.reverse ? to - s * bin - i : from + s * bin + i;
            const size_t k = cols.Of(a);
            if (std::isnan(flux[k])) {
                missing = true;
                continue;
            }
            sum += flux[k];
            var += sigma[k] * sigma[k];
            sky += skyPerColumn[k];
            sample.rejectedPixels += rejectedCount[k] + blanks[k];
        }
        sample.column = options.reverse ? to - s * bin : from + s * bin;
        if (missing) {
            ++unmeasured;
            sum = 0;
        }
        sample.intensity = sum;
        sample.sigma = std::sqrt(var);
        sample.sky = sky / bin;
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
    result.ok = true;
    return result;
}

} // namespace lumentrace::trail
