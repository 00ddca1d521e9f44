// Trail extraction on a 4096 x 4096 float image: reading plus finding plus extraction,
// against cfitsio reading the same file alone, in the same run. The figure that matters
// is how much the library adds to the read: (full - read) / read.
//
// The baseline reads the pixels as the library keeps them, floats (TFLOAT), with no null
// check, in one call, on one thread. Two variants of it: into a buffer reused from the
// previous read (no fresh memory at all), and into a fresh buffer from the library's own
// pixel allocator (what any reader of a new image must at least pay: the kernel hands out
// zeroed pages). A std::vector<float> that zeroes a fresh buffer is shown for comparison
// only. A third, stricter one reads into the reused buffer in blocks of rows as the library
// does, which spares cfitsio's byte swap a second pass through memory.
//
// The library's run uses threads (its own choice; the one-thread figures of finding and
// extraction are shown too): it sums its overview and has the kernel supply its fresh pages
// beside cfitsio's reading, and shares finding and extraction out over up to eight threads.

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "synthetic_trail.h"
#include "trail/open_image.h"
#include "threads/runner.h"
#include "trail/trail.h"

namespace {

namespace fs = std::filesystem;

// The file is written once per run: a tilted trail over most of the width, with sky,
// noise, cosmic rays and a brighter neighbour.
fs::path WriteBenchImage(const char* name, const lumentrace::synthetic::FitsWriteOptions& f)
{
    lumentrace::synthetic::TrailScene scene;
    scene.width = 4096;
    scene.height = 4096;
    scene.centreX = 2048;
    scene.centreY = 2000;
    scene.tiltDeg = 3;
    scene.startX = 200;
    scene.endX = 3900;
    scene.gapStartX = 2000.3;
    scene.gapEndX = 2040.7;
    scene.cosmicRays = 200;
    scene.neighbourOffset = 60;
    const auto image = lumentrace::synthetic::MakeTrailImage(scene);
    const fs::path p = fs::temp_directory_path() / name;
    const std::string problem = lumentrace::synthetic::WriteFits(p, image, f);
    if (!problem.empty()) std::fprintf(stderr, "cannot write %s: %s\n", p.c_str(), problem.c_str());
    return p;
}

const fs::path& ImagePath()
{
    static const fs::path path = WriteBenchImage("lumentrace_trail_bench_4096.fits", {});
    return path;
}

// cfitsio alone: open the file and read every pixel as a float.
template <class Buffer> void ReadWithCfitsio(Buffer& pixels)
{
    fitsfile* f = nullptr;
    int status = 0;
    fits_open_diskfile(&f, ImagePath().c_str(), READONLY, &status);
    long axes[2] = {0, 0};
    fits_get_img_size(f, 2, axes, &status);
    pixels.resize(static_cast<size_t>(axes[0] * axes[1]));
    long first[2] = {1, 1};
    int anyNull = 0;
    fits_read_pix(f, TFLOAT, first, axes[0] * axes[1], nullptr, pixels.data(), &anyNull, &status);
    fits_close_file(f, &status);
    if (status) std::fprintf(stderr, "cfitsio status %d\n", status);
}

// The threads the library may use while a benchmark runs: its argument, 0 for the
// library's own choice; shown as a counter.
struct ThreadCount {
    explicit ThreadCount(benchmark::State& state)
    {
        lumentrace::threads::SetThreads(static_cast<int>(state.range(0)));
        state.counters["threads"] = lumentrace::threads::Threads();
    }
    ~ThreadCount() { lumentrace::threads::SetThreads(0); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
};

// The same in blocks of rows (about 128 K pixels each, as the library reads), so that
// cfitsio's byte swap works on data still in the cache.
template <class Buffer> void ReadWithCfitsioInBlocks(Buffer& pixels)
{
    fitsfile* f = nullptr;
    int status = 0;
    fits_open_diskfile(&f, ImagePath().c_str(), READONLY, &status);
    long axes[2] = {0, 0};
    fits_get_img_size(f, 2, axes, &status);
    pixels.resize(static_cast<size_t>(axes[0] * axes[1]));
    const long rowsPerBlock = std::max<long>(1, (1L << 17) / axes[0]);
    for (long row = 1; row <= axes[1] && !status; row += rowsPerBlock) {
        const long rows = std::min(rowsPerBlock, axes[1] - row + 1);
        long first[2] = {1, row};
        int anyNull = 0;
        fits_read_pix(f, TFLOAT, first, rows * axes[0], nullptr,
                      pixels.data() + static_cast<size_t>(row - 1) * axes[0], &anyNull, &status);
    }
    fits_close_file(f, &status);
    if (status) std::fprintf(stderr, "cfitsio status %d\n", status);
}

size_t ReadFindExtract()
{
    const auto read = lumentrace::trail::ReadImage(ImagePath());
    lumentrace::trail::TrailOptions options;
    options.find.near = std::pair<double, double>(2048.0, 2000.0);
    const auto result = lumentrace::trail::MakeTrailProfile(read.image, options);
    if (!result.ok) std::fprintf(stderr, "%s\n", result.problem.c_str());
    return result.extraction.samples.size();
}

void BM_CfitsioReadAlone(benchmark::State& state)
{
    ImagePath();
    std::vector<float> pixels;
    for (auto _ : state) {
        ReadWithCfitsio(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_CfitsioReadAlone)->Unit(benchmark::kMillisecond);

void BM_CfitsioReadInBlocks(benchmark::State& state)
{
    ImagePath();
    std::vector<float> pixels;
    for (auto _ : state) {
        ReadWithCfitsioInBlocks(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_CfitsioReadInBlocks)->Unit(benchmark::kMillisecond);

// The same into a fresh buffer from the library's allocator each time (huge pages, not
// zeroed by us): the least a program that opens one image pays.
void BM_CfitsioReadFreshBuffer(benchmark::State& state)
{
    ImagePath();
    for (auto _ : state) {
        lumentrace::trail::PixelBuffer pixels;
        ReadWithCfitsio(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_CfitsioReadFreshBuffer)->Unit(benchmark::kMillisecond);

// For comparison: a fresh std::vector<float>, zeroed, in ordinary pages.
void BM_CfitsioReadFreshVector(benchmark::State& state)
{
    ImagePath();
    for (auto _ : state) {
        std::vector<float> pixels;
        ReadWithCfitsio(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_CfitsioReadFreshVector)->Unit(benchmark::kMillisecond);

// The library's reader alone: floats, blanks checked, the overview made.
void BM_ReadImage(benchmark::State& state)
{
    ImagePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(lumentrace::trail::ReadImage(ImagePath()).ok);
}
BENCHMARK(BM_ReadImage)->Unit(benchmark::kMillisecond);

void BM_ReadFindExtract(benchmark::State& state)
{
    ImagePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFindExtract());
}
BENCHMARK(BM_ReadFindExtract)->Unit(benchmark::kMillisecond);

// Finding and extraction alone, on an image already in memory; with the library's own
// choice of threads (0), and on one thread for comparison.
void BM_FindExtract(benchmark::State& state)
{
    const auto read = lumentrace::trail::ReadImage(ImagePath());
    lumentrace::trail::TrailOptions options;
    options.find.near = std::pair<double, double>(2048.0, 2000.0);
    const ThreadCount threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumentrace::trail::MakeTrailProfile(read.image, options).ok);
}
BENCHMARK(BM_FindExtract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Finding alone, and extraction alone along a line found once, on an image in memory; with
// the library's own choice of threads and on one.
void BM_Find(benchmark::State& state)
{
    const auto read = lumentrace::trail::ReadImage(ImagePath());
    lumentrace::trail::FindOptions options;
    options.near = std::pair<double, double>(2048.0, 2000.0);
    const ThreadCount threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumentrace::trail::FindTrail(read.image, options).ok);
}
BENCHMARK(BM_Find)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Extract(benchmark::State& state)
{
    const auto read = lumentrace::trail::ReadImage(ImagePath());
    lumentrace::trail::FindOptions options;
    options.near = std::pair<double, double>(2048.0, 2000.0);
    const auto found = lumentrace::trail::FindTrail(read.image, options);
    const ThreadCount threads(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumentrace::trail::ExtractTrail(read.image, found.line).ok);
}
BENCHMARK(BM_Extract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reads and the whole run in turn within each iteration, so that a busy machine slows
// them alike; the counters are what the library adds, as a share of each plain read.
void BM_AddedOverRead(benchmark::State& state)
{
    ImagePath();
    std::vector<float> reused, reusedInBlocks;
    double reusedSeconds = 0, blockSeconds = 0, freshSeconds = 0, fullSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto tb = Clock::now();
        ReadWithCfitsioInBlocks(reusedInBlocks);
        const auto t0 = Clock::now();
        ReadWithCfitsio(reused);
        const auto t1 = Clock::now();
        {
            lumentrace::trail::PixelBuffer fresh;
            ReadWithCfitsio(fresh);
            benchmark::DoNotOptimize(fresh.data());
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ReadFindExtract());
        const auto t3 = Clock::now();
        blockSeconds += std::chrono::duration<double>(t0 - tb).count();
        reusedSeconds += std::chrono::duration<double>(t1 - t0).count();
        freshSeconds += std::chrono::duration<double>(t2 - t1).count();
        fullSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = 1000 * reusedSeconds / n;
    state.counters["block_read_ms"] = 1000 * blockSeconds / n;
    state.counters["fresh_read_ms"] = 1000 * freshSeconds / n;
    state.counters["full_ms"] = 1000 * fullSeconds / n;
    state.counters["added_over_read"] = (fullSeconds - reusedSeconds) / reusedSeconds;
    state.counters["added_over_fresh_read"] = (fullSeconds - freshSeconds) / freshSeconds;
    state.counters["added_over_block_read"] = (fullSeconds - blockSeconds) / blockSeconds;
}
BENCHMARK(BM_AddedOverRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same scene tile-compressed (Rice, floats quantised), written once per run.
const fs::path& CompressedImagePath()
{
    static const fs::path path = [] {
        lumentrace::synthetic::FitsWriteOptions f;
        f.compression = "rice";
        return WriteBenchImage("lumentrace_trail_bench_4096.fits.fz", f);
    }();
    return path;
}

// The read in a child process (this program, started with the child's option) against the
// in-process read of the same file, in turn within each iteration. Arguments: the file
// (0 plain, 1 tile-compressed), the hand-over (0 pipe, 1 shared memory) and the child
// (0 this program, 1 lumentrace-trail, which loads Qt's libraries as it starts). The
// counter child_over_in_process is the ratio of the two times.
void BM_ChildRead(benchmark::State& state)
{
    using namespace lumentrace::trail;
    const fs::path& path = state.range(0) ? CompressedImagePath() : ImagePath();
    OpenOptions options;
    options.childForAll = true;
    options.handover = state.range(1) ? Handover::SharedMemory : Handover::Pipe;
#ifdef LUMENTRACE_TRAIL_COMMAND
    if (state.range(2)) options.program = LUMENTRACE_TRAIL_COMMAND;
#else
    if (state.range(2)) {
        state.SkipWithError("lumentrace-trail is not built here");
        return;
    }
#endif
    double inProcessSeconds = 0, childSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            const ReadResult direct = ReadImage(path);
            if (!direct.ok) state.SkipWithError(direct.problem.c_str());
        }
        const auto t1 = Clock::now();
        {
            const ReadResult child = OpenImage(path, options);
            if (!child.ok) state.SkipWithError(child.problem.c_str());
        }
        const auto t2 = Clock::now();
        inProcessSeconds += std::chrono::duration<double>(t1 - t0).count();
        childSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["in_process_ms"] = 1000 * inProcessSeconds / n;
    state.counters["child_ms"] = 1000 * childSeconds / n;
    state.counters["child_over_in_process"] = childSeconds / inProcessSeconds;
}
BENCHMARK(BM_ChildRead)
    ->ArgNames({"compressed", "shared_memory", "command"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // BM_ChildRead's child: this program, as the command is its own.
    if (const auto child = lumentrace::trail::RunReadChildIfAsked(argc, argv)) return *child;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
