// Faint trails beside brighter ones, lines that are no trail, and saturated trails: found,
// refused with what was seen, or warned, on small synthetic images.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "trail/robust.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::FitsWriteOptions;
using synthetic::MakeTrailImage;
using synthetic::SyntheticImage;
using synthetic::TrailScene;

// A 700-column trail on an 800 x 110 image, a little tilted, with a neighbour twice as
// bright `neighbour` pixels above it.
TrailScene FaintScene(double fluxPerColumn, double neighbour, uint64_t seed)
{
    TrailScene s;
    s.width = 800;
    s.height = 110;
    s.centreX = 400;
    s.centreY = 45;
    s.tiltDeg = 1.2;
    s.startX = 60;
    s.endX = 760;
    s.gapStartX = 400.3;
    s.gapEndX = 430.7;
    s.flux = fluxPerColumn;
    s.sky = 150;
    s.gain = 2;
    s.readNoise = 8;
    s.neighbourOffset = neighbour;
    s.neighbourFluxRatio = 2;
    s.seed = seed;
    return s;
}

// Flux per column that gives the optimal extraction this S/N per column in FaintScene.
double FluxForSnr(double snr)
{
    TrailScene s = FaintScene(100, 0, 1);
    s.noise = false;
    double flux = 100;
    for (int i = 0; i < 20; ++i) {
        s.flux = flux;
        flux = snr * std::sqrt(MakeTrailImage(s).OptimalVariance(200));
    }
    return flux;
}

struct FaintCase {
    const char* name;
    double snr;       // per column
    double neighbour; // pixels above the target
};

class FaintTrails : public testing::TestWithParam<FaintCase> {};

TEST_P(FaintTrails, FoundFromPointsAlongItNotTheBrighterNeighbour)
{
    const FaintCase& c = GetParam();
    const TrailScene scene = FaintScene(FluxForSnr(c.snr), c.neighbour, 7);
    const SyntheticImage image = MakeTrailImage(scene);
    ReadResult read = ReadImage(WriteImage(TempFolder(), "faint.fits", image));
    ASSERT_TRUE(read.ok);
    // Clicks 1 to 2 px off the line, on either side, near both ends and in the middle.
    for (const auto& [along, off] : {std::pair{90.0, 1.5}, std::pair{380.0, -2.0},
                                     std::pair{600.0, 1.0}, std::pair{740.0, -1.5}}) {
        TrailOptions options;
        options.find.near = {along, image.trueCentre[static_cast<size_t>(along - 1)] + off};
        const TrailResult r = MakeTrailProfile(read.image, options);
        ASSERT_TRUE(r.ok) << along << ": " << r.problem;
        const Extraction& ex = r.extraction;
        for (const int a : {100, 400, 700})
            EXPECT_NEAR(ex.line.AcrossAt(a), image.trueCentre[static_cast<size_t>(a - 1)], 0.5)
                << "click at " << along << ", along " << a;
        EXPECT_NEAR(ex.line.fwhm, scene.fwhm, 1.0) << along;
        EXPECT_NEAR(ex.medianFlux / scene.flux, 1.0, 0.15) << along;
        EXPECT_NEAR(ex.trailStart, scene.startX, 3.0) << along;
        EXPECT_NEAR(ex.trailEnd, scene.endX, 3.0) << along;
    }
}

INSTANTIATE_TEST_SUITE_P(Faint, FaintTrails,
                         testing::Values(FaintCase{"snr3_neighbour_at_30", 3, 30},
                                         FaintCase{"snr5_neighbour_at_25", 5, 25},
                                         FaintCase{"snr8_neighbour_at_28", 8, 28}),
                         [](const testing::TestParamInfo<FaintCase>& p) {
                             return std::string(p.param.name);
                         });

// A neighbour four times brighter 25 px away has its wing in one sky band; the bands keep
// clear of the trails the search saw, so the sky is not raised and the flux not lowered.
TEST(Faint, ABrightNeighboursWingStaysOutOfTheSky)
{
    for (const double offset : {25.0, -25.0}) {
        TrailScene scene = FaintScene(FluxForSnr(8), offset, 11);
        scene.centreY = offset > 0 ? 40 : 70;
        scene.fwhm = 4.5;
        scene.neighbourFluxRatio = 4;
        const SyntheticImage image = MakeTrailImage(scene);
        ReadResult read = ReadImage(WriteImage(TempFolder(), "wing.fits", image));
        ASSERT_TRUE(read.ok);
        TrailOptions options;
        options.find.near = {400.0, image.trueCentre[399]};
        const TrailResult r = MakeTrailProfile(read.image, options);
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_NEAR(r.extraction.medianFlux / scene.flux, 1.0, 0.03) << offset;
    }
}

