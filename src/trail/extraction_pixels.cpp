// Extraction stages that read the image: the aperture and sky bands' geometry, the gain and
// read noise, the along range that fits, the pixels of each column and the saturated ones.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "trail/numbers.h"
#include "threads/runner.h"
#include "trail/robust.h"
#include "trail/saturation.h"

namespace lumentrace::trail::stages {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A positive number from a header card, or nullopt.
std::optional<double> HeaderNumber(const Image& image, const char* key)
{
    const std::optional<double> x = CardNumber(image.Card(key));
    return x && *x > 0 ? x : std::nullopt;
}

// Aperture pixels of a column whose line lies at `c`: |offset| < halfWidth + 0.5.
std::pair<int, int> ApertureSpan(const ApertureGeometry& g, double c)
{
    return {static_cast<int>(std::ceil(c - g.halfWidth - 0.5)),
            static_cast<int>(std::floor(c + g.halfWidth + 0.5))};
}

} // namespace

ApertureGeometry GeometryOf(double fwhm, const std::optional<double>& halfWidth)
{
    const double f = fwhm > 0 ? fwhm : 3.0;
    ApertureGeometry g;
    g.halfWidth = halfWidth ? *halfWidth : std::max(2.0, 1.5 * f);
    g.skyInner = g.halfWidth + std::max(2.0, f);
    g.skyOuter = g.skyInner + std::max(8.0, 2.0 * f);
    return g;
}

void GainAndReadNoise(const Image& image, const ExtractOptions& options, Extraction& ex)
{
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
}

bool ColumnsInside(const TrailFrame& frame, const TrailLine& line, const ApertureGeometry& g,
                   Columns& cols)
{
    int lo = 0, hi = -1;
    for (int a = 1; a <= frame.alongSize; ++a) {
        const double c = line.AcrossAt(a);
        if (c - g.halfWidth - 0.5 >= 0.5 && c + g.halfWidth + 0.5 <= frame.acrossSize + 0.5) {
            if (lo == 0) lo = a;
            hi = a;
        }
    }
    cols.lo = lo;
    cols.hi = hi;
    return lo != 0;
}

void LayOutColumns(const TrailLine& line, const ApertureGeometry& g, Columns& cols)
{
    cols.index.assign(cols.Size(), {});
    cols.firstAcross.assign(cols.Size(), 0);
    size_t total = 0;
    for (int a = cols.lo; a <= cols.hi; ++a) {
        const double c = line.AcrossAt(a);
        const auto [lo, hi] = ApertureSpan(g, c);
        int count = 0, first = 0;
        for (int j = lo; j <= hi; ++j)
            if (std::fabs(j - c) < g.halfWidth + 0.5 && count++ == 0) first = j;
        ColumnPixels& cp = cols.index[cols.Of(a)];
        cp.first = static_cast<int>(total);
        cp.count = count;
        cols.firstAcross[cols.Of(a)] = first;
        total += static_cast<size_t>(count);
    }
    cols.offset.resize(total);
    cols.value.resize(total);
    cols.cosmic.assign(total, 0);
}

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

SkyBands GatherPixels(const TrailFrame& frame, const TrailLine& line, const ApertureGeometry& g,
                      double saturated, Columns& cols, std::vector<int>& saturatedCount)
{
    const size_t n = cols.Size();
    SkyBands bands;
    bands.left.assign(n, kNaN);
    bands.right.assign(n, kNaN);
    bands.squares.assign(n, 0.0);
    bands.dof.assign(n, 0.0);
    saturatedCount.assign(n, 0);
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
            // Every column's bands: a sky-dominated trail's flux carries their noise, and
            // skipping every second column doubles its share.
            {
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
                bands.left[k] = ml;
                bands.right[k] = mr;
                bands.squares[k] = sl + sr;
                bands.dof[k] = std::max(0.0, nl - 1) + std::max(0.0, nr - 1);
            }

            const ColumnPixels& cp = cols.index[k];
            size_t at = static_cast<size_t>(cp.first);
            const auto [lo, hi] = ApertureSpan(g, c);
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
    return bands;
}

bool SkyFromOneSide(const SkyBands& bands)
{
    size_t measured = 0, oneSided = 0;
    for (size_t k = 0; k < bands.left.size(); ++k) {
        const bool l = bands.left[k] == bands.left[k], r = bands.right[k] == bands.right[k];
        measured += l || r ? 1 : 0;
        oneSided += l != r ? 1 : 0;
    }
    return 2 * oneSided > measured;
}

void MaskPlateau(Columns& cols, std::vector<int>& saturatedCount)
{
    const std::optional<double> plateau = PlateauOf(cols.value);
    if (!plateau) return;
    threads::For(cols.Size(), 512, [&](size_t, size_t begin, size_t end) {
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

void ReportSaturation(const Columns& cols, const std::vector<int>& saturatedCount, int from,
                      int to, bool vertical, Extraction& ex)
{
    for (int a = from; a <= to; ++a)
        if (const int c = saturatedCount[cols.Of(a)]; c > 0) {
            ex.saturatedPixels += c;
            ex.saturatedColumns.push_back(a);
        }
    if (ex.saturatedPixels == 0) return;
    const bool one = ex.saturatedColumns.size() == 1;
    const char* along = vertical ? (one ? "row" : "rows") : (one ? "column" : "columns");
    ex.messages.push_back({Severity::Warning,
                           "Saturated: " + std::to_string(ex.saturatedPixels) + " pixels in " +
                               std::to_string(ex.saturatedColumns.size()) + " " + along +
                               "; the flux there is a lower limit."});
}

} // namespace lumentrace::trail::stages
