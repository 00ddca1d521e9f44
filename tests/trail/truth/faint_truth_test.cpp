// Faint and sky-dominated trails over many synthetic images, against their truth: how often
// a faint trail is found from points along it beside a brighter neighbour, how often noise
// is refused, and whether the optimal extraction's flux is unbiased with the noise near
// 1/sum(P^2/V). Built with optimisation, since it simulates some hundred images.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "synthetic_trail.h"
#include "trail/robust.h"
#include "trail/trail.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::MakeTrailImage;
using synthetic::SyntheticImage;
using synthetic::TrailScene;

Image ToImage(const SyntheticImage& s)
{
    Image image;
    image.name = "synthetic.fits";
    image.width = s.width;
    image.height = s.height;
    image.pixels.resize(s.adu.size());
    for (size_t i = 0; i < s.adu.size(); ++i)
        image.pixels[i] = static_cast<float>(s.adu[i]);
    image.bitpix = -32;
    return image;
}

// The star flux (ADU per column) that gives the optimal extraction `snr` per column.
double FluxForSnr(TrailScene scene, double snr)
{
    scene.width = 40;
    scene.startX = 1;
    scene.endX = 40;
    scene.centreX = 20;
    scene.gapStartX = scene.gapEndX = 0;
    scene.neighbourOffset = 0;
    scene.noise = false;
    double flux = 100;
    for (int i = 0; i < 30; ++i) {
        scene.flux = flux;
        const SyntheticImage image = MakeTrailImage(scene);
        flux = snr * std::sqrt(image.OptimalVariance(20));
    }
    return flux;
}

// The scene's own centre line and width, so that the extraction is judged on its own.
TrailLine TrueLine(const TrailScene& scene)
{
    TrailLine line;
    line.slope = std::tan(scene.tiltDeg * 3.14159265358979323846 / 180.0);
    line.intercept = scene.centreY - line.slope * scene.centreX;
    line.fwhm = scene.fwhm;
    return line;
}

// A 1000-column trail on a 1200 x 120 image, tilted a little, no gap.
TrailScene FaintScene(double sky, double gain, uint64_t seed)
{
    TrailScene s;
    s.width = 1200;
    s.height = 120;
    s.centreX = 600;
    s.centreY = 50;
    s.tiltDeg = 0.8;
    s.startX = 100;
    s.endX = 1100;
    s.gapStartX = s.gapEndX = 0;
    s.sky = sky;
    s.gain = gain;
    s.readNoise = 8;
    s.seed = seed;
    return s;
}

TEST(FaintTruth, FoundFromPointsAlongTheTrailBesideABrighterNeighbour)
{
    const double along[] = {150, 300, 450, 600, 750, 900, 1050};
    for (const double snr : {3.0, 5.0, 8.0}) {
        int found = 0, tries = 0;
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            TrailScene scene = FaintScene(150, 2.0, 100 + seed);
            scene.flux = FluxForSnr(scene, snr);
            scene.neighbourOffset = 25 + static_cast<double>(seed % 6); // 25..30 px, above
            scene.neighbourFluxRatio = 2.0;
            const SyntheticImage truth = MakeTrailImage(scene);
            const Image image = ToImage(truth);
            for (size_t i = 0; i < std::size(along); ++i) {
                const double a = along[i];
                // 1 to 2 px off the line, on either side.
                const double off = (i % 2 ? -1.0 : 1.0) * (1.0 + 0.25 * static_cast<double>(i % 5));
                TrailOptions options;
                options.find.near = std::pair<double, double>(
                    a, truth.trueCentre[static_cast<size_t>(a - 1)] + off);
                const TrailResult r = MakeTrailProfile(image, options);
                ++tries;
                bool ok = r.ok;
                if (ok) {
                    for (const int x : {150, 600, 1050})
                        ok = ok && std::fabs(r.extraction.line.AcrossAt(x) -
                                             truth.trueCentre[static_cast<size_t>(x - 1)]) < 1.0;
                    ok = ok && std::fabs(r.extraction.line.fwhm - scene.fwhm) < 1.0;
                    ok = ok && std::fabs(r.extraction.medianFlux / scene.flux - 1) < 0.2;
                }
                found += ok ? 1 : 0;
            }
        }
        std::printf("[ found    ] S/N %.0f per column: %d of %d points\n", snr, found, tries);
        EXPECT_GE(found, tries * 95 / 100) << "S/N " << snr;
    }
}