// On an image large enough for the search's 4 px blocks, the widest kernel takes a faint
// trail and a neighbour 5 times brighter 26 px away as one line; the faint one must still be
// a line of its own, found from a point on it.
TEST(Faint, AFaintTrailBesideABrightOneOnALargeImageIsFound)
{
    TrailScene scene;
    scene.width = 6100;
    scene.height = 1000; // over 6 megapixels
    scene.centreX = 3050;
    scene.centreY = 500;
    scene.tiltDeg = -9.8;
    scene.startX = 1500;
    scene.endX = 5000;
    scene.gapStartX = scene.gapEndX = 0;
    scene.flux = 280;
    scene.sky = 900;
    scene.gain = 2;
    scene.neighbourOffset = 26;
    scene.neighbourFluxRatio = 5;
    scene.seed = 7;
    const SyntheticImage image = MakeTrailImage(scene);
    ReadResult read = ReadImage(WriteImage(TempFolder(), "faint_large.fits", image));
    ASSERT_TRUE(read.ok);
    for (const double along : {2000.0, 3050.0, 4500.0}) {
        FindOptions options;
        options.near = {along, image.trueCentre[static_cast<size_t>(along - 1)]};
        const FindResult r = FindTrail(read.image, options);
        ASSERT_TRUE(r.ok) << along << ": " << r.problem;
        for (const int a : {1600, 3050, 4900})
            EXPECT_NEAR(r.line.AcrossAt(a), image.trueCentre[static_cast<size_t>(a - 1)], 1.0)
                << "click at " << along << ", along " << a;
    }
}

// An image a few tens of pixels across leaves no room for the widest centroid window
// and its sky ring: the window narrows, and the trail is measured.
TEST(Faint, ATrailOnAnImageAFewTensOfPixelsAcrossIsFound)
{
    TrailScene scene;
    scene.width = 64;
    scene.height = 24;
    scene.centreX = 32;
    scene.centreY = 12;
    scene.tiltDeg = 2;
    scene.startX = 4;
    scene.endX = 60;
    scene.gapStartX = scene.gapEndX = 0;
    scene.flux = 5000;
    scene.seed = 3;
    const SyntheticImage image = MakeTrailImage(scene);
    ReadResult read = ReadImage(WriteImage(TempFolder(), "narrow.fits", image));
    ASSERT_TRUE(read.ok);
    const FindResult r = FindTrail(read.image);
    ASSERT_TRUE(r.ok) << r.problem;
    for (const int a : {10, 32, 55})
        EXPECT_NEAR(r.line.AcrossAt(a), image.trueCentre[static_cast<size_t>(a - 1)], 0.3) << a;
    EXPECT_NEAR(r.line.fwhm, scene.fwhm, 0.5);
    // and taken as a trail, 56 columns of a 3 px star.
    const TrailResult whole = MakeTrailProfile(read.image);
    ASSERT_TRUE(whole.ok) << whole.problem;
    EXPECT_GE(whole.extraction.line.columnsRejected, 0);
}

// With a direction given, the line stays within 10 degrees of it and runs that way.
TEST(Faint, AGivenDirectionHoldsForAFaintTrail)
{
    TrailScene scene = FaintScene(FluxForSnr(4), 0, 8);
    scene.vertical = true;
    const SyntheticImage image = MakeTrailImage(scene);
    ReadResult read = ReadImage(WriteImage(TempFolder(), "faint_vertical.fits", image));
    ASSERT_TRUE(read.ok);
    TrailOptions options;
    options.find.direction = Direction::Vertical;
    options.find.near = {image.trueCentre[299] + 1, 300.0};
    const TrailResult r = MakeTrailProfile(read.image, options);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_TRUE(r.extraction.line.vertical);
    EXPECT_LE(std::fabs(r.extraction.line.TiltDegrees()), 10.0);
    EXPECT_NEAR(r.extraction.line.AcrossAt(400), image.trueCentre[399], 0.5);
    options.find.direction = Direction::Horizontal;
    EXPECT_FALSE(MakeTrailProfile(read.image, options).ok);
}

