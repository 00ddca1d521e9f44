// Finding the trail: a matched filter over straight lines of up to 10 degrees on a
// block-averaged copy of the image (chunk cross profiles filtered with a star-width kernel,
// summed along each line), then centroids at full resolution, in bins as long as a faint
// trail needs, and a robust straight-line fit.

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <numeric>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "threads/runner.h"
#include "trail/extraction_stages.h"
#include "trail/frame.h"
#include "trail/robust.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSearchSlope = 0.1763; // tan(10 degrees): the steepest line searched
constexpr double kMaxSlope = 0.18;      // tan(10.2 degrees): the steepest line fitted and kept
constexpr double kMinWidth = 0.7;       // narrowest star trail, FWHM pixels
constexpr double kMaxWidth = 20.0;      // widest star trail, FWHM pixels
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

// Block sums over chunks along the trail, for one orientation: chunk k's cross profile
// is sum[k * acrossBlocks + across] / count[...].
struct ChunkSums {
    int chunk = 1; // blocks along per chunk
    std::vector<double> sum;
    std::vector<int> count;
};

// Chunks across the overview that the search sums side by side (at most this many).
constexpr int kMaxChunks = 512;

// Chunks of 32 pixels along; on the largest images, whose trails are thousands of pixels
// long, 64: half the line sums, for a blur of 11 px across at 10 degrees.
int ChunkBlocks(const BlockImage& blocks)
{
    return blocks.factor >= 4 ? 16 : std::max(1, 32 / blocks.factor);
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
    threads::For(rowChunks, 8, [&](size_t, size_t firstChunk, size_t endChunk) {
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
        threads::For(bands, 8, [&](size_t, size_t firstBand, size_t endBand) {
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

// --- The line search: a matched filter over straight lines --------------------------------
//
// Each chunk's cross profile is filtered with a star-width kernel (a Gaussian core less a
// ring of equal weight, so that a constant or linear sky gives nothing) and scaled by the
// chunk's own scatter into S/N units; a line's S/N is then the sum of those along it over
// the root of the chunks it crosses. A long faint trail adds up over its whole length:
// S/N 3 per column over 1000 columns is a line of about 95 sigma, where no chunk alone is
// more than a few.

constexpr double kDetect = 7.0; // least S/N of a line taken for a trail
constexpr int kCandidates = 4;  // lines tried in turn when the first does not hold
constexpr size_t kJudged = 32;  // lines judged by their pixels at most, strongest first

// Storage the search's loops fill in whole, left unset until they do: zeroing it first
// would be a pass through some megabytes on one thread.
template <class T> struct UnsetAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U> UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T> using UnsetVector = std::vector<T, UnsetAllocator<T>>;

// Each chunk's cross profile and its noise, which every kernel's filter shares.
struct ChunkProfiles {
    UnsetVector<double> profile; // mean per block across, NaN where none: [k * A + c]
    std::vector<double> noise;   // per chunk, in the profile's units; not > 0: chunk left out
    std::vector<char> blank;     // per chunk: some block across is NaN
};

struct LineMap {
    int f = 1;            // block factor, pixels per block
    int acrossBlocks = 0; // blocks across
    int chunks = 0;       // chunks along
    std::vector<double> chunkAlong; // along centre of each chunk, pixels (FITS)
    int chunkPixels = 32;           // pixels along per chunk
    std::vector<double> fwhms;      // star widths of the kernels, pixels
    // Per kernel, each chunk's filtered profile in S/N units, chunk-major: [w][k * A + c].
    // Floats: S/N to a few digits is plenty, and the line sums run twice as wide.
    std::vector<UnsetVector<float>> z;
    ChunkProfiles profiles; // what the kernels filter
    // The grid of lines: across = b + s * (along - mid), pixels.
    double mid = 0;
    double slopeStep = 0;
    int slopes = 0;
    double s0 = 0;
    double bMin = 0;  // pixels
    double bStep = 1; // pixels
    int offsets = 0;
    UnsetVector<double> score;            // best S/N over the kernels, [s * offsets + b]
    UnsetVector<unsigned char> bestWidth; // kernel of that S/N
    double alongPixels = 0;               // length of the image along, pixels

    double Slope(int si) const { return s0 + si * slopeStep; }
    double Offset(int bi) const { return bMin + bi * bStep; }
    // Block coordinate across of pixel coordinate p.
    double Block(double p) const { return (p - (f + 1) / 2.0) / f; }
};

// Chunk k's cross profile from its sums, and its noise.
void MakeProfile(const ChunkSums& sums, size_t k, int acrossBlocks, ChunkProfiles& p,
                 std::vector<double>& work)
{
    const size_t base = k * static_cast<size_t>(acrossBlocks);
    double* profile = p.profile.data() + base;
    bool blank = false;
    for (int c = 0; c < acrossBlocks; ++c) {
        const int n = sums.count[base + static_cast<size_t>(c)];
        profile[c] = n ? sums.sum[base + static_cast<size_t>(c)] / n : kNaN;
        blank = blank || !(profile[c] == profile[c]);
    }
    p.blank[k] = blank ? 1 : 0;
    // The noise of the profile from its steps between neighbours, which a trail or a
    // sky gradient hardly touches.
    work.clear();
    const int every = std::max(1, acrossBlocks / 512);
    for (int c = 0; c + 1 < acrossBlocks; c += every) {
        const double d = profile[c + 1] - profile[c];
        if (d == d) work.push_back(d);
    }
    if (work.size() < 8) return;
    p.noise[k] = robust::MadSigma(work, 0.0) / std::sqrt(2.0);
}

// A star-width kernel in blocks: a Gaussian core less a ring of equal weight.
struct Kernel {
    int core = 1, ring = 3; // half widths, blocks
    std::vector<double> g;  // core weights, [j + core]
    double coreSum = 0, coreSquares = 0;
};

Kernel MakeKernel(double fwhm, int f)
{
    Kernel kernel;
    const double sigma = std::max(0.45, numerics::SigmaOfFwhm(fwhm) / f); // blocks
    kernel.core = std::max(1, static_cast<int>(std::ceil(1.5 * fwhm / f)));
    kernel.ring = kernel.core + std::max(2, static_cast<int>(std::ceil(1.5 * fwhm / f)));
    kernel.g.resize(static_cast<size_t>(2 * kernel.core + 1));
    for (int j = -kernel.core; j <= kernel.core; ++j) {
        const double v = std::exp(-0.5 * j * j / (sigma * sigma));
        kernel.g[static_cast<size_t>(j + kernel.core)] = v;
        kernel.coreSum += v;
        kernel.coreSquares += v * v;
    }
    return kernel;
}

// Chunk k's profile filtered with the kernel, in S/N units, into out (A long, zeros).
void FilterChunk(const ChunkProfiles& profiles, size_t k, int acrossBlocks, const Kernel& kernel,
                 float* out, std::vector<double>& coreSums, std::vector<double>& ringSums)
{
    const double noise = profiles.noise[k];
    if (!(noise > 0)) return;
    const int core = kernel.core, ring = kernel.ring;
    const std::vector<double>& g = kernel.g;
    const double coreSum = kernel.coreSum, coreSquares = kernel.coreSquares;
    const double* profile = profiles.profile.data() + k * static_cast<size_t>(acrossBlocks);
    // The core less its weight times the ring's mean: the ring takes what it has of
    // its pixels, so that a trail near the image's edge or by blank pixels is seen.
    auto filterAt = [&](int c) {
        double s = 0;
        bool ok = true;
        for (int j = -core; j <= core && ok; ++j) {
            const double v = profile[c + j];
            ok = v == v;
            s += g[static_cast<size_t>(j + core)] * v;
        }
        if (!ok) return;
        double ringSum = 0;
        int ringCount = 0;
        for (int j = core + 1; j <= ring; ++j)
            for (const int at : {c - j, c + j}) {
                if (at < 0 || at >= acrossBlocks) continue;
                const double v = profile[at];
                if (!(v == v)) continue;
                ringSum += v;
                ++ringCount;
            }
        if (ringCount < 2) return;
        s -= coreSum * ringSum / ringCount;
        const double norm = std::sqrt(coreSquares + coreSum * coreSum / ringCount);
        out[c] = static_cast<float>(s / (noise * norm));
    };
    // Within a profile without blanks, whole ring inside: the same sums in the same
    // order for all positions at once, one kernel tap at a time, which vectorises.
    const int lo = profiles.blank[k] ? acrossBlocks : ring;
    const int hi = std::max(lo, acrossBlocks - ring); // positions [lo, hi)
    for (int c = core; c < std::min(lo, acrossBlocks - core); ++c)
        filterAt(c);
    if (hi > lo) {
        const size_t n = static_cast<size_t>(hi - lo);
        coreSums.assign(n, 0.0);
        ringSums.assign(n, 0.0);
        double* __restrict s = coreSums.data();
        double* __restrict r = ringSums.data();
        const double* __restrict p = profile + lo;
        for (int j = -core; j <= core; ++j) {
            const double gj = g[static_cast<size_t>(j + core)];
            for (size_t i = 0; i < n; ++i)
                s[i] += gj * p[static_cast<ptrdiff_t>(i) + j];
        }
        for (int j = core + 1; j <= ring; ++j)
            for (size_t i = 0; i < n; ++i) {
                r[i] += p[static_cast<ptrdiff_t>(i) - j];
                r[i] += p[static_cast<ptrdiff_t>(i) + j];
            }
        const int ringCount = 2 * (ring - core);
        const double norm = std::sqrt(coreSquares + coreSum * coreSum / ringCount);
        const double scale = noise * norm;
        for (size_t i = 0; i < n; ++i)
            out[static_cast<size_t>(lo) + i] =
                static_cast<float>((s[i] - coreSum * r[i] / ringCount) / scale);
    }
    for (int c = std::max(hi, core); c + core < acrossBlocks; ++c)
        filterAt(c);
}

// One slope's row of lines for kernel w. The sums of the filtered profiles z (chunk-major,
// A across): line b meets chunk k between blocks c0s[k] + b and + 1, at ts[k] from the
// first, and takes the chunks it crosses in order of k. Each line's S/N is its sum over
// root[b], kept in score and best where it beats the kernels before. The loops over b
// vectorise; the wide variant does the same operations on the same floats, more at a time.
struct Row {
    const float* z;
    int A, chunks, offsets;
    const int* c0s;
    const float* ts;
    const double* root;
    float* sum; // offsets long, work
    double* score;
    unsigned char* best;
    unsigned char w;
};

[[gnu::always_inline]] inline void ScoreRowBody(const Row& row)
{
    float* __restrict sum = row.sum;
    for (int b = 0; b < row.offsets; ++b)
        sum[b] = 0.0f;
    for (int k = 0; k < row.chunks; ++k) {
        const int c0 = row.c0s[k];
        const float t = row.ts[k];
        // Lines b with 0 <= c0 + b and c0 + b + 1 <= A - 1.
        const int bFirst = std::max(0, -c0);
        const int bLast = std::min(row.offsets - 1, row.A - 2 - c0);
        const float* __restrict zk = row.z + static_cast<ptrdiff_t>(k) * row.A + c0;
        for (int b = bFirst; b <= bLast; ++b)
            sum[b] += (1 - t) * zk[b] + t * zk[b + 1];
    }
    double* __restrict score = row.score;
    unsigned char* __restrict best = row.best;
    const double* __restrict r = row.root;
    if (row.w == 0) {
        for (int b = 0; b < row.offsets; ++b) {
            score[b] = sum[b] / r[b];
            best[b] = 0;
        }
    } else {
        for (int b = 0; b < row.offsets; ++b) {
            const double v = sum[b] / r[b];
            const bool better = v > score[b];
            score[b] = better ? v : score[b];
            best[b] = better ? row.w : best[b];
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// AVX2 without FMA: fused operations would round differently.
[[gnu::target("avx2")]] void ScoreRowWide(const Row& row)
{
    ScoreRowBody(row);
}
#endif

void ScoreRowPlain(const Row& row)
{
    ScoreRowBody(row);
}

void ScoreRow(const Row& row)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        ScoreRowWide(row);
        return;
    }
#endif
    ScoreRowPlain(row);
}

// One map's share of a filtering or scoring loop: its kernels [first, last], and for the
// first pass the chunk sums its profiles come from.
struct MapWork {
    LineMap* map = nullptr;
    const ChunkSums* sums = nullptr; // null: the profiles are made
    size_t first = 0, last = 0;      // kernels
};

// Items of several maps numbered one after another: map j's are [start[j], start[j + 1]).
struct MapItems {
    std::vector<size_t> start{0};

    void Add(size_t count) { start.push_back(start.back() + count); }
    size_t Count() const { return start.back(); }
    // The index within its map of an item, and the map in `map`, which a caller going
    // through the items in rising order keeps from one to the next.
    size_t Within(size_t item, size_t& map) const
    {
        while (item >= start[map + 1])
            ++map;
        return item - start[map];
    }
};

// The maps' chunks filtered with their kernels, all in one loop over the chunks of all.
void FilterMaps(const std::vector<MapWork>& work)
{
    MapItems items; // the chunks of each map
    std::vector<std::vector<Kernel>> kernels;
    for (const MapWork& w : work) {
        LineMap& m = *w.map;
        const size_t cells = static_cast<size_t>(m.chunks) * static_cast<size_t>(m.acrossBlocks);
        if (w.sums) {
            m.profiles.profile.resize(cells);
            m.profiles.noise.assign(static_cast<size_t>(m.chunks), 0.0);
            m.profiles.blank.assign(static_cast<size_t>(m.chunks), 0);
        }
        m.z.resize(w.last + 1);
        kernels.emplace_back();
        for (size_t k = w.first; k <= w.last; ++k) {
            m.z[k].resize(cells); // zeroed chunk by chunk in the loop
            kernels.back().push_back(MakeKernel(m.fwhms[k], m.f));
        }
        items.Add(static_cast<size_t>(m.chunks));
    }
    threads::For(items.Count(), 4, [&](size_t, size_t begin, size_t end) {
        std::vector<double> scratch, coreSums, ringSums;
        size_t job = 0;
        for (size_t item = begin; item < end; ++item) {
            const size_t k = items.Within(item, job);
            const MapWork& w = work[job];
            LineMap& m = *w.map;
            if (w.sums) MakeProfile(*w.sums, k, m.acrossBlocks, m.profiles, scratch);
            for (size_t kw = w.first; kw <= w.last; ++kw) {
                float* out = m.z[kw].data() + k * static_cast<size_t>(m.acrossBlocks);
                std::fill(out, out + m.acrossBlocks, 0.0f);
                FilterChunk(m.profiles, k, m.acrossBlocks, kernels[job][kw - w.first], out,
                            coreSums, ringSums);
            }
        }
    });
}

// S/N of every line of the maps for their kernels, each line keeping the best kernel so
// far: one loop over the slopes of all maps, each slope's row of lines its own, its
// kernels in order. A wide kernel forgives a coarser slope: it takes every `stride`-th row
// only, the line's ends moving by half its width from one to the next.
void ScoreMaps(const std::vector<MapWork>& work)
{
    MapItems items; // the slopes of each map
    std::vector<std::vector<double>> roots;
    for (const MapWork& w : work) {
        const LineMap& m = *w.map;
        // Roots of the chunk counts, rounded as std::sqrt rounds each.
        roots.emplace_back(static_cast<size_t>(m.chunks) + 1);
        for (size_t n = 0; n < roots.back().size(); ++n)
            roots.back()[n] = std::sqrt(static_cast<double>(n));
        items.Add(static_cast<size_t>(m.slopes));
    }
    threads::For(items.Count(), 4, [&](size_t, size_t begin, size_t end) {
        std::vector<float> sum;
        std::vector<int> crossed, c0s;
        std::vector<float> ts;
        std::vector<double> root;
        size_t job = 0;
        for (size_t item = begin; item < end; ++item) {
            const size_t si = items.Within(item, job);
            const MapWork& w = work[job];
            LineMap& m = *w.map;
            const int A = m.acrossBlocks;
            auto strideOf = [&](size_t kw) {
                return kw == 0 ? size_t(1)
                               : std::max<size_t>(1, static_cast<size_t>(m.fwhms[kw] / m.f / 2.0));
            };
            bool any = false;
            for (size_t kw = w.first; kw <= w.last; ++kw)
                any = any || si % strideOf(kw) == 0;
            if (!any) continue;
            sum.resize(static_cast<size_t>(m.offsets));
            crossed.assign(static_cast<size_t>(m.offsets) + 1, 0);
            c0s.resize(static_cast<size_t>(m.chunks));
            ts.resize(static_cast<size_t>(m.chunks));
            root.resize(static_cast<size_t>(m.offsets));
            const double s = m.Slope(static_cast<int>(si));
            // Where line 0 meets each chunk, in blocks; line b lies b blocks further. The
            // chunks each line crosses, counted by the ends of the ranges of b.
            for (int k = 0; k < m.chunks; ++k) {
                const double p0 =
                    m.Block(m.bMin + s * (m.chunkAlong[static_cast<size_t>(k)] - m.mid));
                const double fl = std::floor(p0);
                c0s[static_cast<size_t>(k)] = static_cast<int>(fl);
                ts[static_cast<size_t>(k)] = static_cast<float>(p0 - fl);
                const int c0 = static_cast<int>(fl);
                const int bFirst = std::max(0, -c0);
                const int bLast = std::min(m.offsets - 1, A - 2 - c0);
                if (bFirst <= bLast) {
                    crossed[static_cast<size_t>(bFirst)] += 1;
                    crossed[static_cast<size_t>(bLast) + 1] -= 1;
                }
            }
            for (int b = 1; b <= m.offsets; ++b)
                crossed[static_cast<size_t>(b)] += crossed[static_cast<size_t>(b - 1)];
            // A line that crosses no chunk has the sum 0, and keeps S/N 0 over a root of 1.
            for (int b = 0; b < m.offsets; ++b) {
                const int n = crossed[static_cast<size_t>(b)];
                root[static_cast<size_t>(b)] = n ? roots[job][static_cast<size_t>(n)] : 1.0;
            }
            const size_t row = si * static_cast<size_t>(m.offsets);
            for (size_t kw = w.first; kw <= w.last; ++kw)
                if (si % strideOf(kw) == 0)
                    ScoreRow({m.z[kw].data(), A, m.chunks, m.offsets, c0s.data(), ts.data(),
                              root.data(), sum.data(), m.score.data() + row,
                              m.bestWidth.data() + row, static_cast<unsigned char>(kw)});
        }
    });
}

// The grid of lines for one orientation, their scores still to be made.
LineMap SetUpLines(const BlockImage& blocks, const ChunkSums& sums, bool vertical)
{
    LineMap m;
    m.f = blocks.factor;
    const int f = m.f;
    const int alongBlocks = vertical ? blocks.height : blocks.width;
    m.acrossBlocks = vertical ? blocks.width : blocks.height;
    const int chunk = sums.chunk;
    m.chunks = (alongBlocks + chunk - 1) / chunk;
    m.chunkPixels = chunk * f;
    for (int k = 0; k < m.chunks; ++k) {
        const int a0 = k * chunk, a1 = std::min(alongBlocks, a0 + chunk);
        m.chunkAlong.push_back((a0 + a1 - 1) / 2.0 * f + (f + 1) / 2.0);
    }
    for (const double w : {2.5, 5.0, 10.0, 18.0})
        if (m.fwhms.empty() || std::max(w, 1.2 * f) > 1.3 * std::max(m.fwhms.back(), 1.2 * f))
            m.fwhms.push_back(w);

    m.alongPixels = static_cast<double>(alongBlocks) * f;
    m.mid = (m.alongPixels + 1) / 2.0;
    const double halfLength = std::max(1.0, m.alongPixels / 2.0);
    // A step of slope moves the line's ends by a block: finer than any kernel.
    m.slopeStep = std::max(static_cast<double>(f) / halfLength, 1e-4);
    const int half = static_cast<int>(std::ceil(kSearchSlope / m.slopeStep));
    m.slopes = 2 * half + 1;
    m.s0 = -half * m.slopeStep;
    m.bStep = f;
    m.bMin = -kSearchSlope * halfLength;
    m.offsets = static_cast<int>(std::ceil((m.acrossBlocks * f + 2 * kSearchSlope * halfLength) /
                                           m.bStep)) +
                1;
    // Every cell is set by the narrowest kernel's scoring.
    m.score.resize(static_cast<size_t>(m.slopes) * m.offsets);
    m.bestWidth.resize(m.score.size());
    return m;
}

// The wider kernels too, once the direction is chosen.
void AddWidths(LineMap& m)
{
    if (m.fwhms.size() < 2) return;
    const std::vector<MapWork> work{{&m, nullptr, 1, m.fwhms.size() - 1}};
    FilterMaps(work);
    ScoreMaps(work);
}

struct Candidate {
    double intercept = 0; // pixels across at along = 0
    double slope = 0;
    double snr = 0;       // S/N of the line in the search
    double fwhm = 0;      // width of the kernel that gave it, pixels
    double distance = 0;  // from the given point, pixels
    double snrPerColumn = 0;
    double seenFrom = 0, seenTo = 0; // along range where its chunks show it, pixels
    bool robust = true; // a line of many chunks, not of a few pixels' (RobustSnr)
    double robustSnr = 0; // its S/N with no chunk counting for more than the third strongest
    bool holdsLight = true; // its pixels hold a trail's light along it (HoldsTrailLight)
    int chunksCrossed = 0;  // chunks of the search it crosses inside the image
    int strongChunks = 0;   // of those, the chunks that alone stand out as a line would
    int chunkPixels = 0;    // pixels along per chunk
};

// The lines that are local maxima of the S/N `score` over their neighbours in slope and
// offset; `best` the kernel of each, or null for the narrowest alone.
std::vector<Candidate> LocalMaxima(const LineMap& m, const UnsetVector<double>& score,
                                   const UnsetVector<unsigned char>* best, double least)
{
    std::vector<std::vector<Candidate>> parts(threads::Parts(static_cast<size_t>(m.slopes), 8));
    threads::For(static_cast<size_t>(m.slopes), 8, [&](size_t part, size_t first, size_t end) {
        for (int si = static_cast<int>(first); si < static_cast<int>(end); ++si)
            for (int bi = 0; bi < m.offsets; ++bi) {
                const size_t cell = static_cast<size_t>(si) * m.offsets + static_cast<size_t>(bi);
                const double v = score[cell];
                if (!(v >= least)) continue;
                bool isMax = true;
                for (int ds = -2; ds <= 2 && isMax; ++ds)
                    for (int db = -2; db <= 2 && isMax; ++db) {
                        const int s2 = si + ds, b2 = bi + db;
                        if ((ds == 0 && db == 0) || s2 < 0 || s2 >= m.slopes || b2 < 0 ||
                            b2 >= m.offsets)
                            continue;
                        const size_t other =
                            static_cast<size_t>(s2) * m.offsets + static_cast<size_t>(b2);
                        if (score[other] > v || (score[other] == v && other < cell))
                            isMax = false;
                    }
                if (!isMax) continue;
                Candidate c;
                c.slope = m.Slope(si);
                c.intercept = m.Offset(bi) - c.slope * m.mid;
                c.snr = v;
                c.fwhm = m.fwhms[best ? (*best)[cell] : 0];
                parts[part].push_back(c);
            }
    });
    std::vector<Candidate> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// How the line's chunks see it: S/N per column, and the along range where they show it.
void Describe(const LineMap& m, Candidate& c)
{
    size_t w = 0;
    for (size_t i = 0; i < m.fwhms.size(); ++i)
        if (m.fwhms[i] == c.fwhm) w = i;
    std::vector<double> seen;
    double from = 0, to = 0;
    c.chunksCrossed = c.strongChunks = 0;
    c.chunkPixels = m.chunkPixels;
    for (int k = 0; k < m.chunks; ++k) {
        const double along = m.chunkAlong[static_cast<size_t>(k)];
        const double p = m.Block(c.intercept + c.slope * along);
        const int c0 = static_cast<int>(std::floor(p));
        if (c0 < 0 || c0 + 1 >= m.acrossBlocks) continue;
        const double t = p - c0;
        const float* zk = m.z[w].data() + static_cast<size_t>(k) * m.acrossBlocks;
        const double v = (1 - t) * zk[c0] + t * zk[c0 + 1];
        ++c.chunksCrossed;
        c.strongChunks += v >= kDetect ? 1 : 0;
        if (from == 0 && to == 0) from = to = along;
        if (v > 2) {
            seen.push_back(v);
            if (seen.size() == 1) from = along;
            to = along;
        }
    }
    const double perChunk = seen.size() >= 2 ? robust::Median(seen) : 0;
    c.snrPerColumn = perChunk / std::sqrt(static_cast<double>(m.chunkPixels));
    c.seenFrom = seen.empty() ? 1 : from - m.chunkPixels / 2.0;
    c.seenTo = seen.empty() ? m.alongPixels : to + m.chunkPixels / 2.0;
}

std::vector<double> ChunkValues(const LineMap& m, const Candidate& c);

// The line's S/N with no chunk counting for more than its third strongest: a hot pixel, a
// saturated one or a cosmic ray lights one or two chunks, which alone would make any line
// through them a trail; a trail lights the chunks along its length alike. A map of fewer
// than four chunks cannot tell, and the line keeps its S/N.
double RobustSnr(const LineMap& m, const Candidate& c)
{
    const std::vector<double> v = ChunkValues(m, c);
    if (v.size() < 4) return c.snr;
    std::vector<double> top = v;
    std::nth_element(top.begin(), top.begin() + 2, top.end(), std::greater<>());
    double sum = 0;
    for (const double x : v)
        sum += std::min(x, top[2]);
    return sum / std::sqrt(static_cast<double>(v.size()));
}

// The filtered S/N of each chunk the line crosses, for the kernel that gave it.
std::vector<double> ChunkValues(const LineMap& m, const Candidate& c)
{
    size_t w = 0;
    for (size_t i = 0; i < m.fwhms.size(); ++i)
        if (m.fwhms[i] == c.fwhm) w = i;
    std::vector<double> v;
    if (w >= m.z.size() || m.z[w].empty()) return v;
    for (int k = 0; k < m.chunks; ++k) {
        const double p = m.Block(c.intercept + c.slope * m.chunkAlong[static_cast<size_t>(k)]);
        const int c0 = static_cast<int>(std::floor(p));
        if (c0 < 0 || c0 + 1 >= m.acrossBlocks) continue;
        const double t = p - c0;
        const float* zk = m.z[w].data() + static_cast<size_t>(k) * m.acrossBlocks;
        v.push_back((1 - t) * zk[c0] + t * zk[c0 + 1]);
    }
    return v;
}

// The strongest line of a map that is no single pixel's: the robust S/N of its strongest
// local maxima.
double RobustPeak(const LineMap& m)
{
    std::vector<Candidate> c = LocalMaxima(m, m.score, nullptr, kDetect);
    std::sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) { return a.snr > b.snr; });
    double peak = c.empty() ? (m.score.empty() ? -1 : *std::max_element(m.score.begin(), m.score.end())) : 0;
    for (size_t i = 0; i < c.size() && i < 16; ++i)
        peak = std::max(peak, RobustSnr(m, c[i]));
    return peak;
}

// Distance from the point (image x, y) to the line, pixels.
double DistanceTo(const std::pair<double, double>& point, bool vertical, double intercept,
                  double slope)
{
    const double pa = vertical ? point.second : point.first;
    const double pc = vertical ? point.first : point.second;
    return std::fabs(pc - (intercept + slope * pa)) / std::sqrt(1 + slope * slope);
}

struct Centroid {
    double along;  // pixels: the column, or the middle of a bin of columns
    double across; // pixels
};

// Centroids within +-window of the line, in bins of `bin` columns along (every `every`-th
// column when bin is 1), each with its background from the pixels just outside the window;
// only bins where the trail stands out. A faint trail stands out in bins where it does not
// in single columns; each column of a bin adds its pixels about the line, so that the tilt
// does not blur the bin.
std::vector<Centroid> ColumnCentroids(const TrailFrame& frame, double intercept, double slope,
                                      double window, int every, int bin)
{
    const int ringWidth = 6;
    const int group = std::max(16, bin); // columns sharing one background: the sky changes slowly
    const int step = bin > 1 ? bin : every;
    // Parts of whole groups, their centroids joined in order.
    const size_t groups = static_cast<size_t>((frame.alongSize + group - 1) / group);
    std::vector<std::vector<Centroid>> parts(threads::Parts(groups, 16));
    threads::For(groups, 16, [&](size_t part, size_t firstGroup, size_t endGroup) {
        std::vector<Centroid>& result = parts[part];
        std::vector<double> ring, work;
        const int end = static_cast<int>(std::min<size_t>(endGroup * group, frame.alongSize));
        for (int g0 = 1 + static_cast<int>(firstGroup) * group; g0 <= end; g0 += group) {
            const int g1 = std::min(frame.alongSize, g0 + group - 1);
            ring.clear();
            // The ring on both sides, or on the one that has room beside the image's edge.
            for (int a = g0; a <= g1; a += std::max(every, 2)) {
                const double c = intercept + slope * a;
                const int lo = static_cast<int>(std::floor(c - window));
                const int hi = static_cast<int>(std::ceil(c + window));
                if (lo < 1 || hi > frame.acrossSize) continue;
                for (int k = 1; k <= ringWidth; ++k) {
                    const double l = lo - k >= 1 ? frame.At(a, lo - k) : kNaN;
                    const double r = hi + k <= frame.acrossSize ? frame.At(a, hi + k) : kNaN;
                    if (l == l) ring.push_back(l);
                    if (r == r) ring.push_back(r);
                }
            }
            if (ring.size() < 8) continue;
            work = ring;
            const double background = robust::Median(work);
            const double sigma =
                std::max(robust::MadSigma(work, background), 1e-9 * std::fabs(background));
            for (int a0 = g0; a0 <= g1; a0 += step) {
                const int a1 = bin > 1 ? std::min(g1, a0 + bin - 1) : a0;
                if (a1 - a0 + 1 < (bin + 1) / 2) continue; // a short last bin tells little
                double s = 0, sd = 0;
                int n = 0, all = 0;
                bool inside = true;
                for (int a = a0; a <= a1 && inside; ++a) {
                    const double c = intercept + slope * a;
                    const int lo = static_cast<int>(std::floor(c - window));
                    const int hi = static_cast<int>(std::ceil(c + window));
                    if (lo < 1 || hi > frame.acrossSize) {
                        inside = false;
                        break;
                    }
                    all += hi - lo + 1;
                    for (int j = lo; j <= hi; ++j) {
                        const double v = frame.At(a, j);
                        if (!(v == v)) continue;
                        s += v - background;
                        sd += (v - background) * (j - c);
                        ++n;
                    }
                }
                if (!inside || n < all / 2 + 1) continue;
                if (!(s > 5 * sigma * std::sqrt(static_cast<double>(n)))) continue;
                const double middle = 0.5 * (a0 + a1);
                const double offset = sd / s;
                if (!(std::fabs(offset) <= window + 0.5)) continue;
                result.push_back({middle, intercept + slope * middle + offset});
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
                   double slope, double window, bool faint)
{
    const double step = 0.25;
    const int half = static_cast<int>(std::ceil(window / step));
    const size_t bins = static_cast<size_t>(2 * half + 1);
    // Per offset a clipped mean, so that a cosmic ray does not make a peak of its own. Parts
    // of the columns gather their values; per offset, the parts' lists joined in order are
    // the list of one pass over all columns.
    std::vector<std::vector<std::vector<double>>> partValues(threads::Parts(columns.size(), 64));
    threads::For(columns.size(), 64, [&](size_t part, size_t begin, size_t end) {
        std::vector<std::vector<double>>& values = partValues[part];
        values.resize(bins);
        std::vector<double> ring;
        for (size_t m = begin; m < end; ++m) {
            const int a = static_cast<int>(columns[m].along);
            const double c = intercept + slope * a;
            // A centroid off the image's along extent, or a line that leaves it, has no
            // pixels to measure.
            if (a < 1 || a > frame.alongSize || !(std::fabs(c) < frame.acrossSize + window + 7))
                continue;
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
    if (faint) {
        // A faint trail's stack is still noisy bin to bin: smoothed over a pixel, so that a
        // spike is not taken for its peak and its half width.
        std::vector<double> smooth(profile.size(), kNaN);
        for (size_t i = 0; i < bins; ++i) {
            double s = 0;
            int n = 0;
            for (size_t j = i >= 2 ? i - 2 : 0; j <= std::min(bins - 1, i + 2); ++j)
                if (!std::isnan(profile[j])) {
                    s += profile[j];
                    ++n;
                }
            if (n) smooth[i] = s / n;
        }
        profile = std::move(smooth);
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

// The line, its width and the columns it holds, at full resolution from the search's line:
// centroids in bins long enough for the trail to stand out in each, and a robust straight
// fit through them. False with the reason when the result is no trail.
bool Refine(const TrailFrame& frame, const Candidate& seed, double room,
            const std::optional<std::pair<double, double>>& near, bool vertical, double nearLimit,
            TrailLine& line, std::string& problem)
{
    char text[200];
    // Bins of about S/N 12 for the trail's centroid; a bright trail keeps single columns.
    int bin = 1;
    if (seed.snrPerColumn > 0)
        bin = static_cast<int>(
            std::clamp(std::ceil(std::pow(12.0 / seed.snrPerColumn, 2)), 1.0, 128.0));
    else
        bin = 64;
    double intercept = seed.intercept;
    double slope = seed.slope;
    // The window stays clear of the next trail: within it, a brighter one would pull the
    // centroids over; and within the image (the centroids' sky ring takes the side that has
    // room), or no column has room for it: near the image's edge the window must narrow.
    const double middle = seed.intercept + seed.slope * (frame.alongSize + 1) / 2.0;
    const double edgeRoom = std::min(middle - 1, frame.acrossSize - middle) - 1.0;
    if (!(edgeRoom >= 4.0)) {
        std::snprintf(text, sizeof text,
                      "the line found (S/N %.1f) runs within %.0f px of the image's edge, too "
                      "near it to measure the trail",
                      seed.robustSnr, std::max(0.0, edgeRoom + 1.0));
        problem = text;
        return false;
    }
    const double widest = std::min(std::max(4.0, 0.5 * room), edgeRoom);
    double window = std::min(std::clamp(std::max(8.0, 2.0 * seed.fwhm), 8.0, 40.0), widest);
    double fwhm = seed.fwhm;
    double rms = 0;
    int used = 0;
    // The centroids of the fit kept: a later pass that fails leaves the line, its counts
    // and its along range as the last good one had them.
    std::vector<Centroid> centroids;
    for (int pass = 0; pass < 3; ++pass) {
        // With single columns the first passes only steer the window: every fourth, every
        // second column.
        std::vector<Centroid> passCentroids = ColumnCentroids(frame, intercept, slope, window,
                                                              pass == 0   ? 4
                                                              : pass == 1 ? 2
                                                                          : 1,
                                                              bin);
        double i2 = intercept, s2 = slope, rms2 = 0;
        int used2 = 0;
        if (!RobustFit(passCentroids, i2, s2, rms2, used2)) break;
        centroids = std::move(passCentroids);
        intercept = i2;
        slope = s2;
        rms = rms2;
        used = used2;
        // Some hundred columns tell the width as well as all of them.
        std::vector<Centroid> columns;
        for (const Centroid& c : centroids)
            for (int a = static_cast<int>(std::ceil(c.along - (bin - 1) / 2.0));
                 a <= static_cast<int>(std::floor(c.along + (bin - 1) / 2.0)); ++a)
                columns.push_back({static_cast<double>(a), 0});
        // a faint one needs them all, or some thousands.
        std::vector<Centroid> sample;
        const size_t stride = std::max<size_t>(1, columns.size() / (bin > 1 ? 4000 : 400));
        for (size_t i = 0; i < columns.size(); i += stride)
            sample.push_back(columns[i]);
        const double measured = MeasureFwhm(frame, sample, intercept, slope, window, bin > 1);
        if (measured > 0) fwhm = measured;
        window = std::min(std::clamp(std::max(4.0, 1.5 * fwhm), 4.0, 40.0), widest);
    }
    if (used < 3 && seed.strongChunks > 0 && 2 * seed.strongChunks < seed.chunksCrossed) {
        // Light in a few places of the line, each bright: no faint trail looks like that.
        const std::string where = stages::StrongestLine(near);
        const int chunkPixels = seed.chunkPixels;
        if (seed.strongChunks == 1)
            std::snprintf(text, sizeof text,
                          " is lit in one place only (about %d of its %d px): a star, a cosmic "
                          "ray or a trail running the other way, not a trail along the %s",
                          chunkPixels, frame.alongSize, vertical ? "rows" : "columns");
        else
            std::snprintf(text, sizeof text,
                          " is lit in %d places only (about %d of its %d px): cosmic rays or "
                          "stars in a row, not a trail",
                          seed.strongChunks, seed.strongChunks * chunkPixels, frame.alongSize);
        problem = where + text;
        return false;
    }
    if (used < 3) {
        std::snprintf(text, sizeof text,
                      "the trail is too faint to follow (the line found has S/N %.1f, but only %d "
                      "%s of %d columns stand out from the sky)",
                      seed.robustSnr, used, bin > 1 ? "bins" : "columns", bin);
        if (bin == 1)
            std::snprintf(text, sizeof text,
                          "the trail is too faint to follow (the line found has S/N %.1f, but "
                          "only %d columns stand out from the sky)",
                          seed.robustSnr, used);
        problem = text;
        return false;
    }
    if (std::fabs(slope) > kMaxSlope) {
        problem = "the trail is tilted by more than 10 degrees; rotate the image so that it runs "
                  "along the rows or columns";
        return false;
    }
    if (!(fwhm >= kMinWidth && fwhm <= kMaxWidth)) {
        std::snprintf(text, sizeof text,
                      "the line found is %.2f px wide, not a star's trail (0.7 to 20 px)", fwhm);
        problem = text;
        return false;
    }
    if (near) {
        // The fit must still be the trail that was pointed at.
        const double d = DistanceTo(*near, vertical, intercept, slope);
        if (d > nearLimit + fwhm) {
            std::snprintf(text, sizeof text,
                          "the line near %.1f,%.1f drifted %.0f px away when fitted; no trail "
                          "there (give a point on the trail, FITS pixels as ds9 shows them)",
                          near->first, near->second, d);
            problem = text;
            return false;
        }
    }
    // The along range of the centroids kept.
    double from = std::numeric_limits<double>::infinity(), to = -from;
    for (const Centroid& c : centroids) {
        if (std::fabs(c.across - (intercept + slope * c.along)) > 3 * std::max(rms, 0.05) + 1e-9)
            continue;
        from = std::min(from, c.along - (bin - 1) / 2.0);
        to = std::max(to, c.along + (bin - 1) / 2.0);
    }
    line = TrailLine{};
    line.vertical = vertical;
    line.intercept = intercept;
    line.slope = slope;
    line.fwhm = fwhm;
    line.rmsResidual = rms;
    line.columnsUsed = used * bin;
    line.centroidBin = bin;
    line.columnsRejected = (static_cast<int>(centroids.size()) - used) * bin;
    line.fittedFrom = std::isfinite(from) ? from : 0;
    line.fittedTo = std::isfinite(to) ? to : 0;
    line.searchSnr = seed.snr;
    return true;
}

// The refusal when no line is a trail: what was seen instead, the strongest line near the
// point or in the whole image; with trails elsewhere, of those parallel to them, since any
// point lies on some line at an angle through a bright trail.
std::string NothingFound(const LineMap& map, const std::vector<Candidate>& all, size_t trailsSeen,
                         const FindOptions& options, bool isVertical, double nearLimit,
                         const std::string& name)
{
    char text[200];
    Candidate strongest;
    strongest.snr = -std::numeric_limits<double>::infinity();
    int firstSlope = 0, lastSlope = map.slopes - 1;
    if (trailsSeen > 0) {
        const int si = static_cast<int>(std::lround((all.front().slope - map.s0) / map.slopeStep));
        firstSlope = std::max(0, si - 3);
        lastSlope = std::min(map.slopes - 1, si + 3);
    }
    for (int si = firstSlope; si <= lastSlope; ++si)
        for (int bi = 0; bi < map.offsets; ++bi) {
            const size_t cell = static_cast<size_t>(si) * map.offsets + static_cast<size_t>(bi);
            Candidate c;
            c.slope = map.Slope(si);
            c.intercept = map.Offset(bi) - c.slope * map.mid;
            if (options.near &&
                DistanceTo(*options.near, isVertical, c.intercept, c.slope) > nearLimit)
                continue;
            if (map.score[cell] > strongest.snr) {
                c.snr = map.score[cell];
                c.fwhm = map.fwhms[map.bestWidth[cell]];
                strongest = c;
            }
        }
    // The S/N of the line, not of a pixel on it.
    const double snr =
        std::isfinite(strongest.snr) ? std::max(0.0, RobustSnr(map, strongest)) : 0.0;
    std::snprintf(text, sizeof text, "has S/N %.1f over %.0f %ss", snr, map.alongPixels,
                  isVertical ? "row" : "column");
    return name + ": " + stages::StrongestLine(options.near) + " " + text +
           (options.near ? "; no trail there (give a point on the trail, FITS pixels as ds9 shows them)"
                         : "; no star trail found in the image");
}

// Whether a line holds a trail's light along most of its length, and not a few cosmic rays
// or hot pixels that happen to line up: its pixels with the hits found first set aside
// (their value left out), each column's aperture sum less the sky, then the median of the
// columns in chunks spread over the span where the search saw it. A hit lights one or two
// columns of a chunk and moves its median by little; a trail lights them all. Lines in a
// trail's wing, or of hits beside it, reach S/N 4 with most chunks lit now and then; a
// trail at the search's limit (S/N 7) has about 6, and every chunk lit.
constexpr int kLeastChunk = 16;         // columns per chunk, at least where the line is long
constexpr int kShortestChunk = 5;       // columns per chunk at the very least
constexpr double kChunkSnr = 4.0;       // S/N aimed at per chunk's median
constexpr double kLitChunk = 1.0;       // a chunk whose median stands this many sigma up is lit
constexpr double kLitShare = 0.75;      // share of the chunks measured that a trail lights at least
constexpr double kLeastMedianSnr = 5.0; // least S/N of the chunks' medians summed
constexpr double kMedianNoise = 1.2533; // noise of a median over that of a mean (Gaussian values)
constexpr double kJudgedWidth = 5.0;    // widest FWHM the aperture is made for, pixels
constexpr int kSampledChunks = 8;       // chunks measured along a line at most
constexpr int kChunkMargin = 2;         // columns measured either side of a chunk, for its hits

bool HoldsTrailLight(const TrailFrame& frame, const Candidate& c, bool vertical,
                     std::vector<double> neighbourOffsets)
{
    using namespace stages;
    TrailLine line;
    line.vertical = vertical;
    line.intercept = c.intercept;
    line.slope = c.slope;
    line.fwhm = c.fwhm;
    line.neighbourOffsets = std::move(neighbourOffsets);
    // The search's widths are coarse, and a bright trail's best is often a wide one: the core
    // of any star's trail lies within the aperture of a 5 px one, and its wings barely reach
    // that aperture's sky bands, at half the pixels of a wider one.
    const ApertureGeometry g = GeometryOf(std::min(c.fwhm, kJudgedWidth), std::nullopt);
    Columns cols;
    if (!ColumnsInside(frame, line, g, cols)) return false;
    const double spanLength = std::max(1.0, c.seenTo - c.seenFrom);
    // Chunks long enough for the line's own S/N per column (as the search saw it, which a
    // few hits inflate: their line gets the shortest chunks, the hardest on it).
    const double perColumn = c.robustSnr / std::sqrt(spanLength);
    int chunk = static_cast<int>(
        std::clamp(std::ceil(std::pow(kChunkSnr * kMedianNoise / std::max(perColumn, 1e-3), 2)),
                   static_cast<double>(kLeastChunk),
                   std::max(static_cast<double>(kLeastChunk), spanLength / 4)));
    const int lo = std::max(cols.lo, static_cast<int>(std::floor(c.seenFrom)));
    const int hi = std::min(cols.hi, static_cast<int>(std::ceil(c.seenTo)));
    // A short stretch inside the image takes shorter chunks, three at least; one too short
    // for chunks that a hit cannot carry is no trail to count.
    chunk = std::min(chunk, (hi - lo + 1) / 3);
    if (chunk < kShortestChunk) return false;
    // Chunks spread evenly over the span, each measured with a few columns either side for
    // the cosmic rays' comparison along the trail.
    const int inSpan = (hi - lo + 1) / chunk;
    const int sampled = std::min(inSpan, kSampledChunks);
    int lit = 0;
    double sum = 0, variance = 0;
    std::vector<double> flux, sigma;
    std::vector<int> saturatedCount;
    for (int i = 0; i < sampled; ++i) {
        const int a0 = lo + (i * inSpan / sampled) * chunk, a1 = a0 + chunk - 1;
        Columns part;
        part.lo = std::max(lo, a0 - kChunkMargin);
        part.hi = std::min(hi, a1 + kChunkMargin);
        LayOutColumns(line, g, part);
        const SkyBands bands = GatherPixels(frame, line, g, std::numeric_limits<double>::infinity(),
                                            part, saturatedCount);
        const SkyModel sky = ModelSky(bands, g, 0.0, part);
        FindCosmicRays(part);
        const ColumnFlux f = ApertureSums(part, g, sky.variance);
        flux.clear();
        sigma.clear();
        for (int a = a0; a <= a1; ++a) {
            const size_t k = part.Of(a);
            if (std::isfinite(f.flux[k]) && std::isfinite(f.sigma[k])) {
                flux.push_back(f.flux[k]);
                sigma.push_back(f.sigma[k]);
            }
        }
        if (flux.size() < static_cast<size_t>(chunk) / 2) continue;
        const double median = robust::Median(flux);
        // The columns' noise: the sky's, or their scatter when the star's photon noise is more.
        const double scatter = robust::MadSigma(flux, median);
        const double noise = kMedianNoise * std::max(robust::Median(sigma), scatter) /
                             std::sqrt(static_cast<double>(flux.size()));
        if (!(noise > 0)) continue;
        sum += median;
        variance += noise * noise;
        lit += median > kLitChunk * noise ? 1 : 0;
    }
    // A line whose pixels give no measure (no sky beside it) is none that can be counted.
    if (!(variance > 0)) return false;
    return lit >= kLitShare * sampled && sum / std::sqrt(variance) >= kLeastMedianSnr;
}

} // namespace

std::string stages::StrongestLine(const std::optional<std::pair<double, double>>& near)
{
    if (!near) return "the strongest line";
    char text[80];
    std::snprintf(text, sizeof text, "the strongest line near %.1f,%.1f", near->first, near->second);
    return text;
}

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
    char text[200];
    if (options.near) {
        const auto [x, y] = *options.near;
        if (!(x >= 0.5 && x <= image.width + 0.5 && y >= 0.5 && y <= image.height + 0.5)) {
            std::snprintf(text, sizeof text,
                          "the point %.1f,%.1f is outside the image (1..%d, 1..%d)", x, y,
                          image.width, image.height);
            result.problem = name + ": " + text;
            return result;
        }
    }

    const BlockImage blocks = MakeBlocks(image);
    ChunkSums horizontalSums, verticalSums;
    const bool tryHorizontal = options.direction != Direction::Vertical;
    const bool tryVertical = options.direction != Direction::Horizontal;
    MakeChunkSums(blocks, tryHorizontal ? &horizontalSums : nullptr,
                  tryVertical ? &verticalSums : nullptr);
    LineMap maps[2];
    double peak[2] = {-1, -1};
    // The narrowest kernel for both orientations, each loop over the chunks or slopes of
    // both at once.
    std::vector<MapWork> narrowest;
    if (tryHorizontal) {
        maps[0] = SetUpLines(blocks, horizontalSums, false);
        narrowest.push_back({&maps[0], &horizontalSums, 0, 0});
    }
    if (tryVertical) {
        maps[1] = SetUpLines(blocks, verticalSums, true);
        narrowest.push_back({&maps[1], &verticalSums, 0, 0});
    }
    FilterMaps(narrowest);
    ScoreMaps(narrowest);
    for (int o = 0; o < 2; ++o)
        if (!maps[o].score.empty()) peak[o] = RobustPeak(maps[o]);
    // A trail shorter than a few chunks has no robust S/N in either direction: the plain one.
    if (!(std::max(peak[0], peak[1]) >= kDetect))
        for (int o = 0; o < 2; ++o)
            if (!maps[o].score.empty())
                peak[o] = *std::max_element(maps[o].score.begin(), maps[o].score.end());
    // All trails of a drift scan run the same way: the direction with the strongest line
    // (to the narrowest kernel, which both directions have).
    const bool isVertical = peak[1] > peak[0];
    // A wide kernel takes a faint trail and a brighter one 25 px away as one line, whose
    // ridge leaves the faint one no maximum of its own: the narrowest kernel's lines too.
    const UnsetVector<double> narrowScore = maps[isVertical ? 1 : 0].score;
    AddWidths(maps[isVertical ? 1 : 0]);
    const LineMap& map = maps[isVertical ? 1 : 0];
    const double nearLimit = kNearLimit + 2.0 * blocks.factor;

    // The trails seen: strong lines, strongest first, each kept when it neither crosses
    // nor touches a stronger one within the image. The trails of a drift scan all run
    // parallel, so a line that crosses a stronger one is that trail's echo (a line at an
    // angle through its bright part), and one that touches it is the same trail again.
    std::vector<Candidate> strong = LocalMaxima(map, map.score, &map.bestWidth, kDetect);
    if (map.fwhms.size() > 1) {
        const std::vector<Candidate> narrow = LocalMaxima(map, narrowScore, nullptr, kDetect);
        strong.insert(strong.end(), narrow.begin(), narrow.end());
    }
    // Lines that a few pixels make (or a trail shorter than a few chunks) come last.
    for (Candidate& c : strong) {
        c.robustSnr = RobustSnr(map, c);
        c.robust = c.robustSnr >= kDetect;
    }
    std::stable_sort(strong.begin(), strong.end(), [](const Candidate& a, const Candidate& b) {
        return a.robust != b.robust ? a.robust : a.snr > b.snr;
    });
    std::vector<Candidate> candidates;
    for (const Candidate& c : strong) {
        bool distinct = true;
        for (const Candidate& t : candidates) {
            const double sep = std::max(c.fwhm, t.fwhm) + 2;
            const double d0 = (c.intercept + c.slope) - (t.intercept + t.slope);
            const double d1 = (c.intercept + c.slope * map.alongPixels) -
                              (t.intercept + t.slope * map.alongPixels);
            if (d0 * d1 <= 0 || std::fabs(d0) < sep || std::fabs(d1) < sep) {
                distinct = false;
                break;
            }
        }
        if (distinct) candidates.push_back(c);
    }
    // With more than one line, each is judged by its pixels: lines that a few cosmic rays
    // or hot pixels make are neither counted, nor kept clear of, nor tried before a trail.
    const TrailFrame frame(image, isVertical);
    const size_t judged = candidates.size() > 1 ? std::min(candidates.size(), kJudged) : 0;
    std::vector<std::vector<double>> parallels(judged);
    for (size_t i = 0; i < judged; ++i) {
        Candidate& c = candidates[i];
        Describe(map, c);
        // The sky bands keep clear of the lines of many chunks that run parallel to this one,
        // as the extraction's keep clear of the other trails (lines that a few hits make
        // beside a trail would leave it no sky).
        for (const Candidate& t : candidates) {
            const double d = (t.intercept + t.slope * map.mid) - (c.intercept + c.slope * map.mid);
            const bool parallel = std::fabs(t.slope - c.slope) * map.alongPixels / 2 <= c.fwhm;
            if (t.robust && parallel && std::fabs(d) > 1.0) parallels[i].push_back(d);
        }
    }
    // One line to a part; the stages' own loops within a part run on that part's thread.
    std::vector<char> holds(judged, 0);
    threads::For(judged, 1, [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            holds[i] = HoldsTrailLight(frame, candidates[i], isVertical, std::move(parallels[i]));
    });
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i].holdsLight = judged == 0 || (i < judged && holds[i]);
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const Candidate& c) { return c.holdsLight; });
    const size_t lit = static_cast<size_t>(std::count_if(
        candidates.begin(), candidates.end(), [](const Candidate& c) { return c.holdsLight; }));
    const size_t robustSeen = static_cast<size_t>(
        std::count_if(candidates.begin(), candidates.end(),
                      [](const Candidate& c) { return c.robust && c.holdsLight; }));
    const size_t trailsSeen = robustSeen > 0 ? robustSeen : lit > 0 ? lit : candidates.size();
    const std::vector<Candidate> all =
        lit > 0 ? std::vector<Candidate>(candidates.begin(),
                                         candidates.begin() + static_cast<std::ptrdiff_t>(lit))
                : candidates;
    if (options.near) {
        // The nearest trail, not the brightest nearby; a line of no trail's light last.
        std::vector<Candidate> close;
        for (Candidate& c : candidates) {
            c.distance = DistanceTo(*options.near, isVertical, c.intercept, c.slope);
            if (c.distance <= nearLimit) close.push_back(c);
        }
        std::stable_sort(close.begin(), close.end(), [](const Candidate& a, const Candidate& b) {
            return a.holdsLight != b.holdsLight ? a.holdsLight : a.distance < b.distance;
        });
        candidates = std::move(close);
    }

    if (candidates.empty()) {
        result.problem = NothingFound(map, all, trailsSeen, options, isVertical, nearLimit, name);
        return result;
    }

    std::string firstProblem;
    bool found = false;
    for (size_t ci = 0; ci < candidates.size() && ci < static_cast<size_t>(kCandidates) && !found;
         ++ci) {
        Candidate seed = candidates[ci];
        Describe(map, seed);
        std::string problem;
        TrailLine line;
        // Room across to the nearest other trail seen, at the middle of the image.
        double room = std::numeric_limits<double>::infinity();
        for (const Candidate& t : all) {
            const double d = std::fabs((t.intercept + t.slope * map.mid) -
                                       (seed.intercept + seed.slope * map.mid));
            if (d > 1.0) room = std::min(room, d);
        }
        const bool refined =
            Refine(frame, seed, room, options.near, isVertical, nearLimit, line, problem);
        if (refined) {
            result.line = line;
            for (const Candidate& t : all) {
                const double d = (t.intercept + t.slope * map.mid) -
                                 (seed.intercept + seed.slope * map.mid);
                if (std::fabs(d) > 1.0) result.line.neighbourOffsets.push_back(d);
            }
            found = true;
        } else if (firstProblem.empty()) {
            firstProblem = problem;
        }
    }
    if (!found) {
        result.problem = name + ": " + firstProblem;
        return result;
    }
    result.ok = true;

    if (!options.near && trailsSeen > 1) {
        const size_t others = trailsSeen - 1;
        result.messages.push_back(
            {Severity::Info, "The brightest of " + std::to_string(trailsSeen) +
                                 " trails was taken; " + std::to_string(others) +
                                 (others == 1 ? " other trail was" : " other trails were") +
                                 " seen. Give a point on the target trail to take another."});
    }
    if (options.direction == Direction::Automatic && peak[0] >= kDetect && peak[1] >= kDetect &&
        std::min(peak[0], peak[1]) > 0.5 * std::max(peak[0], peak[1]))
        result.messages.push_back({Severity::Warning, "The trail's direction is not clear-cut",
                                   Remedy::ChooseDirection});
    return result;
}

} // namespace lumentrace::trail
