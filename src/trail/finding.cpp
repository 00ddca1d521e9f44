// Finding the trail: a coarse search on a block-averaged copy of the image (peaks across
// the trail in short chunks along it, linked by a vote over straight lines of up to about
// 10 degrees), then column centroids at full resolution and a robust straight-line fit.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "trail/frame.h"
#include "trail/parallel.h"
#include "trail/robust.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMaxSlope = 0.19;  // a little more than tan(10 degrees)
constexpr double kNearLimit = 15.0; // pixels from the given point to the trail's line
constexpr double kPi = 3.14159265358979323846;

// Mean of each f x f block of finite pixels (NaN for an all-blank block).
struct BlockImage {
    int factor = 1;
    int width = 0;
    int height = 0;
    std::vector<double> values; // when made here
    const double* data = nullptr;
    bool anyBlank = true; // false: no block is NaN, sums need no check

    double At(int bx, int by) const
    {
        return data[static_cast<size_t>(by) * static_cast<size_t>(width) + static_cast<size_t>(bx)];
    }
};

BlockImage MakeBlocks(const Image& image)
{
    BlockImage b;
    b.factor = OverviewFactor(image.width, image.height);
    const int f = b.factor;
    // The reader made it already.
    if (image.overviewFactor == f && image.overviewWidth == (image.width + f - 1) / f &&
        image.overviewHeight == (image.height + f - 1) / f &&
        image.overview.size() == static_cast<size_t>(image.overviewWidth) * image.overviewHeight) {
        b.width = image.overviewWidth;
        b.height = image.overviewHeight;
        b.data = image.overview.data();
        b.anyBlank = image.blankPixels > 0;
        return b;
    }
    b.width = (image.width + f - 1) / f;
    b.height = (image.height + f - 1) / f;
    b.values.assign(static_cast<size_t>(b.width) * static_cast<size_t>(b.height), 0.0);
    std::vector<double> sum(static_cast<size_t>(image.width));
    std::vector<double> count(static_cast<size_t>(image.width));
    for (int by = 0; by < b.height; ++by) {
        std::fill(sum.begin(), sum.end(), 0.0);
        std::fill(count.begin(), count.end(), 0.0);
        const int y0 = by * f;
        const int y1 = std::min(image.height, y0 + f);
        for (int y = y0; y < y1; ++y) {
            const float* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
            double* s = sum.data();
            double* c = count.data();
            if (image.blankPixels == 0) {
                for (int x = 0; x < image.width; ++x)
                    s[x] += row[x];
                continue;
            }
            for (int x = 0; x < image.width; ++x) {
                const double v = row[x];
                const bool ok = v == v;
                s[x] += ok ? v : 0.0;
                c[x] += ok ? 1.0 : 0.0;
            }
        }
        if (image.blankPixels == 0)
            std::fill(count.begin(), count.end(), static_cast<double>(y1 - y0));
        double* out = b.values.data() + static_cast<size_t>(by) * b.width;
        for (int bx = 0; bx < b.width; ++bx) {
            double s = 0, c = 0;
            for (int x = bx * f; x < std::min(image.width, bx * f + f); ++x) {
                s += sum[static_cast<size_t>(x)];
                c += count[static_cast<size_t>(x)];
            }
            out[bx] = c > 0 ? s / c : kNaN;
        }
    }
    b.data = b.values.data();
    b.anyBlank = image.blankPixels > 0;
    return b;
}

struct Candidate {
    bool found = false;
    double intercept = 0; // pixels across at along = 0
    double slope = 0;
    double score = 0;    // summed peak heights of the chunks that support it
    int support = 0;     // chunks that support it
    double fwhm = 0;     // rough cross-trail width, pixels
    double distance = 0; // from the given point, pixels
};

struct Peak {
    double along;  // pixels, FITS counting
    double across; // pixels, FITS counting
    double height; // image units above the chunk's median
    double width;  // half-maximum width, pixels
};

// Block sums over chunks along the trail, for one orientation: chunk k's cross profile
// is sum[k * acrossBlocks + across] / count[...].
struct ChunkSums {
    int chunk = 1; // blocks along per chunk
    std::vector<double> sum;
    std::vector<int> count;
};

// Chunks across the overview that the search sums side by side (at most this many).
constexpr int kMaxChunks = 512;

int ChunkBlocks(const BlockImage& blocks)
{
    return std::max(1, 32 / blocks.factor);
}