// Noise alone, and a point on empty sky beside a trail: refused, saying what was seen.
TEST(Faint, NoiseAndEmptySkyAreRefusedWithWhatWasSeen)
{
    TrailScene noise = FaintScene(0, 0, 9);
    ReadResult read = ReadImage(WriteImage(TempFolder(), "noise.fits", MakeTrailImage(noise)));
    ASSERT_TRUE(read.ok);
    for (const auto& point : {std::pair{200.0, 30.0}, std::pair{650.0, 80.0}}) {
        TrailOptions options;
        options.find.near = point;
        const TrailResult r = MakeTrailProfile(read.image, options);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.problem.find(": the strongest line near "), std::string::npos) << r.problem;
        EXPECT_NE(r.problem.find(" has S/N "), std::string::npos) << r.problem;
    }
    const TrailResult anywhere = MakeTrailProfile(read.image);
    EXPECT_FALSE(anywhere.ok);
    EXPECT_NE(anywhere.problem.find("; no star trail found in the image"), std::string::npos)
        << anywhere.problem;

    const SyntheticImage trail = MakeTrailImage(FaintScene(FluxForSnr(5), 0, 10));
    ReadResult one = ReadImage(WriteImage(TempFolder(), "one.fits", trail));
    ASSERT_TRUE(one.ok);
    TrailOptions empty;
    empty.find.near = {400.0, 95.0}; // 50 px above the trail
    const TrailResult r = MakeTrailProfile(one.image, empty);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problem.find("the strongest line near 400.0,95.0 has S/N "), std::string::npos)
        << r.problem;
}

// Without a point the brightest trail is taken, and the summary says how many others it saw.
TEST(Faint, TheBrightestTakenByDefaultNamesTheOthersSeen)
{
    TrailScene scene = FaintScene(FluxForSnr(6), 30, 11);
    const SyntheticImage image = MakeTrailImage(scene);
    ReadResult read = ReadImage(WriteImage(TempFolder(), "two.fits", image));
    ASSERT_TRUE(read.ok);
    const TrailResult r = MakeTrailProfile(read.image);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_NEAR(r.extraction.line.AcrossAt(400), image.trueCentre[399] + 30, 0.5);
    EXPECT_NE(Summary(r).find("Note:       The brightest of 2 trails was taken; 1 other trail "
                              "was seen. Give a point on the target trail to take another.\n"),
              std::string::npos)
        << Summary(r);
    TrailOptions near;
    near.find.near = {400.0, image.trueCentre[399]};
    EXPECT_EQ(Summary(MakeTrailProfile(read.image, near)).find("other trail"), std::string::npos);
}

// --- Saturation ------------------------------------------------------------------------

struct SaturationCase {
    const char* name;
    double flux;       // ADU per column
    double saturation; // ADU where the synthetic pixels clip
    FitsWriteOptions file;
};

FitsWriteOptions WithCard(const char* key, const char* value)
{
    FitsWriteOptions f;
    f.cards = {{key, value}};
    return f;
}

FitsWriteOptions Unsigned16()
{
    FitsWriteOptions f;
    f.bitpix = 16;
    f.bzero = 32768;
    return f;
}

class Saturated : public testing::TestWithParam<SaturationCase> {};

TEST_P(Saturated, PixelsAtTheLevelAreLeftOutCountedAndTheirColumnsMarked)
{
    const SaturationCase& c = GetParam();
    TrailScene scene; // the trail runs from 150 to 1050, FWHM 3 px
    scene.flux = c.flux;
    scene.saturation = c.saturation;
    scene.gapStartX = scene.gapEndX = 0;
    const SyntheticImage image = MakeTrailImage(scene);
    const TrailResult r = RunOnFile(WriteImage(TempFolder(), "saturated.fits", image, c.file));
    ASSERT_TRUE(r.ok);
    const Extraction& ex = r.extraction;
    // Every column of the trail clips at its centre pixel, most at one or two beside it.
    EXPECT_GE(ex.saturatedColumns.size(), 895u);
    EXPECT_LE(ex.saturatedColumns.size(), 902u);
    EXPECT_GE(ex.saturatedPixels, static_cast<int>(ex.saturatedColumns.size()));
    for (const int a : ex.saturatedColumns)
        ASSERT_TRUE(a >= 149 && a <= 1051) << a;
    const std::string warning = "Warning:    Saturated: " + std::to_string(ex.saturatedPixels) +
                                " pixels in " + std::to_string(ex.saturatedColumns.size()) +
                                " columns; the flux there is a lower limit.\n";
    EXPECT_NE(Summary(r).find(warning), std::string::npos) << Summary(r);
}

