// Finding and extraction on synthetic drift-scan images, against their truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "trail/robust.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::FitsWriteOptions;
using synthetic::MakeTrailImage;
using synthetic::SyntheticImage;
using synthetic::TrailScene;

double Median(std::vector<double> v)
{
    return robust::Median(v);
}

// The flat stretches of the default trail (shutter 150..1050, gap 600.3..640.7), kept
// clear of the edges.
std::vector<Sample> FlatSamples(const Extraction& ex, const TrailScene& scene)
{
    std::vector<Sample> flat = SamplesWithin(ex, scene.startX + 10, scene.gapStartX - 10);
    const std::vector<Sample> after = SamplesWithin(ex, scene.gapEndX + 10, scene.endX - 10);
    flat.insert(flat.end(), after.begin(), after.end());
    return flat;
}

// --- A table of images and choices ------------------------------------------------------

struct ImageCase {
    const char* name; // also the file name
    std::function<void(TrailScene&)> scene;
    std::function<void(FitsWriteOptions&)> file;
    std::function<void(TrailOptions&)> options;
    bool vertical = false;
};

void None(TrailScene&) {}
void Plain(FitsWriteOptions&) {}
void Defaults(TrailOptions&) {}

// Pixels on the trail's centre in columns 300..305 and 800, for the blank-pixel cases.
std::vector<std::pair<int, int>> BlanksOnTrail()
{
    std::vector<std::pair<int, int>> b;
    for (int x = 300; x <= 305; ++x)
        b.push_back({x, 80});
    b.push_back({800, 79});
    b.push_back({800, 80});
    b.push_back({800, 81});
    return b;
}

const ImageCase kImageCases[] = {
    {"horizontal.fits", None, Plain, Defaults},
    {"vertical.fits", [](TrailScene& s) { s.vertical = true; }, Plain, Defaults, true},
    {"tilt_plus_7.fits",
     [](TrailScene& s) {
         s.tiltDeg = 7;
         s.height = 200;
         s.centreY = 100;
     },
     Plain, Defaults},
    {"tilt_minus_10.fits",
     [](TrailScene& s) {
         s.tiltDeg = -10;
         s.height = 240;
         s.centreY = 120;
     },
     Plain, Defaults},
    {"vertical_tilted_reversed.fits",
     [](TrailScene& s) {
         s.vertical = true;
         s.tiltDeg = 5;
         s.height = 200;
         s.centreY = 100;
     },
     Plain, [](TrailOptions& o) { o.extract.reverse = true; }, true},
    {"reversed.fits", None, Plain, [](TrailOptions& o) { o.extract.reverse = true; }},
    {"binned_2.fits", None, Plain, [](TrailOptions& o) { o.extract.bin = 2; }},
    {"binned_3_reversed.fits", None, Plain,
     [](TrailOptions& o) {
         o.extract.bin = 3;
         o.extract.reverse = true;
     }},
    {"aperture_method.fits", None, Plain,
     [](TrailOptions& o) { o.extract.method = Method::Aperture; }},
    {"uint16_bzero.fits", None,
     [](FitsWriteOptions& f) {
         f.bitpix = 16;
         f.bzero = 32768;
     },
     Defaults},
    {"int32_bscale.fits", None,
     [](FitsWriteOptions& f) {
         f.bitpix = 32;
         f.bzero = 100;
         f.bscale = 0.25;
     },
     Defaults},
    {"uint8_bscale.fits", None,
     [](FitsWriteOptions& f) {
         f.bitpix = 8;
         f.bscale = 40;
     },
     Defaults},
    {"double.fits", None, [](FitsWriteOptions& f) { f.bitpix = -64; }, Defaults},
    {"blank_float.fits", None, [](FitsWriteOptions& f) { f.blankPixels = BlanksOnTrail(); },
     Defaults},
    {"blank_int16.fits", None,
     [](FitsWriteOptions& f) {
         f.bitpix = 16;
         f.bzero = 32768;
         f.blankPixels = BlanksOnTrail();
     },
     Defaults},
    {"blank_aperture.fits", None, [](FitsWriteOptions& f) { f.blankPixels = BlanksOnTrail(); },
     [](TrailOptions& o) { o.extract.method = Method::Aperture; }},
    {"gzip.fits.gz", None, Plain, Defaults},
    {"rice_int16.fits", None,
     [](FitsWriteOptions& f) {
         f.bitpix = 16;
         f.bzero = 32768;
         f.compression = "rice";
     },
     Defaults},
    {"gzip_tiles_float.fits", None, [](FitsWriteOptions& f) { f.compression = "gzip_1"; },
     Defaults},
    {"extension.fits", None, [](FitsWriteOptions& f) { f.imageInExtension = true; }, Defaults},
    {"cube_one_plane.fits", None, [](FitsWriteOptions& f) { f.cube = true; }, Defaults},
    {"cosmic_rays.fits", [](TrailScene& s) { s.cosmicRays = 60; }, Plain, Defaults},
    {"brighter_neighbour_30px.fits",
     [](TrailScene& s) {
         s.neighbourOffset = 30;
         s.height = 200;
         s.centreY = 80;
     },
     Plain, [](TrailOptions& o) { o.find.near = std::pair<double, double>(700.0, 81.0); }},
    {"sky_gradient.fits", [](TrailScene& s) { s.skySlopeY = 2.0; }, Plain, Defaults},
};