// Chunk sums for the horizontal and the vertical search, as asked, in one pass over the
// blocks in memory order.
void MakeChunkSums(const BlockImage& blocks, ChunkSums* horizontal, ChunkSums* vertical)
{
    const int chunk = ChunkBlocks(blocks);
    if (horizontal) {
        const int chunks = (blocks.width + chunk - 1) / chunk;
        horizontal->chunk = chunk;
        horizontal->sum.assign(static_cast<size_t>(chunks) * blocks.height, 0.0);
        horizontal->count.assign(horizontal->sum.size(), 0);
    }
    if (vertical) {
        const int chunks = (blocks.height + chunk - 1) / chunk;
        vertical->chunk = chunk;
        vertical->sum.assign(static_cast<size_t>(chunks) * blocks.width, 0.0);
        vertical->count.assign(vertical->sum.size(), 0);
    }
    const int hChunks = (blocks.width + chunk - 1) / chunk;
    const bool sideBySide =
        horizontal && !blocks.anyBlank && hChunks <= kMaxChunks && blocks.width == hChunks * chunk;
    // Side by side, the sums go first into rows of this, in memory order, and are turned
    // into chunk-major order at the end: written straight there they would land a whole
    // overview column apart, all in the same few cache sets.
    std::vector<double> rowSums;
    if (sideBySide) rowSums.resize(static_cast<size_t>(blocks.height) * hChunks);
    // Parts of whole chunks of rows: each vertical chunk's sum still adds its rows from the
    // top down within one part, and each row's horizontal sums are its own.
    const size_t rowChunks = static_cast<size_t>((blocks.height + chunk - 1) / chunk);
    parallel::For(rowChunks, 8, [&](size_t, size_t firstChunk, size_t endChunk) {
        const int byEnd = std::min(blocks.height, static_cast<int>(endChunk) * chunk);
        for (int by = static_cast<int>(firstChunk) * chunk; by < byEnd; ++by) {
            const double* line = blocks.data + static_cast<size_t>(by) * blocks.width;
            if (vertical && !blocks.anyBlank) {
                // Without blank blocks the same sums, in a loop the compiler vectorises.
                // Restrict: the compiler cannot see that the three arrays never overlap.
                double* __restrict sums =
                    vertical->sum.data() + static_cast<size_t>(by / chunk) * blocks.width;
                int* __restrict counts =
                    vertical->count.data() + static_cast<size_t>(by / chunk) * blocks.width;
                const double* __restrict in = line;
                const int width = blocks.width;
                for (int bx = 0; bx < width; ++bx) {
                    sums[bx] += in[bx];
                    counts[bx] += 1;
                }
            } else if (vertical) {
                // The whole row adds to one chunk.
                double* sums =
                    vertical->sum.data() + static_cast<size_t>(by / chunk) * blocks.width;
                int* counts =
                    vertical->count.data() + static_cast<size_t>(by / chunk) * blocks.width;
                for (int bx = 0; bx < blocks.width; ++bx) {
                    const double v = line[bx];
                    const bool ok = v == v;
                    sums[bx] += ok ? v : 0.0;
                    counts[bx] += ok ? 1 : 0;
                }
            }
            if (sideBySide) {
                // All chunks at once, one block of each in turn: every chunk's sum still adds
                // its blocks from left to right (the same value to the bit), but the chunks'
                // additions no longer wait on each other.
                double acc[kMaxChunks];
                for (int k = 0; k < hChunks; ++k)
                    acc[k] = 0.0;
                for (int j = 0; j < chunk; ++j)
                    for (int k = 0; k < hChunks; ++k)
                        acc[k] += line[k * chunk + j];
                std::copy(acc, acc + hChunks, rowSums.data() + static_cast<size_t>(by) * hChunks);
            } else if (horizontal) {
                for (int k = 0; k < hChunks; ++k) {
                    double sv = 0;
                    int n = 0;
                    const int bx0 = k * chunk, bx1 = std::min(blocks.width, (k + 1) * chunk);
                    if (!blocks.anyBlank) {
                        for (int bx = bx0; bx < bx1; ++bx)
                            sv += line[bx];
                        n = bx1 - bx0;
                    } else {
                        for (int bx = bx0; bx < bx1; ++bx) {
                            const double v = line[bx];
                            const bool ok = v == v;
                            sv += ok ? v : 0.0;
                            n += ok ? 1 : 0;
                        }
                    }
                    const size_t at =
                        static_cast<size_t>(k) * blocks.height + static_cast<size_t>(by);
                    horizontal->sum[at] = sv;
                    horizontal->count[at] = n;
                }
            }
        }
    });
    if (sideBySide) {
        // Tiles of 8 x 8, so that reads and writes both stay within a few cache lines; the
        // parts take whole bands of eight rows.
        const int height = blocks.height;
        const size_t bands = static_cast<size_t>((height + 7) / 8);
        parallel::For(bands, 8, [&](size_t, size_t firstBand, size_t endBand) {
            const int byEnd = std::min(height, static_cast<int>(endBand) * 8);
            for (int by0 = static_cast<int>(firstBand) * 8; by0 < byEnd; by0 += 8)
                for (int k0 = 0; k0 < hChunks; k0 += 8)
                    for (int k = k0; k < std::min(hChunks, k0 + 8); ++k)
                        for (int by = by0; by < std::min(height, by0 + 8); ++by)
                            horizontal
                                ->sum[static_cast<size_t>(k) * height + static_cast<size_t>(by)] =
                                rowSums[static_cast<size_t>(by) * hChunks + static_cast<size_t>(k)];
        });
        std::fill(horizontal->count.begin(), horizontal->count.end(), chunk);
    }
}

