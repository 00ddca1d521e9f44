// Reading, finding and extraction share their work out over threads: the files written, the
// summary and the overview must be the same to the bit whatever the number of threads, and a
// read that stops half-way (cancelled, or a file cut short) must end its helper threads
// before the image goes. The images are large enough (over 8 MB of pixels, columns for
// several parts) for every shared-out path to run with more than one part.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "threads/runner.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::FitsWriteOptions;
using synthetic::MakeTrailImage;
using synthetic::TrailScene;

// Sets the library's thread count for one scope.
struct ThreadsSetTo {
    explicit ThreadsSetTo(int threads) { threads::SetThreads(threads); }
    ~ThreadsSetTo() { threads::SetThreads(0); }
    ThreadsSetTo(const ThreadsSetTo&) = delete;
    ThreadsSetTo& operator=(const ThreadsSetTo&) = delete;
};

struct Outcome {
    std::string profile, information, summary;
    std::vector<double> overview;
    int64_t blankPixels = 0;
    // Every figure behind the files, to the bit: line, gain, samples.
    std::vector<double> figures;
};

Outcome ReadAndExtract(const fs::path& path, const TrailOptions& options, int threads)
{
    const ThreadsSetTo set(threads);
    Outcome o;
    const ReadResult read = ReadImage(path);
    EXPECT_TRUE(read.ok) << read.problem;
    o.overview.assign(read.image.overview.begin(), read.image.overview.end());
    o.blankPixels = read.image.blankPixels;
    const TrailResult result = MakeTrailProfile(read.image, options);
    EXPECT_TRUE(result.ok) << result.problem;
    o.profile = ProfileText(result.extraction);
    o.information = InformationText(result.times, result.uncertainty);
    o.summary = Summary(result);
    const Extraction& ex = result.extraction;
    o.figures = {ex.line.intercept, ex.line.slope, ex.line.fwhm,  ex.line.rmsResidual,
                 ex.gain,           ex.skySigma,   ex.trailStart, ex.trailEnd};
    for (const Sample& s : ex.samples)
        o.figures.insert(o.figures.end(), {s.intensity, s.sigma, s.sky});
    return o;
}

struct ThreadCase {
    const char* name;
    bool vertical;
    Method method;
    int bin;
    bool reverse;
};

class ThreadCases : public testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCases, SameFilesWhateverTheNumberOfThreads)
{
    const ThreadCase& c = GetParam();
    TrailScene scene;
    scene.width = 2100;
    scene.height = 1000;
    scene.centreX = 1050;
    scene.centreY = 500;
    scene.tiltDeg = 4;
    scene.startX = 120;
    scene.endX = 1980;
    scene.gapStartX = 1000.3;
    scene.gapEndX = 1030.6;
    scene.cosmicRays = 60;
    scene.neighbourOffset = 40;
    scene.vertical = c.vertical;
    FitsWriteOptions file;
    // Blank pixels on the trail and an overview block that is blank all through.
    for (int k = 0; k < 4; ++k)
        file.blankPixels.push_back(c.vertical ? std::pair(500, 700 + k) : std::pair(700 + k, 500));
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x)
            file.blankPixels.push_back({x, y});
    const fs::path path =
        WriteImage(TempFolder(), std::string(c.name) + ".fits", MakeTrailImage(scene), file);
    TrailOptions options;
    options.extract.method = c.method;
    options.extract.bin = c.bin;
    options.extract.reverse = c.reverse;

    const Outcome one = ReadAndExtract(path, options, 1);
    ASSERT_FALSE(one.profile.empty());
    EXPECT_GT(one.blankPixels, 16);
    for (int threads : {3, 8}) {
        const Outcome many = ReadAndExtract(path, options, threads);
        EXPECT_EQ(many.profile, one.profile) << threads << " threads";
        EXPECT_EQ(many.information, one.information) << threads << " threads";
        EXPECT_EQ(many.summary, one.summary) << threads << " threads";
        EXPECT_EQ(many.blankPixels, one.blankPixels) << threads << " threads";
        ASSERT_EQ(many.figures.size(), one.figures.size());
        EXPECT_EQ(std::memcmp(many.figures.data(), one.figures.data(),
                              one.figures.size() * sizeof(double)),
                  0)
            << threads << " threads";
        ASSERT_EQ(many.overview.size(), one.overview.size());
        EXPECT_EQ(std::memcmp(many.overview.data(), one.overview.data(),
                              one.overview.size() * sizeof(double)),
                  0)
            << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Threads, ThreadCases,
    testing::Values(ThreadCase{"horizontal_optimal", false, Method::Optimal, 1, false},
                    ThreadCase{"vertical_aperture_binned_reversed", true, Method::Aperture, 2,
                               true}),
    [](const testing::TestParamInfo<ThreadCase>& p) { return std::string(p.param.name); });

TEST(Threads, ReadStoppedHalfWayEndsItsHelpers)
{
    TrailScene scene;
    scene.width = 2100;
    scene.height = 1000;
    scene.centreX = 1050;
    scene.centreY = 500;
    const fs::path path = WriteImage(TempFolder(), "large.fits", MakeTrailImage(scene));

    std::atomic<bool> cancel{false};
    ReadOptions cancelling;
    cancelling.cancel = &cancel;
    cancelling.progress = [&](double fraction) {
        if (fraction > 0.4) cancel = true;
    };
    const ReadResult cancelled = ReadImage(path, cancelling);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.image.pixels.empty());

    // The pixels end half-way through the file.
    const fs::path cut = path.parent_path() / "cut.fits";
    fs::copy_file(path, cut);
    fs::resize_file(cut, fs::file_size(path) / 2);
    const ReadResult failed = ReadImage(cut);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.problem.rfind(cut.string() + ": cannot read the pixels (", 0), 0u)
        << failed.problem;
    EXPECT_TRUE(failed.image.pixels.empty());
}

} // namespace
} // namespace lumentrace::trail::test