class ImageCases : public testing::TestWithParam<ImageCase> {};

TEST_P(ImageCases, FindsTheTrailAndKeepsItsFlux)
{
    const ImageCase& c = GetParam();
    TrailScene scene;
    c.scene(scene);
    FitsWriteOptions file;
    c.file(file);
    TrailOptions options;
    c.options(options);
    const SyntheticImage image = MakeTrailImage(scene);
    const fs::path path = WriteImage(TempFolder(), c.name, image, file);
    const TrailResult result = RunOnFile(path, options);
    ASSERT_TRUE(result.ok);
    const Extraction& ex = result.extraction;

    EXPECT_EQ(ex.line.vertical, c.vertical);
    // The fitted line follows the true centre to a tenth of a pixel along the whole trail.
    for (int a = static_cast<int>(scene.startX); a <= static_cast<int>(scene.endX); a += 50)
        EXPECT_NEAR(ex.line.AcrossAt(a), image.trueCentre[static_cast<size_t>(a - 1)], 0.1)
            << "along " << a;
    EXPECT_NEAR(ex.line.fwhm, scene.fwhm, 0.4);

    // Extent: the trail and 30 columns on each side, found from the profile.
    EXPECT_NEAR(ex.trailStart, scene.startX, 1.0);
    EXPECT_NEAR(ex.trailEnd, scene.endX, 1.0);
    EXPECT_NEAR(ex.firstColumn, scene.startX - 30, 1.0);
    EXPECT_NEAR(ex.lastColumn, scene.endX + 30, 1.0);
    const int bin = options.extract.bin;
    ASSERT_EQ(static_cast<int>(ex.samples.size()), (ex.lastColumn - ex.firstColumn + 1) / bin);
    // Time order: the first sample at the trail's early end, each next one a bin further.
    const int step = options.extract.reverse ? -bin : bin;
    EXPECT_EQ(ex.samples.front().column, options.extract.reverse ? ex.lastColumn : ex.firstColumn);
    for (size_t i = 1; i < ex.samples.size(); ++i)
        ASSERT_EQ(ex.samples[i].column - ex.samples[i - 1].column, step) << i;

    // Flux on the flat stretches: the median within 1% of the truth.
    std::vector<double> got, truth;
    for (const Sample& s : FlatSamples(ex, scene)) {
        got.push_back(s.intensity);
        truth.push_back(TrueSampleFlux(image, ex, s));
    }
    ASSERT_GT(got.size(), 100u);
    EXPECT_NEAR(Median(got) / Median(truth), 1.0, 0.01);
    // Sky alone before the trail begins.
    std::vector<double> before;
    for (const Sample& s : SamplesWithin(ex, ex.firstColumn, scene.startX - 3))
        before.push_back(s.intensity);
    EXPECT_NEAR(Median(before), 0.0, 0.01 * scene.flux * bin);
    // Blank pixels leave no hole: the columns that had them keep their flux.
    for (const auto& [x, y] : file.blankPixels) {
        for (const Sample& s : ex.samples) {
            if (s.column == x && bin == 1) {
                EXPECT_NEAR(s.intensity / TrueSampleFlux(image, ex, s), 1.0, 0.05) << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageCases, testing::ValuesIn(kImageCases),
                         [](const testing::TestParamInfo<ImageCase>& p) {
                             std::string n = p.param.name;
                             n = n.substr(0, n.find('.'));
                             return n;
                         });

// --- Choosing among trails --------------------------------------------------------------

TEST(Choosing, WithoutAPointTheBrightestTrailWithAPointTheNearest)
{
    TrailScene scene;
    scene.height = 200;
    scene.centreY = 80;
    scene.neighbourOffset = 30; // twice as bright, at y = 110
    const SyntheticImage image = MakeTrailImage(scene);
    const fs::path path = WriteImage(TempFolder(), "two_trails.fits", image);

    const TrailResult brightest = RunOnFile(path);
    ASSERT_TRUE(brightest.ok);
    EXPECT_NEAR(brightest.extraction.line.AcrossAt(600), 110, 0.2);

    for (const auto& [point, across] :
         {std::pair{std::pair{400.0, 84.0}, 80.0}, std::pair{std::pair{900.0, 100.0}, 110.0},
          std::pair{std::pair{100.0, 75.0}, 80.0}}) {
        TrailOptions options;
        options.find.near = point;
        const TrailResult near = RunOnFile(path, options);
        ASSERT_TRUE(near.ok);
        EXPECT_NEAR(near.extraction.line.AcrossAt(600), across, 0.1)
            << point.first << "," << point.second;
    }
}

TEST(Choosing, ForcedDirectionAndAPointFarFromAnyTrailAreRefused)
{
    const SyntheticImage image = MakeTrailImage(TrailScene{});
    ReadResult read = ReadImage(WriteImage(TempFolder(), "one.fits", image));
    ASSERT_TRUE(read.ok);
    FindOptions far;
    far.near = std::pair<double, double>(600.0, 20.0);
    const FindResult none = FindTrail(read.image, far);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.problem, read.image.name +
                                ": the strongest line near 600.0,20.0 has S/N 2.0 over 1200 "
                                "columns; no trail there (give a point on the trail, FITS "
                                "pixels as ds9 shows them)");
    FindOptions vertical;
    vertical.direction = Direction::Vertical;
    EXPECT_FALSE(FindTrail(read.image, vertical).ok);
}

// --- The truth: flux kept, noise near the best achievable -------------------------------

struct TruthCase {
    const char* name;
    double flux; // ADU per column
    double sky;  // ADU per pixel
    int cosmicRays;
    uint64_t seed;
    int width = 1200; // pixels along; a long trail takes the extraction's thinned paths
};

class TruthCases : public testing::TestWithParam<TruthCase> {};

TEST_P(TruthCases, FluxWithinOnePercentNoiseWithinTenPercentOfBest)
{
    const TruthCase& c = GetParam();
    TrailScene scene;
    scene.flux = c.flux;
    scene.sky = c.sky;
    scene.cosmicRays = c.cosmicRays;
    scene.seed = c.seed;
    scene.tiltDeg = 1.5;
    if (c.width != scene.width) {
        scene.width = c.width;
        scene.height = 240;
        scene.centreX = c.width / 2.0;
        scene.centreY = 120;
        scene.startX = 200;
        scene.endX = c.width - 196;
        scene.gapStartX = scene.centreX + 0.3;
        scene.gapEndX = scene.centreX + 40.7;
    }
    const SyntheticImage image = MakeTrailImage(scene);
    const fs::path path = WriteImage(TempFolder(), std::string(c.name) + ".fits", image);

    TrailOptions optimalChoice;
    const TrailResult optimal = RunOnFile(path, optimalChoice);
    TrailOptions apertureChoice;
    apertureChoice.extract.method = Method::Aperture;
    const TrailResult aperture = RunOnFile(path, apertureChoice);
    ASSERT_TRUE(optimal.ok && aperture.ok);

    // Scatter of (extracted - true) over the flat columns against 1/sum(P^2/V) there.
    double sumTrue = 0, sumGot = 0, sumSq = 0, best = 0;
    std::vector<double> optimalFlux, apertureFlux;
    const std::vector<Sample> flat = FlatSamples(optimal.extraction, scene);
    for (const Sample& s : flat) {
        const double truth = TrueSampleFlux(image, optimal.extraction, s);
        sumTrue += truth;
        sumGot += s.intensity;
        sumSq += (s.intensity - truth) * (s.intensity - truth);
        best += image.OptimalVariance(s.column);
        optimalFlux.push_back(s.intensity);
    }
    for (const Sample& s : FlatSamples(aperture.extraction, scene))
        apertureFlux.push_back(s.intensity);
    const double n = static_cast<double>(flat.size());
    const double fluxRatio = sumGot / sumTrue;
    const double noiseRatio = std::sqrt(sumSq / n) / std::sqrt(best / n);
    const double methodsRatio = Median(optimalFlux) / Median(apertureFlux);
    RecordProperty("flux_ratio", std::to_string(fluxRatio));
    RecordProperty("noise_ratio", std::to_string(noiseRatio));
    std::printf(
        "[ truth    ] %s: flux %.5f of the truth, noise %.4f of the best, optimal/aperture %.5f\n",
        c.name, fluxRatio, noiseRatio, methodsRatio);
    EXPECT_NEAR(fluxRatio, 1.0, 0.01);
    EXPECT_LT(noiseRatio, 1.10);
    EXPECT_GT(noiseRatio, 0.90);
    EXPECT_NEAR(methodsRatio, 1.0, 0.01);
    // The stated noise per sample is the noise reached.
    std::vector<double> stated;
    for (const Sample& s : flat)
        stated.push_back(s.sigma);
    EXPECT_NEAR(Median(stated) / std::sqrt(sumSq / n), 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Truth, TruthCases,
    testing::Values(TruthCase{"bright", 20000, 300, 0, 11},
                    TruthCase{"faint_sky_dominated", 1500, 300, 0, 12},
                    TruthCase{"bright_with_cosmic_rays", 20000, 300, 80, 13},
                    TruthCase{"faint_with_cosmic_rays", 1500, 300, 80, 14},
                    TruthCase{"long_with_cosmic_rays", 20000, 300, 200, 15, 4096}),
    [](const testing::TestParamInfo<TruthCase>& p) { return std::string(p.param.name); });

// --- Limits ----------------------------------------------------------------------------

TEST(Limits, MoreThan4097SamplesIsRefusedWithTheBinThatFits)
{
    const SyntheticImage image = MakeTrailImage(synthetic::LongTrailScene());
    ReadResult read = ReadImage(WriteImage(TempFolder(), "long.fits", image));
    ASSERT_TRUE(read.ok);
    const TrailResult refused = MakeTrailProfile(read.image);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problem, read.image.name +
                                   ": the trail gives 4461 samples, more than the 4097 a profile "
                                   "can hold");
    EXPECT_EQ(refused.kind, ProblemKind::TooManySamples);
    EXPECT_EQ(refused.suggestedBin, 2);
    TrailOptions binned;
    binned.extract.bin = 2;
    const TrailResult accepted = MakeTrailProfile(read.image, binned);
    ASSERT_TRUE(accepted.ok) << accepted.problem;
    EXPECT_EQ(accepted.extraction.samples.size(), 2230u);
}

TEST(Limits, ReadingHonoursThePixelLimitProgressAndCancel)
{
    const SyntheticImage image = MakeTrailImage(TrailScene{});
    const fs::path path = WriteImage(TempFolder(), "small.fits", image);
    ReadOptions limited;
    limited.maxPixels = 1000;
    const ReadResult refused = ReadImage(path, limited);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problem, path.string() + ": the image has 1200 x 160 pixels, more than the "
                                               "1000 that can be measured");
    EXPECT_EQ(refused.kind, ProblemKind::TooLarge);
    std::vector<double> fractions;
    ReadOptions watched;
    watched.progress = [&](double f) { fractions.push_back(f); };
    ASSERT_TRUE(ReadImage(path, watched).ok);
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    std::atomic<bool> cancel{true};
    ReadOptions cancelled;
    cancelled.cancel = &cancel;
    const ReadResult stopped = ReadImage(path, cancelled);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.image.pixels.empty());
}

} // namespace
} // namespace lumentrace::trail::test