INSTANTIATE_TEST_SUITE_P(
    Saturation, Saturated,
    testing::Values(SaturationCase{"saturate_card", 20000, 5000, WithCard("SATURATE", "5000.")},
                    SaturationCase{"datamax_card", 20000, 5000, WithCard("DATAMAX", "5000")},
                    SaturationCase{"uint16_range", 250000, 65535, Unsigned16()},
                    SaturationCase{"float_plateau", 20000, 4095, FitsWriteOptions{}}),
    [](const testing::TestParamInfo<SaturationCase>& p) { return std::string(p.param.name); });

// The same trail below the level, or with a level no pixel reaches: nothing is said.
TEST(Saturation, AnUnsaturatedTrailIsNotWarned)
{
    TrailScene scene;
    scene.gapStartX = scene.gapEndX = 0;
    const SyntheticImage image = MakeTrailImage(scene);
    const fs::path folder = TempFolder();
    for (const auto& [name, file] :
         {std::pair{"plain.fits", FitsWriteOptions{}},
          std::pair{"card_above.fits", WithCard("SATURATE", "60000")},
          std::pair{"uint16.fits", Unsigned16()}}) {
        const TrailResult r = RunOnFile(WriteImage(folder, name, image, file));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.extraction.saturatedPixels, 0) << name;
        EXPECT_TRUE(r.extraction.saturatedColumns.empty()) << name;
        EXPECT_EQ(Summary(r).find("Saturated"), std::string::npos) << name;
    }
}

} // namespace
} // namespace lumentrace::trail::test

namespace lumentrace::trail::test {
namespace {

// Without a gain, the aperture's noise on the trail is the scatter it shows, not the sky's
// alone; the summary gives the sky's level beside its noise.
TEST(Mends, ApertureNoiseWithoutAGainIsTheScatterMeasured)
{
    TrailScene scene; // flux 20000 ADU per column: the star's own noise far above the sky's
    scene.gapStartX = scene.gapEndX = 0;
    const SyntheticImage image = MakeTrailImage(scene);
    TrailOptions aperture;
    aperture.extract.method = Method::Aperture;
    const TrailResult r = RunOnFile(WriteImage(TempFolder(), "bright.fits", image), aperture);
    ASSERT_TRUE(r.ok);
    const Extraction& ex = r.extraction;
    std::vector<double> stated, errors;
    for (const Sample& s : SamplesWithin(ex, scene.startX + 10, scene.endX - 10)) {
        stated.push_back(s.sigma);
        errors.push_back(s.intensity - TrueSampleFlux(image, ex, s));
    }
    ASSERT_GT(stated.size(), 800u);
    double ss = 0;
    for (const double e : errors)
        ss += e * e;
    const double reached = std::sqrt(ss / static_cast<double>(errors.size()));
    EXPECT_NEAR(robust::Median(stated) / reached, 1.0, 0.15);
    EXPECT_NE(Summary(r).find("Noise:      sky noise "), std::string::npos) << Summary(r);
    const std::string summary = Summary(r);
    const size_t level = summary.find(" per pixel on a sky level of ");
    ASSERT_NE(level, std::string::npos) << summary;
    // 1300 ADU of sky and bias, known to a fraction of an ADU from some 16 pixels a column
    EXPECT_NEAR(std::stod(summary.substr(level + 29)), 1300, 0.5) << summary;
}

} // namespace
} // namespace lumentrace::trail::test

namespace lumentrace::trail::test {
namespace {

// A trail shorter than the 50 columns a fit otherwise needs is kept when the fit covers it,
// with its flux; one too wide for a star is refused.
TEST(Mends, AShortTrailIsKeptAndAWideBlurRefused)
{
    TrailScene scene;
    scene.startX = 500;
    scene.endX = 530;
    scene.gapStartX = scene.gapEndX = 0;
    const SyntheticImage image = MakeTrailImage(scene);
    const TrailResult r = RunOnFile(WriteImage(TempFolder(), "short.fits", image));
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.extraction.trailStart, 500, 1.0);
    EXPECT_NEAR(r.extraction.trailEnd, 530, 1.0);
    EXPECT_NEAR(r.extraction.medianFlux / scene.flux, 1.0, 0.01);

    TrailScene wide;
    wide.fwhm = 28;
    wide.flux = 200000;
    ReadResult read = ReadImage(WriteImage(TempFolder(), "wide.fits", MakeTrailImage(wide)));
    ASSERT_TRUE(read.ok);
    const TrailResult refused = MakeTrailProfile(read.image);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.problem.find(" px wide, not a star's trail (0.7 to 20 px)"),
              std::string::npos)
        << refused.problem;
}

} // namespace
} // namespace lumentrace::trail::test
