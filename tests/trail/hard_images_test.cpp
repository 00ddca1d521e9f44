// Images that once defeated the extraction: a narrow vertical image, a faint wide trail in a
// bright sky, a trail by the image's edge, a faint trail beside a bright one, a round star
// and single wild pixels. Each against its truth.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::TrailScene;

// Extracted flux over the true flux, summed over the trail away from its ends and gap.
double FluxRatio(const synthetic::SyntheticImage& image, const Extraction& ex)
{
    double measured = 0, truth = 0;
    const TrailScene& s = image.scene;
    for (const Sample& x : ex.samples) {
        if (x.column < s.startX + 10 || x.column > s.endX - 10) continue;
        if (s.gapEndX > s.gapStartX && x.column > s.gapStartX - 5 && x.column < s.gapEndX + 5)
            continue;
        measured += x.intensity;
        truth += image.trueFlux[static_cast<size_t>(x.column - 1)];
    }
    return measured / truth;
}

// A trail of 4000 columns, long enough that its flux is known to a fraction of a percent
// at S/N 3 per column.
TrailScene LongFaint(double flux)
{
    TrailScene s;
    s.width = 4200;
    s.height = 120;
    s.centreX = 2100;
    s.centreY = 60;
    s.startX = 100;
    s.endX = 4100;
    s.gapStartX = s.gapEndX = 0;
    s.flux = flux;
    return s;
}

struct FluxCase {
    const char* name;
    std::function<void(TrailScene&)> scene;
    std::function<void(TrailOptions&)> options;
    double tolerance; // of the flux ratio
    double snrFrom, snrTo; // the per-sample S/N the case is meant to have
};

class HardImages : public ::testing::TestWithParam<FluxCase> {};

TEST_P(HardImages, AreExtractedWithTheirFlux)
{
    const FluxCase& c = GetParam();
    TrailScene scene;
    c.scene(scene);
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(scene);
    TrailOptions options;
    c.options(options);
    const TrailResult r =
        RunOnFile(WriteImage(TempFolder(), std::string(c.name) + ".fits", image), options);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.extraction.line.vertical, scene.vertical);
    EXPECT_NEAR(FluxRatio(image, r.extraction), 1.0, c.tolerance);
    EXPECT_GE(r.extraction.signalToNoise, c.snrFrom);
    EXPECT_LE(r.extraction.signalToNoise, c.snrTo);
}

void Defaults(TrailOptions&) {}

INSTANTIATE_TEST_SUITE_P(
    Scenes, HardImages,
    ::testing::Values(
        FluxCase{"vertical_narrow",
                 [](TrailScene& s) {
                     s.vertical = true;
                     s.height = 180;
                     s.centreY = 90;
                 },
                 Defaults, 0.01, 50, 1e9},
        // Sky 600 ADU at 1.5 e-/ADU: 900 e- a pixel, beside a wide trail at S/N 4. Photon
        // noise and the profile's unknown width leave some 0.5 % of scatter on the whole
        // trail's flux from one image to the next (docs/trail-extraction-figures.md): 1 % is
        // a fault.
        FluxCase{"faint_wide_in_bright_sky",
                 [](TrailScene& s) {
                     s = LongFaint(250);
                     s.sky = 600;
                     s.fwhm = 6;
                 },
                 Defaults, 0.01, 3.5, 4.5},
        FluxCase{"ten_pixels_from_the_edge", [](TrailScene& s) { s.centreY = 10; }, Defaults,
                 0.03, 50, 1e9},
        FluxCase{"faint_beside_a_bright_neighbour",
                 [](TrailScene& s) {
                     s = LongFaint(95);
                     s.neighbourOffset = 30;
                     s.neighbourFluxRatio = 6;
                 },
                 [](TrailOptions& o) { o.find.near = std::pair(2100.0, 60.0); }, 0.03, 2.5, 3.5}),
    [](const ::testing::TestParamInfo<FluxCase>& p) { return std::string(p.param.name); });

// A level trail by the edge, whose stacked profile (seed 3) once sat half a bin off the
// offsets it was read at: its gain estimate failed on the profile's misfit, and without a
// gain the samples scattered 9 times their stated sigmas. With the card or without, the
// scatter about the truth over the stated sigma is 1 within chance and the shape of the
// noise (some 5 % over 900 samples).
TEST(HardImages, ATrailByTheEdgeStatesTheSigmasItsSamplesKeep)
{
    for (const bool card : {false, true}) {
        TrailScene s;
        s.centreY = 10;
        s.seed = 3;
        const synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
        synthetic::FitsWriteOptions fo;
        if (card) fo.cards.push_back({"GAIN", "1.5"});
        const TrailResult r = RunOnFile(WriteImage(TempFolder(), "edge.fits", image, fo));
        ASSERT_TRUE(r.ok) << r.problem;
        double squares = 0;
        int count = 0;
        for (const Sample& x : r.extraction.samples) {
            if (x.column < s.startX + 10 || x.column > s.endX - 10) continue;
            const double pull =
                (x.intensity - image.trueFlux[static_cast<size_t>(x.column - 1)]) / x.sigma;
            squares += pull * pull;
            ++count;
        }
        ASSERT_GT(count, 800);
        EXPECT_NEAR(std::sqrt(squares / count), 1.0, 0.1) << (card ? "GAIN card" : "no card");
    }
}