// Coarse search in one orientation of the block image.
Candidate CoarseSearch(const BlockImage& blocks, const ChunkSums& sums, bool vertical,
                       const std::optional<std::pair<double, double>>& near)
{
    const int f = blocks.factor;
    const int alongBlocks = vertical ? blocks.height : blocks.width;
    const int acrossBlocks = vertical ? blocks.width : blocks.height;
    auto centre = [&](double b) { return b * f + (f + 1) / 2.0; }; // block index to pixels
    const int chunk = sums.chunk;
    const std::vector<double>& chunkSum = sums.sum;
    const std::vector<int>& chunkCount = sums.count;
    // Peaks chunk by chunk, in parts of whole chunks joined in order.
    const size_t chunks = static_cast<size_t>((alongBlocks + chunk - 1) / chunk);
    std::vector<std::vector<Peak>> partPeaks(parallel::Parts(chunks, 8));
    parallel::For(chunks, 8, [&](size_t part, size_t firstChunk, size_t endChunk) {
        std::vector<Peak>& peaks = partPeaks[part];
        std::vector<double> profile(static_cast<size_t>(acrossBlocks));
        std::vector<double> work;
        const int aEnd = std::min(alongBlocks, static_cast<int>(endChunk) * chunk);
        for (int a0 = static_cast<int>(firstChunk) * chunk; a0 < aEnd; a0 += chunk) {
            const int a1 = std::min(alongBlocks, a0 + chunk);
            const size_t base = static_cast<size_t>(a0 / chunk) * acrossBlocks;
            for (int cb = 0; cb < acrossBlocks; ++cb) {
                const int n = chunkCount[base + static_cast<size_t>(cb)];
                profile[static_cast<size_t>(cb)] =
                    n ? chunkSum[base + static_cast<size_t>(cb)] / n : kNaN;
            }
            // Level and scatter of the sky from at most about 128 of the cross positions.
            work.clear();
            const size_t every = std::max<size_t>(1, profile.size() / 128);
            for (size_t i = 0; i < profile.size(); i += every)
                if (profile[i] == profile[i]) work.push_back(profile[i]);
            if (work.size() < 8) continue;
            const double med = robust::Median(work);
            double sigma = robust::MadSigma(work, med);
            sigma = std::max(sigma, 1e-9 * (1.0 + std::fabs(med)));
            std::vector<Peak> here;
            for (int cb = 0; cb < acrossBlocks; ++cb) {
                const double v = profile[static_cast<size_t>(cb)];
                if (!(v - med > 5 * sigma)) continue;
                bool isMax = true;
                for (int k = std::max(0, cb - 2); k <= std::min(acrossBlocks - 1, cb + 2) && isMax;
                     ++k) {
                    const double w = profile[static_cast<size_t>(k)];
                    if (k != cb && w == w && (w > v || (w == v && k < cb))) isMax = false;
                }
                if (!isMax) continue;
                // Sub-block position from a parabola through the peak and its neighbours.
                double offset = 0;
                if (cb > 0 && cb + 1 < acrossBlocks) {
                    const double l = profile[static_cast<size_t>(cb - 1)];
                    const double r = profile[static_cast<size_t>(cb + 1)];
                    const double d = l - 2 * v + r;
                    if (l == l && r == r && d < 0)
                        offset = std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
                }
                // Width at half the height above the median.
                // A plateau (a trail seen lengthwise) is no peak across a trail; the scan stops
                // as soon as the width rules the peak out.
                const double half = med + 0.5 * (v - med);
                const int widest = static_cast<int>(std::max(40.0, acrossBlocks * f / 4.0) / f) + 1;
                int lo = cb, hi = cb;
                while (lo > 0 && cb - lo <= widest && profile[static_cast<size_t>(lo - 1)] > half)
                    --lo;
                while (hi + 1 < acrossBlocks && hi - cb <= widest &&
                       profile[static_cast<size_t>(hi + 1)] > half)
                    ++hi;
                const double width = (hi - lo + 1) * static_cast<double>(f);
                if (width > std::max(40.0, acrossBlocks * f / 4.0)) continue;
                here.push_back({centre((a0 + a1 - 1) / 2.0), centre(cb + offset), v - med, width});
            }
            std::sort(here.begin(), here.end(),
                      [](const Peak& x, const Peak& y) { return x.height > y.height; });
            if (here.size() > 8) here.resize(8);
            peaks.insert(peaks.end(), here.begin(), here.end());
        }
    });
    std::vector<Peak> peaks;
    for (const std::vector<Peak>& part : partPeaks)
        peaks.insert(peaks.end(), part.begin(), part.end());
    Candidate best;
    if (peaks.empty()) return best;

    // Vote over lines across = b + s * (along - mid).
    const double mid = (alongBlocks * f + 1) / 2.0;
    const double halfLength = std::max(1.0, alongBlocks * f / 2.0);
    const double binWidth = 1.5 * f; // pixels across
    const double slopeStep = std::max(binWidth / halfLength, 0.002);
    const int slopes = 2 * static_cast<int>(std::ceil(kMaxSlope / slopeStep)) + 1;
    const double bMin = -kMaxSlope * halfLength - 2 * binWidth;
    const int bins =
        static_cast<int>(
            std::ceil((acrossBlocks * f + 2 * kMaxSlope * halfLength + 4 * binWidth) / binWidth)) +
        1;
    // Cells are set to zero by the part that votes in their row, not beforehand.
    std::vector<double, PixelAllocator<double>> votes(static_cast<size_t>(slopes) *
                                                      static_cast<size_t>(bins));
    std::vector<int, PixelAllocator<int>> counts(votes.size());
    const double s0 = -(slopes / 2) * slopeStep;
    // Each slope's row of cells is its own.
    std::vector<int> partMost(parallel::Parts(static_cast<size_t>(slopes), 8), 0);
    parallel::For(
        static_cast<size_t>(slopes), 8, [&](size_t part, size_t firstSlope, size_t endSlope) {
            const size_t rowsBegin = firstSlope * static_cast<size_t>(bins);
            const size_t rowsEnd = endSlope * static_cast<size_t>(bins);
            std::fill(votes.begin() + static_cast<long>(rowsBegin),
                      votes.begin() + static_cast<long>(rowsEnd), 0.0);
            std::fill(counts.begin() + static_cast<long>(rowsBegin),
                      counts.begin() + static_cast<long>(rowsEnd), 0);
            for (int si = static_cast<int>(firstSlope); si < static_cast<int>(endSlope); ++si) {
                const double s = s0 + si * slopeStep;
                for (const Peak& p : peaks) {
                    const double b = p.across - s * (p.along - mid);
                    const int bi = static_cast<int>(std::floor((b - bMin) / binWidth));
                    if (bi < 0 || bi >= bins) continue;
                    const size_t cell = static_cast<size_t>(si) * bins + static_cast<size_t>(bi);
                    votes[cell] += p.height;
                    counts[cell] += 1;
                }
            }
            int most = 0;
            for (size_t cell = rowsBegin; cell < rowsEnd; ++cell)
                most = std::max(most, counts[cell]);
            partMost[part] = most;
        });
    const int bestCount = *std::max_element(partMost.begin(), partMost.end());
    const int minSupport = std::max(3, bestCount / 4);

    auto lineOf = [&](size_t cell) {
        const int si = static_cast<int>(cell / bins);
        const int bi = static_cast<int>(cell % bins);
        const double s = s0 + si * slopeStep;
        const double b = bMin + (bi + 0.5) * binWidth;
        return std::pair<double, double>(b - s * mid, s); // intercept at along 0, slope
    };
    auto distanceTo = [&](double intercept, double slope) {
        if (!near) return 0.0;
        const double pa = vertical ? near->second : near->first;
        const double pc = vertical ? near->first : near->second;
        return std::fabs(pc - (intercept + slope * pa)) / std::sqrt(1 + slope * slope);
    };

    // The cells with support enough (local maxima when a point is given) are picked out in
    // parts; the choice among them then goes through them in order.
    const size_t cellCount = votes.size();
    std::vector<std::vector<size_t>> partCells(parallel::Parts(cellCount, 8192));
    parallel::For(cellCount, 8192, [&](size_t part, size_t begin, size_t end) {
        for (size_t cell = begin; cell < end; ++cell) {
            if (counts[cell] < minSupport) continue;
            if (near) {
                // Local maxima only, so that a bright trail's flanks do not stand for a trail.
                const int si = static_cast<int>(cell / bins);
                const int bi = static_cast<int>(cell % bins);
                bool isMax = true;
                for (int dsi = -1; dsi <= 1 && isMax; ++dsi)
                    for (int dbi = -3; dbi <= 3 && isMax; ++dbi) {
                        const int s2 = si + dsi, b2 = bi + dbi;
                        if ((dsi == 0 && dbi == 0) || s2 < 0 || s2 >= slopes || b2 < 0 ||
                            b2 >= bins)
                            continue;
                        const size_t other =
                            static_cast<size_t>(s2) * bins + static_cast<size_t>(b2);
                        if (votes[other] > votes[cell] ||
                            (votes[other] == votes[cell] && other < cell))
                            isMax = false;
                    }
                if (!isMax) continue;
            }
            partCells[part].push_back(cell);
        }
    });
    size_t chosen = cellCount;
    double chosenDistance = std::numeric_limits<double>::infinity();
    for (const std::vector<size_t>& cells : partCells)
        for (const size_t cell : cells) {
            if (!near) {
                if (chosen == cellCount || votes[cell] > votes[chosen]) chosen = cell;
                continue;
            }
            const auto [ic, sl] = lineOf(cell);
            const double d = distanceTo(ic, sl);
            if (d < chosenDistance - 1e-9 ||
                (std::fabs(d - chosenDistance) <= 1e-9 && votes[cell] > votes[chosen])) {
                chosen = cell;
                chosenDistance = d;
            }
        }
    if (chosen == votes.size()) return best;

    // Least squares through the supporting peaks.
    auto [intercept, slope] = lineOf(chosen);
    for (int pass = 0; pass < 2; ++pass) {
        double sw = 0, sa = 0, sc = 0, saa = 0, sac = 0, score = 0;
        int support = 0;
        std::vector<double> widths;
        for (const Peak& p : peaks) {
            const double r = p.across - (intercept + slope * p.along);
            if (std::fabs(r) > 1.5 * binWidth) continue;
            const double w = 1.0;
            sw += w;
            sa += w * p.along;
            sc += w * p.across;
            saa += w * p.along * p.along;
            sac += w * p.along * p.across;
            score += p.height;
            ++support;
            widths.push_back(p.width);
        }
        if (support == 0) break;
        best.found = true;
        best.score = score;
        best.support = support;
        best.fwhm = robust::Median(widths);
        const double det = sw * saa - sa * sa;
        if (support >= 3 && det > 1e-9 * sw * saa) {
            slope = std::clamp((sw * sac - sa * sc) / det, -kMaxSlope, kMaxSlope);
            intercept = (sc - slope * sa) / sw;
        }
    }
    best.intercept = intercept;
    best.slope = slope;
    best.distance = distanceTo(intercept, slope);
    return best;
}

