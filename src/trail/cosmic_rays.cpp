// Cosmic rays found before any stage uses the pixels, by comparison along the trail: a hit
// lights one to four pixels, and whatever its shape, a pixel of it stands far above the
// same image row in the columns on both sides, where the trail itself changes only slowly
// (the lower of the two nearest columns on each side, and the brighter side, is the
// reference, so that a trail's end, an occultation's edge or a tilt does not look like a
// hit). The scale is the data's own: the scatter of each pixel
// about its neighbours along the trail, as a function of their level (sky and photon noise),
// so that no gain and no absolute level enters.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "threads/runner.h"
#include "trail/robust.h"

namespace lumentrace::trail::stages {

namespace {

constexpr long kReach = 2;          // columns each side that make its reference
constexpr double kSeedSigma = 6.0;  // a hit's brightest pixel stands out by this much
constexpr double kGrowSigma = 3.0;  // its neighbours in the column, by this much
constexpr double kWobble = 0.03;    // share of the reference a pixel may exceed it by unmarked
constexpr size_t kNoiseGroups = 8;  // groups of equal level for the noise model
constexpr size_t kNoisePixels = 4000; // pixels enough for the noise model
constexpr int kRounds = 4;          // rounds of marking at most

// Sky-subtracted value of the pixel in row `j` of column index `k`, NaN when absent.
double Residual(const Columns& cols, long k, int j)
{
    if (k < 0 || k >= static_cast<long>(cols.Size())) return std::numeric_limits<double>::quiet_NaN();
    const size_t kk = static_cast<size_t>(k);
    const int i = j - cols.firstAcross[kk];
    const ColumnPixels& cp = cols.index[kk];
    if (i < 0 || i >= cp.count) return std::numeric_limits<double>::quiet_NaN();
    const size_t ii = static_cast<size_t>(cp.first + i);
    return cols.value[ii] - cols.sky[ii]; // NaN when blank
}

// Whether the pixel in row `j` of column index `k` was marked in an earlier round.
bool Marked(const Columns& cols, long k, int j)
{
    if (k < 0 || k >= static_cast<long>(cols.Size())) return false;
    const size_t kk = static_cast<size_t>(k);
    const int i = j - cols.firstAcross[kk];
    return i >= 0 && i < cols.index[kk].count && cols.cosmic[static_cast<size_t>(cols.index[kk].first + i)];
}

// One side's reference: the lowest of its kReach nearest columns, NaN skipped, so that
// another hit close by along the trail cannot raise it; NaN when the side holds a pixel
// already marked, which says the hit runs along the trail that way.
double SideReference(const Columns& cols, long k, int j, long step)
{
    double ref = std::numeric_limits<double>::quiet_NaN();
    for (long d = 1; d <= kReach; ++d) {
        if (Marked(cols, k + step * d, j)) return std::numeric_limits<double>::quiet_NaN();
        const double r = Residual(cols, k + step * d, j);
        if (r == r) ref = ref == ref ? std::min(ref, r) : r;
    }
    return ref;
}

struct Neighbours {
    double left = 0, right = 0; // side references, NaN when a side has too few pixels
};

Neighbours NeighboursOf(const Columns& cols, long k, int j)
{
    Neighbours n;
    n.left = SideReference(cols, k, j, -1);
    n.right = SideReference(cols, k, j, +1);
    return n;
}

// Variance of a pixel about its neighbours' mean as a + b * level: medians of the squared
// differences in groups of equal level, fitted by least squares (b >= 0).
struct NoiseModel {
    double a = 0, b = 0;
    double Sigma(double level) const { return std::sqrt(a + b * std::max(level, 0.0)); }
};

NoiseModel FitNoise(const Columns& cols)
{
    const size_t n = cols.Size();
    size_t pixels = cols.value.size();
    const size_t stride = std::max<size_t>(1, pixels / kNoisePixels);
    std::vector<std::pair<double, double>> points; // level, squared difference
    size_t seen = 0;
    for (size_t k = 0; k < n; ++k) {
        const ColumnPixels& cp = cols.index[k];
        for (int i = 0; i < cp.count; ++i) {
            if (seen++ % stride) continue;
            const int j = cols.firstAcross[k] + i;
            const double r = Residual(cols, static_cast<long>(k), j);
            const Neighbours nb = NeighboursOf(cols, static_cast<long>(k), j);
            if (!(r == r) || !(nb.left == nb.left) || !(nb.right == nb.right)) continue;
            const double m = 0.5 * (nb.left + nb.right);
            points.emplace_back(m, (r - m) * (r - m));
        }
    }
    NoiseModel model;
    if (points.size() < kNoiseGroups * 10) {
        model.a = std::numeric_limits<double>::infinity(); // too few pixels: nothing is marked
        return model;
    }
    std::sort(points.begin(), points.end());
    std::vector<double> xs, ys, work;
    for (size_t gi = 0; gi < kNoiseGroups; ++gi) {
        const size_t b = points.size() * gi / kNoiseGroups;
        const size_t e = points.size() * (gi + 1) / kNoiseGroups;
        work.clear();
        double sx = 0;
        for (size_t i = b; i < e; ++i) {
            sx += std::max(points[i].first, 0.0);
            work.push_back(points[i].second);
        }
        xs.push_back(sx / static_cast<double>(e - b));
        // A Gaussian's squared deviation has its median at 0.455 sigma^2.
        ys.push_back(robust::Median(work) / 0.4549);
    }
    double mx = 0, my = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i] / static_cast<double>(xs.size());
        my += ys[i] / static_cast<double>(xs.size());
    }
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        sxx += (xs[i] - mx) * (xs[i] - mx);
        sxy += (xs[i] - mx) * (ys[i] - my);
    }
    model.b = sxx > 0 ? std::max(0.0, sxy / sxx) : 0.0;
    model.a = std::max(my - model.b * mx, 0.25 * *std::min_element(ys.begin(), ys.end()));
    return model;
}