// A round star: the shutter open for one pixel's drift.
TrailScene RoundStar()
{
    TrailScene s;
    s.width = s.height = 400;
    s.centreX = s.centreY = 200;
    s.startX = 199.5;
    s.endX = 200.5;
    s.flux = 200000;
    s.gapStartX = s.gapEndX = 0;
    return s;
}

// What is taken for a trail and what is not, with the words of each refusal.
struct TrailOrNotCase {
    const char* name;
    std::function<void(TrailScene&)> scene;
    std::function<void(TrailOptions&)> options;
    const char* refusal; // a part of the problem; null: the trail is extracted
};

class TrailOrNot : public ::testing::TestWithParam<TrailOrNotCase> {};

TEST_P(TrailOrNot, IsTakenOrRefusedInWords)
{
    const TrailOrNotCase& c = GetParam();
    TrailScene scene;
    c.scene(scene);
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(scene);
    const fs::path path = WriteImage(TempFolder(), std::string(c.name) + ".fits", image);
    const ReadResult read = ReadImage(path);
    ASSERT_TRUE(read.ok) << read.problem;
    TrailOptions options;
    c.options(options);
    const TrailResult r = MakeTrailProfile(read.image, options);
    if (!c.refusal) {
        ASSERT_TRUE(r.ok) << r.problem;
        const TrailLine& line = r.extraction.line;
        EXPECT_GE(line.columnsRejected, 0);
        EXPECT_LE(line.columnsUsed, r.extraction.trailEnd - r.extraction.trailStart + 2);
        EXPECT_NEAR(r.extraction.trailStart, scene.startX, 1.5);
        EXPECT_NEAR(r.extraction.trailEnd, scene.endX, 1.5);
        return;
    }
    EXPECT_FALSE(r.ok) << "taken: " << r.extraction.line.columnsUsed << " columns fitted";
    EXPECT_EQ(r.kind, ProblemKind::NothingFound);
    EXPECT_EQ(r.problem.rfind(read.image.name + ": ", 0), 0u) << r.problem;
    EXPECT_NE(r.problem.find(c.refusal), std::string::npos) << r.problem;
}

void Vertical(TrailOptions& o)
{
    o.find.direction = Direction::Vertical;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, TrailOrNot,
    ::testing::Values(
        TrailOrNotCase{"round_star", [](TrailScene& s) { s = RoundStar(); }, Defaults,
                       "lit in one place only"},
        TrailOrNotCase{"round_star_vertical", [](TrailScene& s) { s = RoundStar(); }, Vertical,
                       "a star, a cosmic ray or a trail running the other way"},
        TrailOrNotCase{"round_star_horizontal", [](TrailScene& s) { s = RoundStar(); },
                       [](TrailOptions& o) { o.find.direction = Direction::Horizontal; },
                       "not a trail along the columns"},
        TrailOrNotCase{"round_star_pointed_at", [](TrailScene& s) { s = RoundStar(); },
                       [](TrailOptions& o) { o.find.near = std::pair(200.0, 200.0); },
                       "the strongest line near 200.0,200.0 is lit in one place only"},
        // Its 5-row cross-section is no vertical trail.
        TrailOrNotCase{"vertical_across_a_horizontal_trail", [](TrailScene&) {}, Vertical,
                       "not a trail along the rows"},
        TrailOrNotCase{
            "cosmic_rays_in_a_row",
            [](TrailScene& s) {
                s.flux = 0;
                s.height = 200;
                for (int i = 0; i < 12; ++i)
                    s.hits.push_back({100 + 80 * i, 100, synthetic::HitShape::ColumnPair, 20000});
            },
            Defaults, "lit in 12 places only"},
        // Light over four widths of the star: a blob, too short for a trail.
        TrailOrNotCase{"twelve_columns",
                       [](TrailScene& s) {
                           s.startX = 500;
                           s.endX = 512;
                           s.gapStartX = s.gapEndX = 0;
                       },
                       Defaults, "too short for a trail"},
        // The shortest trail taken: 30 columns of a 3 px star, ten FWHM (and 56 columns on an
        // image 24 px across, in the faint trails' tests).
        TrailOrNotCase{"thirty_columns",
                       [](TrailScene& s) {
                           s.startX = 500;
                           s.endX = 530;
                           s.gapStartX = s.gapEndX = 0;
                       },
                       Defaults, nullptr},
        TrailOrNotCase{"bright_with_sixty_cosmic_rays",
                       [](TrailScene& s) {
                           s.flux = 4000;
                           s.tiltDeg = 1.6;
                           s.gapStartX = s.gapEndX = 0;
                           s.cosmicRays = 60;
                           s.shapedCosmicRays = true;
                           s.cosmicRayAdu = 15000;
                       },
                       Defaults, nullptr}),
    [](const ::testing::TestParamInfo<TrailOrNotCase>& p) { return std::string(p.param.name); });