struct Centroid {
    double along;
    double across;
};

// Column centroids within +-window of the line, each column's own background from the
// pixels just outside the window; only columns where the trail stands out.
std::vector<Centroid> ColumnCentroids(const TrailFrame& frame, double intercept, double slope,
                                      double window, int every)
{
    const int ringWidth = 6;
    const int group = 16; // columns sharing one background: the sky changes slowly
    // Parts of whole groups, their centroids joined in order.
    const size_t groups = static_cast<size_t>((frame.alongSize + group - 1) / group);
    std::vector<std::vector<Centroid>> parts(parallel::Parts(groups, 16));
    parallel::For(groups, 16, [&](size_t part, size_t firstGroup, size_t endGroup) {
        std::vector<Centroid>& result = parts[part];
        std::vector<double> ring, work;
        const int end = static_cast<int>(std::min<size_t>(endGroup * group, frame.alongSize));
        for (int g0 = 1 + static_cast<int>(firstGroup) * group; g0 <= end; g0 += group) {
            const int g1 = std::min(frame.alongSize, g0 + group - 1);
            ring.clear();
            for (int a = g0; a <= g1; a += std::max(every, 2)) {
                const double c = intercept + slope * a;
                const int lo = static_cast<int>(std::floor(c - window));
                const int hi = static_cast<int>(std::ceil(c + window));
                if (lo - ringWidth < 1 || hi + ringWidth > frame.acrossSize) continue;
                for (int k = 1; k <= ringWidth; ++k) {
                    const double l = frame.At(a, lo - k);
                    const double r = frame.At(a, hi + k);
                    if (l == l) ring.push_back(l);
                    if (r == r) ring.push_back(r);
                }
            }
            if (ring.size() < 8) continue;
            work = ring;
            const double background = robust::Median(work);
            const double sigma =
                std::max(robust::MadSigma(work, background), 1e-9 * (1.0 + std::fabs(background)));
            for (int a = g0; a <= g1; a += every) {
                const double c = intercept + slope * a;
                const int lo = static_cast<int>(std::floor(c - window));
                const int hi = static_cast<int>(std::ceil(c + window));
                if (lo - ringWidth < 1 || hi + ringWidth > frame.acrossSize) continue;
                double s = 0, sc = 0;
                int n = 0;
                for (int j = lo; j <= hi; ++j) {
                    const double v = frame.At(a, j);
                    if (!(v == v)) continue;
                    s += v - background;
                    sc += (v - background) * j;
                    ++n;
                }
                if (n < (hi - lo + 1) / 2 + 1) continue;
                if (!(s > 5 * sigma * std::sqrt(static_cast<double>(n)))) continue;
                const double across = sc / s;
                if (across < lo || across > hi) continue;
                result.push_back({static_cast<double>(a), across});
            }
        }
    });
    std::vector<Centroid> result;
    for (const std::vector<Centroid>& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

// Straight line through the centroids, outliers rejected by sigma clipping (3 sigma from
// the MAD) starting from the line given.
bool RobustFit(const std::vector<Centroid>& points, double& intercept, double& slope, double& rms,
               int& used)
{
    std::vector<char> keep(points.size(), 1);
    std::vector<double> residuals;
    for (int pass = 0; pass < 8; ++pass) {
        residuals.clear();
        for (const Centroid& p : points)
            residuals.push_back(p.across - (intercept + slope * p.along));
        // Median and scatter of the kept residuals, from at most about a thousand of them.
        std::vector<double> work;
        const size_t every = std::max<size_t>(1, points.size() / 1000);
        for (size_t i = 0; i < points.size(); i += every)
            if (keep[i]) work.push_back(residuals[i]);
        if (work.size() < 3) return false;
        const double med = robust::Median(work);
        const double sigma = std::max(robust::MadSigma(work, med), 0.05);
        bool changed = false;
        for (size_t i = 0; i < points.size(); ++i) {
            const char k = std::fabs(residuals[i] - med) <= 3 * sigma ? 1 : 0;
            if (k != keep[i]) changed = true;
            keep[i] = k;
        }
        double sw = 0, sa = 0, sc = 0, saa = 0, sac = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!keep[i]) continue;
            sw += 1;
            sa += points[i].along;
            sc += points[i].across;
            saa += points[i].along * points[i].along;
            sac += points[i].along * points[i].across;
        }
        if (sw < 3) return false;
        // Centre the along coordinate so that the normal equations stay well conditioned.
        const double ma = sa / sw;
        const double varA = saa / sw - ma * ma;
        if (varA > 1e-6) {
            slope = (sac / sw - ma * sc / sw) / varA;
            intercept = sc / sw - slope * ma;
        } else {
            intercept = sc / sw - slope * ma;
        }
        if (!changed && pass > 0) break;
    }
    double ss = 0;
    used = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!keep[i]) continue;
        const double r = points[i].across - (intercept + slope * points[i].along);
        ss += r * r;
        ++used;
    }
    rms = used ? std::sqrt(ss / used) : 0;
    return used >= 3;
}

