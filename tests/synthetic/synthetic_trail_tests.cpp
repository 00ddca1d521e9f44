// The synthetic images are the yardstick of the trail extraction, so their truth must be
// right: the flux per column, the cross profile, the noise model, the files they become.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "synthetic_trail.h"

// The write options below name only what each case changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace lumentrace::synthetic;

TrailScene Small()
{
    TrailScene scene;
    scene.width = 200;
    scene.height = 40;
    scene.centreX = 100.0;
    scene.centreY = 20.3;
    scene.startX = 20.25;
    scene.endX = 180.5;
    scene.gapStartX = 100.3;
    scene.gapEndX = 110.7;
    return scene;
}

double Pixel(const SyntheticImage& image, int x, int y)
{
    return image.adu[static_cast<size_t>(y - 1) * static_cast<size_t>(image.width) +
                     static_cast<size_t>(x - 1)];
}

TEST(SyntheticTruth, ColumnFluxHasSubPixelEdgesAndTheImageCarriesIt)
{
    TrailScene scene = Small();
    scene.noise = false;
    scene.gapFraction = 0.25;
    const auto image = MakeTrailImage(scene);
    const double f = scene.flux;
    struct Case {
        int column;
        double flux; // ADU
    } cases[] = {
        {19, 0.0},      // before the shutter opens
        {20, 0.25 * f}, // open for [20.25, 20.5]
        {21, f},
        {100, (0.8 + 0.2 * 0.25) * f}, // gap begins at 100.3
        {105, 0.25 * f},               // inside the gap
        {111, (0.8 + 0.2 * 0.25) * f}, // gap ends at 110.7
        {180, f},
        {181, 0.0}, // closes at 180.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        EXPECT_NEAR(image.trueFlux[static_cast<size_t>(c.column - 1)], c.flux, 1e-6 * f);
        // The pixels of the column hold that flux above sky and bias.
        double sum = 0.0;
        for (int y = 1; y <= image.height; ++y)
            sum += Pixel(image, c.column, y) - scene.bias - scene.sky;
        EXPECT_NEAR(sum, c.flux, 1e-6 * f);
    }
}

TEST(SyntheticTruth, ProfileSumsToOneAndIsCentredOnTheTiltedLine)
{
    for (double tilt : {0.0, 7.5, -10.0}) {
        SCOPED_TRACE("tilt " + std::to_string(tilt));
        TrailScene scene = Small();
        scene.tiltDeg = tilt;
        scene.height = 80;
        scene.centreY = 40.3;
        const auto image = MakeTrailImage(scene);
        for (int along : {30, 100, 170}) {
            double sum = 0.0, moment = 0.0;
            for (int y = 1; y <= scene.height; ++y) {
                sum += image.TrueProfile(along, y);
                moment += y * image.TrueProfile(along, y);
            }
            EXPECT_NEAR(sum, 1.0, 1e-9);
            const double expected =
                scene.centreY + (along - scene.centreX) * std::tan(tilt * M_PI / 180);
            EXPECT_NEAR(image.trueCentre[static_cast<size_t>(along - 1)], expected, 1e-9);
            EXPECT_NEAR(moment / sum, expected, 1e-6);
        }
    }
}

// The noise must match TrueVariance, or the optimal-extraction yardstick is wrong.
TEST(SyntheticTruth, NoiseMatchesTheTrueVarianceAndFollowsTheSeed)
{
    TrailScene scene = Small();
    scene.neighbourOffset = 12.0;
    scene.skySlopeY = 2.0;
    scene.seed = 7;
    const auto image = MakeTrailImage(scene);
    double sum = 0.0, squares = 0.0;
    for (int y = 1; y <= image.height; ++y) {
        for (int x = 1; x <= image.width; ++x) {
            const double z = (Pixel(image, x, y) - image.ExpectedAdu(x, y)) /
                             std::sqrt(image.TrueVariance(x, y));
            sum += z;
            squares += z * z;
        }
    }
    const double n = static_cast<double>(image.adu.size());
    EXPECT_NEAR(sum / n, 0.0, 0.03);
    EXPECT_NEAR(std::sqrt(squares / n), 1.0, 0.03);

    EXPECT_EQ(MakeTrailImage(scene).adu, image.adu);
    scene.seed = 8;
    EXPECT_NE(MakeTrailImage(scene).adu, image.adu);
}

TEST(SyntheticTruth, VerticalTransposesImageTruthAndHits)
{
    TrailScene scene = Small();
    scene.tiltDeg = 3.0;
    scene.cosmicRays = 4;
    const auto across = MakeTrailImage(scene);
    scene.vertical = true;
    const auto down = MakeTrailImage(scene);
    ASSERT_EQ(down.width, across.height);
    ASSERT_EQ(down.height, across.width);
    for (int y = 1; y <= across.height; ++y) {
        for (int x = 1; x <= across.width; ++x) {
            ASSERT_EQ(Pixel(down, y, x), Pixel(across, x, y)) << x << "," << y;
            ASSERT_EQ(down.ExpectedAdu(y, x), across.ExpectedAdu(x, y));
        }
    }
    EXPECT_EQ(down.trueFlux, across.trueFlux);
    EXPECT_EQ(down.trueCentre, across.trueCentre);
    EXPECT_EQ(down.OptimalVariance(60), across.OptimalVariance(60));
    ASSERT_EQ(down.cosmicRayPixels.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const auto [x, y] = across.cosmicRayPixels[i];
        EXPECT_EQ(down.cosmicRayPixels[i], std::make_pair(y, x));
        EXPECT_NEAR(y, across.trueCentre[static_cast<size_t>(x - 1)], 3.0 * scene.fwhm);
    }
}