TEST(HardImages, OneSaturatedPixelFarFromAFaintTrailDoesNotHideIt)
{
    TrailScene s;
    s.flux = 600;
    s.sky = 100;
    s.bias = 500;
    s.gapStartX = s.gapEndX = 0;
    synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
    image.adu[static_cast<size_t>(20 - 1) * static_cast<size_t>(image.width) + 900 - 1] = 65535;
    synthetic::FitsWriteOptions uint16;
    uint16.bitpix = 16;
    uint16.bzero = 32768;
    const fs::path path = WriteImage(TempFolder(), "saturated_pixel.fits", image, uint16);
    for (const bool near : {true, false}) {
        TrailOptions options;
        if (near) options.find.near = std::pair(600.0, 80.0);
        const TrailResult r = RunOnFile(path, options);
        ASSERT_TRUE(r.ok) << near << ": " << r.problem;
        EXPECT_NEAR(r.extraction.line.AcrossAt(600), 80, 1) << near;
        EXPECT_NEAR(FluxRatio(image, r.extraction), 1.0, 0.03) << near;
    }
}

TEST(HardImages, OneWildPixelBesideABrightTrailDecidesNothing)
{
    TrailScene s;
    s.flux = 20000;
    synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
    image.adu[static_cast<size_t>(60 - 1) * static_cast<size_t>(image.width) + 700 - 1] = 1e7;
    const TrailResult r = RunOnFile(WriteImage(TempFolder(), "wild_pixel.fits", image));
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_FALSE(r.extraction.line.vertical);
    EXPECT_NEAR(r.extraction.line.AcrossAt(600), 80, 0.5);
    EXPECT_NEAR(FluxRatio(image, r.extraction), 1.0, 0.01);
}

TEST(HardImages, CosmicRaysAreNoTrails)
{
    // Forty hits of a sensor's shapes over the whole image, and no star.
    TrailScene s;
    s.height = 200;
    s.flux = 0;
    s.gapStartX = s.gapEndX = 0;
    const synthetic::HitShape shapes[] = {synthetic::HitShape::Single, synthetic::HitShape::ColumnPair,
                                          synthetic::HitShape::ColumnFour, synthetic::HitShape::Square};
    std::mt19937 draw(11);
    for (int i = 0; i < 40; ++i) {
        const int x = 1 + static_cast<int>(draw() % 1200), y = 1 + static_cast<int>(draw() % 200);
        s.hits.push_back({x, y, shapes[i % 4], 30000});
    }
    const ReadResult read =
        ReadImage(WriteImage(TempFolder(), "hits_only.fits", synthetic::MakeTrailImage(s)));
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(MakeTrailProfile(read.image).ok);
}

} // namespace
} // namespace lumentrace::trail::test

namespace lumentrace::trail::test {
namespace {

struct CountCase {
    const char* name;
    int trails; // the target and trails parallel to it, 40 px apart
    int hits;
    unsigned seed;
    const char* note; // the summary's note on the trails seen; null: none
};

class TrailsSeen : public ::testing::TestWithParam<CountCase> {};

// Lines that a few cosmic rays make are not counted as trails (the note said 9 or 10 here).
TEST_P(TrailsSeen, CountsTrailsAndNoLineOfCosmicRays)
{
    const CountCase& c = GetParam();
    TrailScene s;
    s.height = 400;
    s.centreY = 60;
    s.flux = 6000;
    s.gapStartX = s.gapEndX = 0;
    for (int i = 1; i < c.trails; ++i)
        s.others.push_back({40.0 * i, 0.0, 0.3 + 0.1 * i});
    s.hits = synthetic::ScatteredHits(s.width, s.height, c.hits, c.seed);
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
    const TrailResult r = RunOnFile(WriteImage(TempFolder(), std::string(c.name) + ".fits", image));
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_NEAR(r.extraction.line.AcrossAt(600), 60, 0.5);
    std::string seen;
    for (const Message& m : r.messages)
        if (m.text.find(" trails was taken") != std::string::npos) seen = m.text;
    if (c.note)
        EXPECT_EQ(seen.rfind(c.note, 0), 0u) << seen;
    else
        EXPECT_EQ(seen, "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, TrailsSeen,
                         ::testing::Values(CountCase{"seven_trails", 7, 40, 1,
                                                     "The brightest of 7 trails was taken; 6 "
                                                     "other trails were seen."},
                                           CountCase{"one_trail", 1, 60, 1, nullptr}),
                         [](const ::testing::TestParamInfo<CountCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
} // namespace lumentrace::trail::test