// Full width at half maximum of the stacked cross profile about the line, pixels.
double MeasureFwhm(const TrailFrame& frame, const std::vector<Centroid>& columns, double intercept,
                   double slope, double window)
{
    const double step = 0.25;
    const int half = static_cast<int>(std::ceil(window / step));
    const size_t bins = static_cast<size_t>(2 * half + 1);
    // Per offset a clipped mean, so that a cosmic ray does not make a peak of its own. Parts
    // of the columns gather their values; per offset, the parts' lists joined in order are
    // the list of one pass over all columns.
    std::vector<std::vector<std::vector<double>>> partValues(parallel::Parts(columns.size(), 64));
    parallel::For(columns.size(), 64, [&](size_t part, size_t begin, size_t end) {
        std::vector<std::vector<double>>& values = partValues[part];
        values.resize(bins);
        std::vector<double> ring;
        for (size_t m = begin; m < end; ++m) {
            const int a = static_cast<int>(columns[m].along);
            const double c = intercept + slope * a;
            const int lo = static_cast<int>(std::floor(c - window));
            const int hi = static_cast<int>(std::ceil(c + window));
            if (lo - 6 < 1 || hi + 6 > frame.acrossSize) continue;
            ring.clear();
            for (int k = 1; k <= 6; ++k) {
                const double l = frame.At(a, lo - k), r = frame.At(a, hi + k);
                if (l == l) ring.push_back(l);
                if (r == r) ring.push_back(r);
            }
            if (ring.empty()) continue;
            const double background = robust::Median(ring);
            for (int j = lo; j <= hi; ++j) {
                const double v = frame.At(a, j);
                if (!(v == v)) continue;
                const int bi = static_cast<int>(std::lround((j - c) / step)) + half;
                if (bi < 0 || bi >= static_cast<int>(bins)) continue;
                values[static_cast<size_t>(bi)].push_back(v - background);
            }
        }
    });
    std::vector<double> profile = robust::JoinedClippedMeans(partValues, bins, 3.0);
    // Fill the offsets no pixel fell on (an untilted trail samples few) by interpolation.
    int last = -1;
    for (int i = 0; i < static_cast<int>(bins); ++i) {
        if (std::isnan(profile[static_cast<size_t>(i)])) continue;
        if (last >= 0)
            for (int k = last + 1; k < i; ++k)
                profile[static_cast<size_t>(k)] =
                    profile[static_cast<size_t>(last)] +
                    (profile[static_cast<size_t>(i)] - profile[static_cast<size_t>(last)]) *
                        (k - last) / static_cast<double>(i - last);
        last = i;
    }
    size_t peak = bins / 2;
    for (size_t i = 0; i < bins; ++i)
        if (!std::isnan(profile[i]) && (std::isnan(profile[peak]) || profile[i] > profile[peak]))
            peak = i;
    const double top = profile[peak];
    if (!(top > 0)) return 0;
    auto crossing = [&](int dir) {
        int i = static_cast<int>(peak);
        while (true) {
            const int next = i + dir;
            if (next < 0 || next >= static_cast<int>(bins) ||
                std::isnan(profile[static_cast<size_t>(next)]))
                return static_cast<double>(i);
            const double v = profile[static_cast<size_t>(next)];
            if (v <= top / 2) {
                const double u = profile[static_cast<size_t>(i)];
                return i + dir * (u - top / 2) / (u - v);
            }
            i = next;
        }
    };
    return (crossing(1) - crossing(-1)) * step;
}

} // namespace