TEST(FaintTruth, NoiseAloneIsRefused)
{
    int accepted = 0, tries = 0;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        TrailScene scene = FaintScene(150, 2.0, 200 + seed);
        scene.flux = 0;
        const Image image = ToImage(MakeTrailImage(scene));
        for (const auto& point : {std::pair{300.0, 40.0}, std::pair{800.0, 90.0}}) {
            TrailOptions options;
            options.find.near = point;
            accepted += MakeTrailProfile(image, options).ok ? 1 : 0;
            ++tries;
        }
        accepted += MakeTrailProfile(image).ok ? 1 : 0;
        ++tries;
    }
    std::printf("[ noise    ] accepted %d of %d\n", accepted, tries);
    EXPECT_EQ(accepted, 0);
}

struct SkyCase {
    const char* name;
    double skyElectrons;
    bool headerGain;
};

class SkyDominated : public testing::TestWithParam<SkyCase> {};

TEST_P(SkyDominated, FluxWithinOnePercentNoiseNearTheBest)
{
    const SkyCase& c = GetParam();
    const double gain = 2.0;
    double sumGot = 0, sumTrue = 0, sumSq = 0, best = 0, aperture = 0;
    std::vector<double> gains;
    int n = 0, unknown = 0;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        TrailScene scene = FaintScene(c.skyElectrons / gain, gain, 300 + seed);
        scene.flux = FluxForSnr(scene, 4.0);
        const SyntheticImage truth = MakeTrailImage(scene);
        Image image = ToImage(truth);
        ExtractOptions options;
        if (c.headerGain) options.gain = gain;
        const ExtractResult r = ExtractTrail(image, TrueLine(scene), options);
        ASSERT_TRUE(r.ok) << r.problem;
        ExtractOptions apertureOptions = options;
        apertureOptions.method = Method::Aperture;
        const ExtractResult ra = ExtractTrail(image, TrueLine(scene), apertureOptions);
        ASSERT_TRUE(ra.ok) << ra.problem;
        const Extraction& ex = r.extraction;
        if (ex.gainSource == "estimated")
            gains.push_back(ex.gain);
        else if (!c.headerGain)
            ++unknown;
        for (size_t i = 0; i < ex.samples.size(); ++i) {
            const Sample& s = ex.samples[i];
            if (s.column < scene.startX + 10 || s.column > scene.endX - 10) continue;
            const double t = truth.trueFlux[static_cast<size_t>(s.column - 1)];
            sumGot += s.intensity;
            sumTrue += t;
            sumSq += (s.intensity - t) * (s.intensity - t);
            best += truth.OptimalVariance(s.column);
            ++n;
        }
        for (const Sample& s : ra.extraction.samples)
            if (s.column >= scene.startX + 10 && s.column <= scene.endX - 10)
                aperture += s.intensity;
    }
    const double fluxRatio = sumGot / sumTrue;
    const double noiseRatio = std::sqrt(sumSq / best);
    std::printf("[ sky      ] %s: flux %.4f of the truth (aperture %.4f), noise %.3f of the best, "
                "gain estimated %zu times (median %.3g), unknown %d times\n",
                c.name, fluxRatio, aperture / sumTrue, noiseRatio, gains.size(),
                gains.empty() ? 0.0 : robust::Median(gains), unknown);
    EXPECT_NEAR(fluxRatio, 1.0, 0.01);
    EXPECT_LT(noiseRatio, 1.10);
    for (const double g : gains)
        EXPECT_NEAR(g / gain, 1.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Truth, SkyDominated,
                         testing::Values(SkyCase{"sky_900_estimated_gain", 900, false},
                                         SkyCase{"sky_900_header_gain", 900, true},
                                         SkyCase{"sky_300_estimated_gain", 300, false},
                                         SkyCase{"sky_300_header_gain", 300, true}),
                         [](const testing::TestParamInfo<SkyCase>& p) {
                             return std::string(p.param.name);
                         });

// A bright trail tells the gain: the estimate lies within 20 % of the truth.
TEST(FaintTruth, ABrightTrailTellsTheGain)
{
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        TrailScene scene = FaintScene(100, 2.0, 400 + seed);
        scene.flux = 40000;
        const TrailResult r = MakeTrailProfile(ToImage(MakeTrailImage(scene)));
        ASSERT_TRUE(r.ok) << r.problem;
        std::printf("[ gain     ] bright trail: %.3g e-/ADU (%s), truth 2\n", r.extraction.gain,
                    r.extraction.gainSource.c_str());
        EXPECT_EQ(r.extraction.gainSource, "estimated");
        EXPECT_NEAR(r.extraction.gain / 2.0, 1.0, 0.2);
    }
}

} // namespace
} // namespace lumentrace::trail::test