// What cfitsio reads back from a written file.
struct ReadBack {
    std::string error;
    int hdu = 0;
    int naxis = 0;
    long axes[3] = {0, 0, 0};
    std::vector<double> pixels; // null pixels as NaN
    std::string dateObs;
};

ReadBack Read(const std::filesystem::path& path)
{
    ReadBack result;
    int status = 0;
    fitsfile* file = nullptr;
    fits_open_image(&file, path.string().c_str(), READONLY, &status);
    int bitpix = 0;
    fits_get_img_param(file, 3, &bitpix, &result.naxis, result.axes, &status);
    fits_get_hdu_num(file, &result.hdu);
    const long count = result.axes[0] * result.axes[1];
    result.pixels.assign(static_cast<size_t>(std::max(0L, count)), 0.0);
    double null = NAN;
    int anyNull = 0;
    fits_read_img(file, TDOUBLE, 1, count, &null, result.pixels.data(), &anyNull, &status);
    char value[FLEN_VALUE] = {};
    int keyStatus = 0;
    fits_read_key(file, TSTRING, "DATE-OBS", value, nullptr, &keyStatus);
    result.dateObs = value;
    if (status) {
        char text[FLEN_STATUS];
        fits_get_errstatus(status, text);
        result.error = text;
    }
    fits_close_file(file, &status);
    return result;
}

TEST(SyntheticFits, WrittenFilesReadBackWithinTheirQuantisation)
{
    TrailScene scene = Small();
    scene.noise = false;
    scene.fwhm = 2.2;
    const auto expected = MakeTrailImage(scene);
    scene.noise = true;
    const auto noisy = MakeTrailImage(scene);
    // Lossy float compression quantises in steps of a quarter of the noise that cfitsio
    // estimates per tile (a row), so it is checked on a noisy image: about 60 ADU on the
    // trail gives errors up to ~8 ADU.
    struct Case {
        const char* name;
        FitsWriteOptions options;
        int hdu;
        double tolerance; // ADU
        bool withNoise = false;
    } cases[] = {
        {"ushort.fits", {.bitpix = 16, .bzero = 32768.0}, 1, 0.5},
        {"ushort_rice.fits", {.bitpix = 16, .bzero = 32768.0, .compression = "rice"}, 2, 0.5},
        {"scaled_byte.fits", {.bitpix = 8, .bscale = 64.0}, 1, 32.0},
        {"long_extension.fits", {.bitpix = 32, .imageInExtension = true}, 2, 0.5},
        {"double_cube.fits.gz", {.bitpix = -64, .cube = true}, 1, 1e-9},
        {"float_lossless.fits", {.compression = "gzip_1", .quantizeLevel = 0.0f}, 2, 1e-3},
        {"float_rice.fits", {.compression = "rice"}, 2, 10.0, true},
    };
    const auto folder = std::filesystem::path(testing::TempDir()) / "synthetic_fits";
    std::filesystem::create_directories(folder);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& image = c.withNoise ? noisy : expected;
        c.options.blankPixels = {{3, 5}, {100, 20}};
        c.options.cards = {{"DATE-OBS", "'2026-03-04T05:06:07.5'"}, {"EXPTIME", "60.0"}};
        const auto path = folder / c.name;
        ASSERT_EQ(WriteFits(path, image, c.options), "");
        ASSERT_EQ(WriteFits(path, image, c.options), "") << "an existing file is replaced";
        const auto back = Read(path);
        ASSERT_EQ(back.error, "");
        EXPECT_EQ(back.hdu, c.hdu);
        EXPECT_EQ(back.naxis, c.options.cube ? 3 : 2);
        ASSERT_EQ(back.axes[0], image.width);
        ASSERT_EQ(back.axes[1], image.height);
        EXPECT_EQ(back.dateObs, "2026-03-04T05:06:07.5");
        int worst = -1;
        double worstError = 0.0;
        for (size_t i = 0; i < image.adu.size(); ++i) {
            const bool blank = i == 4 * 200 + 2 || i == 19 * 200 + 99;
            if (blank != std::isnan(back.pixels[i])) {
                ADD_FAILURE() << "pixel " << i << " blank " << blank;
                break;
            }
            if (blank) continue;
            const double error = std::fabs(back.pixels[i] - image.adu[i]);
            if (error > worstError) worstError = error, worst = static_cast<int>(i);
        }
        EXPECT_LE(worstError, c.tolerance) << "at pixel index " << worst;
    }
}

TEST(SyntheticFits, FailuresAreReportedWithTheirReason)
{
    const auto image = MakeTrailImage(Small());
    EXPECT_NE(WriteFits("/nonexistent-folder/x.fits", image).find("/nonexistent-folder/x.fits"),
              std::string::npos);
    EXPECT_NE(WriteFits(testing::TempDir() + "/x.fits", image, {.bitpix = 12}).find("BITPIX 12"),
              std::string::npos);
    EXPECT_NE(
        WriteFits(testing::TempDir() + "/x.fits", image, {.blankPixels = {{0, 1}}}).find("outside"),
        std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(testing::TempDir() + "/x.fits"));
}

} // namespace