double TrailLine::TiltDegrees() const
{
    return std::atan(slope) * 180.0 / kPi;
}

std::pair<double, double> TrailLine::PointAt(double along) const
{
    const double across = AcrossAt(along);
    return vertical ? std::pair<double, double>(across, along)
                    : std::pair<double, double>(along, across);
}

FindResult FindTrail(const Image& image, const FindOptions& options)
{
    FindResult result;
    const std::string& name = image.name;
    if (image.width < 8 || image.height < 8 ||
        image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        result.problem = name + ": the image is too small to hold a trail (" +
                         std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " pixels)";
        return result;
    }
    if (options.near) {
        const auto [x, y] = *options.near;
        if (!(x >= 0.5 && x <= image.width + 0.5 && y >= 0.5 && y <= image.height + 0.5)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the point %.1f,%.1f is outside the image (1..%d, 1..%d)", x, y,
                          image.width, image.height);
            result.problem = name + ": " + text;
            return result;
        }
    }

    const BlockImage blocks = MakeBlocks(image);
    Candidate horizontal, vertical;
    ChunkSums horizontalSums, verticalSums;
    const bool tryHorizontal = options.direction != Direction::Vertical;
    const bool tryVertical = options.direction != Direction::Horizontal;
    MakeChunkSums(blocks, tryHorizontal ? &horizontalSums : nullptr,
                  tryVertical ? &verticalSums : nullptr);
    if (tryHorizontal) horizontal = CoarseSearch(blocks, horizontalSums, false, options.near);
    if (tryVertical) vertical = CoarseSearch(blocks, verticalSums, true, options.near);
    auto usable = [&](const Candidate& c) {
        return c.found && (!options.near || c.distance <= kNearLimit + 2.0 * blocks.factor);
    };
    bool isVertical;
    if (usable(horizontal) && usable(vertical))
        isVertical = vertical.score > horizontal.score;
    else
        isVertical = usable(vertical);
    const Candidate& seed = isVertical ? vertical : horizontal;
    if (!usable(seed)) {
        if (options.near) {
            char text[120];
            std::snprintf(text, sizeof text, "no trail near %.1f,%.1f", options.near->first,
                          options.near->second);
            result.problem =
                name + ": " + text + "; give a point on the trail (FITS pixels, as ds9 shows them)";
        } else {
            result.problem = name + ": no star trail found in the image";
        }
        return result;
    }

    const TrailFrame frame(image, isVertical);
    double intercept = seed.intercept;
    double slope = seed.slope;
    double window = std::clamp(std::max(8.0, 2.0 * seed.fwhm), 8.0, 40.0);
    double fwhm = seed.fwhm;
    double rms = 0;
    int used = 0;
    std::vector<Centroid> columns;
    for (int pass = 0; pass < 3; ++pass) {
        // The first passes only steer the window: every fourth, every second column.
        columns = ColumnCentroids(frame, intercept, slope, window,
                                  pass == 0   ? 4
                                  : pass == 1 ? 2
                                              : 1);
        double i2 = intercept, s2 = slope, rms2 = 0;
        int used2 = 0;
        if (!RobustFit(columns, i2, s2, rms2, used2)) break;
        intercept = i2;
        slope = s2;
        rms = rms2;
        used = used2;
        // Some hundred columns tell the width as well as all of them.
        std::vector<Centroid> sample;
        const size_t stride = std::max<size_t>(1, columns.size() / 400);
        for (size_t i = 0; i < columns.size(); i += stride)
            sample.push_back(columns[i]);
        const double measured = MeasureFwhm(frame, sample, intercept, slope, window);
        if (measured > 0) fwhm = measured;
        window = std::clamp(std::max(4.0, 1.5 * fwhm), 4.0, 40.0);
    }
    if (used < 3) {
        result.problem = name + ": the trail is too faint to follow (" + std::to_string(used) +
                         " columns stand out from the sky)";
        return result;
    }
    if (std::fabs(slope) > kMaxSlope * 1.2) {
        result.problem = name + ": the trail is tilted by more than 10 degrees; "
                                "rotate the image so that it runs along the rows or columns";
        return result;
    }

    if (options.near) {
        // The fit must still be the trail that was pointed at.
        const double pa = isVertical ? options.near->second : options.near->first;
        const double pc = isVertical ? options.near->first : options.near->second;
        const double d = std::fabs(pc - (intercept + slope * pa)) / std::sqrt(1 + slope * slope);
        if (d > kNearLimit + 2.0 * blocks.factor + fwhm) {
            char text[120];
            std::snprintf(text, sizeof text, "no trail near %.1f,%.1f", options.near->first,
                          options.near->second);
            result.problem =
                name + ": " + text + "; give a point on the trail (FITS pixels, as ds9 shows them)";
            return result;
        }
    }

    TrailLine& line = result.line;
    line.vertical = isVertical;
    line.intercept = intercept;
    line.slope = slope;
    line.fwhm = fwhm;
    line.rmsResidual = rms;
    line.columnsUsed = used;
    line.columnsRejected = static_cast<int>(columns.size()) - used;
    result.ok = true;
    if (options.direction == Direction::Automatic && horizontal.found && vertical.found &&
        usable(horizontal) && usable(vertical) &&
        std::min(horizontal.score, vertical.score) >
            0.5 * std::max(horizontal.score, vertical.score))
        result.messages.push_back({Severity::Warning, "The trail's direction is not clear-cut",
                                   Remedy::ChooseDirection});
    return result;
}

} // namespace lumentrace::trail