// How far the pixel stands above the brighter of its sides, in sigmas; 0 when it cannot
// be told.
double Excess(const Columns& cols, const NoiseModel& noise, long k, int j)
{
    const double r = Residual(cols, k, j);
    const Neighbours nb = NeighboursOf(cols, k, j);
    double ref = std::numeric_limits<double>::quiet_NaN();
    if (nb.left == nb.left) ref = nb.left;
    if (nb.right == nb.right) ref = ref == ref ? std::max(ref, nb.right) : nb.right;
    if (!(r == r) || !(ref == ref)) return 0;
    const double sigma = noise.Sigma(ref);
    if (!(sigma > 0) || !std::isfinite(sigma)) return 0;
    return (r - ref - kWobble * std::max(ref, 0.0)) / sigma;
}

// A pixel's place: column index k and its pixel i in that column.
struct Place {
    size_t k = 0;
    int i = 0;
};

// Seeds among the pixels of the columns listed (or of all columns when `all`), in column
// order; judged on the pixels not yet marked.
std::vector<Place> Seeds(const Columns& cols, const NoiseModel& noise, bool all,
                         const std::vector<size_t>& columns)
{
    const size_t count = all ? cols.Size() : columns.size();
    std::vector<std::vector<Place>> parts(threads::Parts(count, 256));
    threads::For(count, 256, [&](size_t part, size_t begin, size_t end) {
        for (size_t m = begin; m < end; ++m) {
            const size_t k = all ? m : columns[m];
            for (int i = 0; i < cols.index[k].count; ++i)
                if (!cols.cosmic[static_cast<size_t>(cols.index[k].first + i)] &&
                    Excess(cols, noise, static_cast<long>(k), cols.firstAcross[k] + i) > kSeedSigma)
                    parts[part].push_back({k, i});
        }
    });
    std::vector<Place> seeds;
    for (const auto& p : parts)
        seeds.insert(seeds.end(), p.begin(), p.end());
    return seeds;
}

// Marks the seeds and those of their neighbours in the column that stand out too; returns
// the columns marked.
std::vector<size_t> Mark(Columns& cols, const NoiseModel& noise, const std::vector<Place>& seeds,
                         int& count)
{
    std::vector<size_t> marked, columns;
    for (const Place& s : seeds) {
        marked.push_back(static_cast<size_t>(cols.index[s.k].first + s.i));
        for (const int di : {-1, 1}) {
            const int ni = s.i + di;
            if (ni < 0 || ni >= cols.index[s.k].count) continue;
            if (Excess(cols, noise, static_cast<long>(s.k), cols.firstAcross[s.k] + ni) > kGrowSigma)
                marked.push_back(static_cast<size_t>(cols.index[s.k].first + ni));
        }
        columns.push_back(s.k);
    }
    for (const size_t ii : marked) {
        if (cols.cosmic[ii]) continue;
        cols.cosmic[ii] = 1;
        cols.value[ii] = std::numeric_limits<double>::quiet_NaN();
        ++count;
    }
    return columns;
}

} // namespace

int FindCosmicRays(Columns& cols)
{
    const NoiseModel noise = FitNoise(cols);
    if (!std::isfinite(noise.a)) return 0;
    int count = 0;
    std::vector<size_t> columns = Mark(cols, noise, Seeds(cols, noise, true, {}), count);
    // A hit two or three pixels long along the trail hides its end pixel behind the others:
    // once they are out, the next round sees it, among the columns near those marked.
    for (int round = 1; round < kRounds && !columns.empty(); ++round) {
        std::vector<size_t> near;
        for (const size_t k : columns)
            for (long d = -kReach; d <= kReach; ++d)
                if (const long m = static_cast<long>(k) + d;
                    m >= 0 && m < static_cast<long>(cols.Size()))
                    near.push_back(static_cast<size_t>(m));
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        columns = Mark(cols, noise, Seeds(cols, noise, false, near), count);
    }
    return count;
}

std::vector<std::pair<int, int>> CosmicRayPoints(const Columns& cols, bool vertical, int from,
                                                 int to)
{
    std::vector<std::pair<int, int>> points;
    for (size_t k = cols.Of(from); k <= cols.Of(to); ++k) {
        const ColumnPixels& cp = cols.index[k];
        for (int i = 0; i < cp.count; ++i) {
            if (!cols.cosmic[static_cast<size_t>(cp.first + i)]) continue;
            const int along = cols.lo + static_cast<int>(k);
            const int across = cols.firstAcross[k] + i;
            points.emplace_back(vertical ? across : along, vertical ? along : across);
        }
    }
    return points;
}

} // namespace lumentrace::trail::stages
