// The extraction's stages, each on a fixture of its own, and the cosmic rays of a sensor
// on whole images.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "synthetic_trail.h"
#include "trail/extraction_stages.h"
#include "trail/frame.h"
#include "trail/trail.h"

namespace lumentrace::trail::test {
namespace {

using namespace stages;
using synthetic::HitShape;
using synthetic::TrailScene;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An image in memory from a synthetic one, with a GAIN card when `gain` > 0.
Image ImageOf(const synthetic::SyntheticImage& s, double gain = 0)
{
    Image image;
    image.name = "synthetic.fits";
    image.width = s.width;
    image.height = s.height;
    image.pixels.resize(s.adu.size());
    for (size_t i = 0; i < s.adu.size(); ++i)
        image.pixels[i] = static_cast<float>(s.adu[i]);
    image.bitpix = -32;
    if (gain > 0) image.header.push_back({"GAIN", std::to_string(gain)});
    return image;
}

// The true line of a synthetic trail, as the finder would give it.
TrailLine LineOf(const synthetic::SyntheticImage& s)
{
    TrailLine line;
    line.vertical = s.scene.vertical;
    line.slope = std::tan(s.scene.tiltDeg * M_PI / 180.0);
    line.intercept = s.trueCentre[0] - line.slope;
    line.fwhm = s.ColumnFwhm();
    return line;
}

// The stages up to the sky, as ExtractTrail runs them.
struct Prepared {
    ApertureGeometry g;
    Columns cols;
    SkyModel sky;
};

Prepared Prepare(const Image& image, const TrailLine& line)
{
    Prepared p;
    p.g = GeometryOf(line.fwhm, std::nullopt);
    const TrailFrame frame(image, line.vertical);
    EXPECT_TRUE(ColumnsInside(frame, line, p.g, p.cols));
    LayOutColumns(line, p.g, p.cols);
    std::vector<int> saturated;
    const SkyBands bands =
        GatherPixels(frame, line, p.g, std::numeric_limits<double>::infinity(), p.cols, saturated);
    p.sky = ModelSky(bands, p.g, 0, p.cols);
    return p;
}

// --- Geometry and gain --------------------------------------------------------------------

TEST(StageGeometry, ApertureAndBandsFollowTheWidthOrTheHalfWidthGiven)
{
    struct Case {
        double fwhm;
        std::optional<double> halfWidth;
        double half, inner, outer;
    };
    for (const Case& c : {Case{3, std::nullopt, 4.5, 7.5, 15.5}, Case{0, std::nullopt, 4.5, 7.5, 15.5},
                          Case{1, std::nullopt, 2, 4, 12}, Case{10, std::nullopt, 15, 25, 45},
                          Case{3, 6.0, 6, 9, 17}}) {
        const ApertureGeometry g = GeometryOf(c.fwhm, c.halfWidth);
        EXPECT_DOUBLE_EQ(g.halfWidth, c.half) << c.fwhm;
        EXPECT_DOUBLE_EQ(g.skyInner, c.inner) << c.fwhm;
        EXPECT_DOUBLE_EQ(g.skyOuter, c.outer) << c.fwhm;
    }
}

TEST(StageGain, AnOptionBeatsTheCardsAndACardThatIsNoPositiveNumberIsPassedOver)
{
    Image image;
    image.header = {{"GAIN", "0"}, {"EGAIN", "2.5"}, {"RDNOISE", "x"}, {"READNOIS", "7"}};
    Extraction ex;
    GainAndReadNoise(image, {}, ex);
    EXPECT_EQ(ex.gain, 2.5);
    EXPECT_EQ(ex.gainSource, "EGAIN");
    EXPECT_EQ(ex.readNoise, 7);
    EXPECT_EQ(ex.readNoiseSource, "READNOIS");
    ExtractOptions given;
    given.gain = 1.2;
    given.readNoise = 3;
    Extraction fromOptions;
    GainAndReadNoise(image, given, fromOptions);
    EXPECT_EQ(fromOptions.gain, 1.2);
    EXPECT_EQ(fromOptions.gainFrom, ValueFrom::Given);
    EXPECT_EQ(fromOptions.readNoise, 3);
}

TEST(StageGain, ResidualsThatGrowWithTheSignalTellItAndSkyNoiseAloneDoesNot)
{
    // Squared residuals over the sky variance, as a Gaussian's would be at the median:
    // 0.4549 (1 + signal / (gain * sky variance)).
    const double skyVariance = 100, gain = 2;
    std::vector<std::pair<double, double>> told, flat;
    for (int i = 0; i < 400; ++i) {
        const double signal = 10.0 * (i % 200);
        for (const double q : {0.1, 0.4549, 2.0}) {
            told.emplace_back(signal, q * (1 + signal / (gain * skyVariance)));
            flat.emplace_back(signal, q);
        }
    }
    const std::optional<double> inverse = InverseGainFromResiduals(told, skyVariance);
    ASSERT_TRUE(inverse);
    EXPECT_NEAR(1 / *inverse, gain, 0.1);
    EXPECT_FALSE(InverseGainFromResiduals(flat, skyVariance));
}

// --- Sky and saturation -------------------------------------------------------------------

TEST(StageSky, ABandLosesItsOutliersAndTheSkyIsAPlaneBetweenTheBands)
{
    std::vector<double> band = {10, 11, 9, 10, 12, 8, 10, 1000}, work;
    double mean, ss, count;
    ClippedBand(band, work, mean, ss, count);
    EXPECT_DOUBLE_EQ(mean, 10);
    EXPECT_EQ(count, 7);

    Columns cols;
    cols.lo = 1;
    cols.hi = 3;
    cols.index = {{0, 2}, {2, 2}, {4, 2}};
    cols.offset = {-1, 1, -1, 1, -1, 1};
    cols.value.assign(6, 50);
    SkyBands bands;
    bands.left.assign(3, 10);
    bands.right = {20, kNaN, 20};
    bands.squares.assign(3, 8);
    bands.dof.assign(3, 2);
    const ApertureGeometry g{1, 2, 6}; // band centre at 4 px
    const SkyModel sky = ModelSky(bands, g, 0, cols);
    EXPECT_NEAR(cols.sky[0], 15 - 10 * 1 / 8.0, 1e-9);
    EXPECT_NEAR(cols.sky[1], 15 + 10 * 1 / 8.0, 1e-9);
    EXPECT_NEAR(sky.typicalVariance, 4, 1e-12);
}

// --- Cross profile ------------------------------------------------------------------------

// A stacked profile over +-5 px at the 0.1 px bins, measured only at whole-pixel offsets (a
// level trail), each with the given standard error and noise of that size.
std::vector<double> MeasuredProfile(const std::function<double(double)>& truth, double error,
                                    std::mt19937_64& rng)
{
    std::normal_distribution<double> noise(0, error);
    std::vector<double> fraction(101, kNaN);
    for (size_t b = 0; b < fraction.size(); b += 10)
        fraction[b] = truth(static_cast<double>(b) * kProfileStep - 5) + noise(rng);
    return fraction;
}

// The flux that optimal weights from the measured profile (normalised over the whole range)
// give a noise-free column of the true profile, over its true flux.
double FluxThrough(const std::vector<double>& fraction, const std::function<double(double)>& truth)
{
    double sum = 0, cross = 0, squares = 0;
    for (size_t b = 0; b < fraction.size(); b += 10) {
        sum += fraction[b];
        cross += fraction[b] * truth(static_cast<double>(b) * kProfileStep - 5);
        squares += fraction[b] * fraction[b];
    }
    return sum * cross / squares;
}

TEST(StageProfile, NoisyWingsTakeTheBellAndAProfileMeasuredBetterThanABellKeepsItsShape)
{
    auto gaussian = [](double d) { return std::exp(-d * d / (2 * 1.2 * 1.2)) / (1.2 * 2.5066); };
    // Two peaks 3 px apart: no bell fits them.
    auto doubled = [&](double d) { return 0.5 * (gaussian(d - 1.5) + gaussian(d + 1.5)); };
    std::mt19937_64 rng(5);
    const std::vector<double> error(101, 0.01);
    // The wings' noise moves the flux as an aperture sum's would (0.01 in each of 11
    // pixels); the bell's far less.
    double before = 0, after = 0;
    for (int run = 0; run < 20; ++run) {
        std::vector<double> fraction = MeasuredProfile(gaussian, 0.01, rng);
        before += std::pow(FluxThrough(fraction, gaussian) - 1, 2);
        ShrinkToBell(fraction, error, 5);
        after += std::pow(FluxThrough(fraction, gaussian) - 1, 2);
        for (size_t b = 0; b < fraction.size(); b += 10)
            EXPECT_NEAR(fraction[b], gaussian(static_cast<double>(b) * kProfileStep - 5), 0.03);
    }
    EXPECT_LT(after, 0.5 * before) << before << " " << after;

    const std::vector<double> fine(101, 0.002);
    const std::vector<double> measured = MeasuredProfile(doubled, 0.002, rng);
    std::vector<double> fraction = measured;
    ShrinkToBell(fraction, fine, 5);
    for (size_t b = 0; b < fraction.size(); b += 10)
        EXPECT_NEAR(fraction[b], measured[b], 0.002) << b;
}

// A trail along the pixel rows puts every pixel at the same offsets; with the line a
// fraction of a bin off the pixels' centres (as a fitted one is), the profile must still be
// read where it was measured, not on a line between bin centres that cuts off its peak.
TEST(StageProfile, ALevelTrailIsReadAtTheOffsetsItWasStackedAt)
{
    TrailScene s;
    s.noise = false;
    s.gapStartX = s.gapEndX = 0;
    const synthetic::SyntheticImage truth = synthetic::MakeTrailImage(s);
    const Image image = ImageOf(truth);
    for (const double shift : {0.02, 0.05, 0.07}) { // pixels across, under one bin
        TrailLine line = LineOf(truth);
        line.intercept += shift;
        Prepared p = Prepare(image, line);
        ColumnFlux f = ApertureSums(p.cols, p.g, p.sky.variance);
        std::vector<double> smooth;
        const std::vector<char> use = ShapingColumns(p.cols, f.flux, f.blanks, smooth);
        const StackedProfile profile = StackProfile(p.cols, smooth, use, p.g.halfWidth);
        const int a = 600;
        const ColumnPixels& cp = p.cols.index[p.cols.Of(a)];
        double total = 0;
        for (int i = 0; i < cp.count; ++i)
            total += truth.TrueProfile(a, p.cols.firstAcross[p.cols.Of(a)] + i);
        for (int i = 0; i < cp.count; ++i) {
            const double want = truth.TrueProfile(a, p.cols.firstAcross[p.cols.Of(a)] + i) / total;
            const double offset = p.cols.offset[static_cast<size_t>(cp.first + i)];
            EXPECT_NEAR(profile.At(offset), want, 1e-3 * want + 1e-5)
                << "shift " << shift << " offset " << offset;
        }
    }
}

TEST(StageSaturation, APlateauAtTheMaximumIsLeftOutAndReported)
{
    Columns cols;
    cols.lo = 1;
    cols.hi = 20;
    for (int k = 0; k < 20; ++k)
        cols.index.push_back({k * 3, 3});
    for (int k = 0; k < 20; ++k)
        for (const double v : {100.0 + k, k < 10 ? 4000.0 : 2000.0 + k, 90.0})
            cols.value.push_back(v);
    std::vector<int> saturated(20, 0);
    MaskPlateau(cols, saturated);
    EXPECT_TRUE(std::isnan(cols.value[1]));
    EXPECT_EQ(cols.value[31], 2010);
    Extraction ex;
    ReportSaturation(cols, saturated, 5, 20, false, ex);
    EXPECT_EQ(ex.saturatedPixels, 6);
    ASSERT_EQ(ex.messages.size(), 1u);
    EXPECT_NE(ex.messages[0].text.find("6 pixels in 6 columns"), std::string::npos);
}

// --- Weights ------------------------------------------------------------------------------

TEST(StageWeights, TheOptimalFitRejectsAHotPixelOnlyWhenAskedTo)
{
    Columns cols;
    cols.lo = cols.hi = 1;
    cols.index = {{0, 5}};
    const std::vector<double> p = {0.1, 0.2, 0.4, 0.2, 0.1};
    for (int i = 0; i < 5; ++i) {
        cols.value.push_back(100 + 1000 * p[static_cast<size_t>(i)] + (i == 1 ? 500 : 0));
        cols.sky.push_back(100);
        cols.offset.push_back(i - 2);
    }
    cols.rejected.assign(5, 0);
    const OptimalFit fit = FitColumn(cols, 0, p, 0, 4, 0, true, 0);
    EXPECT_EQ(fit.rejected, 1);
    EXPECT_TRUE(cols.rejected[1]);
    EXPECT_NEAR(fit.flux, 1000, 1e-6);
    const OptimalFit kept = FitColumn(cols, 0, p, 0, 4, 0, false, 0);
    EXPECT_EQ(kept.rejected, 0);
    EXPECT_GT(kept.flux, 1100);
}

// --- Trail ends ---------------------------------------------------------------------------

TEST(StageEnds, HalfTheLevelIsCrossedBetweenColumnsAndAnEmptyProfileHasNone)
{
    std::vector<double> flux(60, 0.0);
    for (size_t k = 10; k <= 50; ++k)
        flux[k] = 100;
    const TrailEnds ends = FindEnds(flux, std::vector<double>(60, 1.0), 101);
    ASSERT_TRUE(ends.found);
    EXPECT_NEAR(ends.start, 101 + 9.5, 1e-9);
    EXPECT_NEAR(ends.end, 101 + 50.5, 1e-9);
    EXPECT_FALSE(FindEnds(std::vector<double>(60, 0.0), std::vector<double>(60, 1.0), 1).found);

    // At S/N 3 a sample, noise beyond the ends would cross half the level of a median of
    // five; the wider median keeps the ends where they are.
    std::mt19937 draw(3);
    std::normal_distribution<double> gauss;
    std::vector<double> faint(2000), sigma(2000, 1.0);
    for (size_t k = 0; k < faint.size(); ++k)
        faint[k] = (k >= 300 && k < 1700 ? 3.0 : 0.0) + gauss(draw);
    const TrailEnds faintEnds = FindEnds(faint, sigma, 1);
    ASSERT_TRUE(faintEnds.found);
    EXPECT_NEAR(faintEnds.start, 1 + 299.5, 5);
    EXPECT_NEAR(faintEnds.end, 1 + 1699.5, 5);
}

TEST(StageEnds, ColumnsWithoutAMeasurementTakeTheirNeighboursValues)
{
    std::vector<double> flux = {kNaN, 2, kNaN, kNaN, 8, kNaN};
    std::vector<double> sigma = {kNaN, 1, kNaN, kNaN, 3, kNaN};
    EXPECT_EQ(InterpolateGaps(flux, sigma, 1, 4), 2);
    EXPECT_EQ(flux, (std::vector<double>{2, 2, 4, 6, 8, 8}));
    EXPECT_EQ(sigma[2], 3);
}

// --- Cosmic rays --------------------------------------------------------------------------

// Thirty hits of five shapes over a clean trail, 40..2800 ADU per pixel, on and beside its
// core.
TrailScene PlacedHits(double tiltDeg, bool vertical)
{
    TrailScene s;
    s.tiltDeg = tiltDeg;
    s.flux = 6000;
    s.gapStartX = s.gapEndX = 0;
    s.seed = 7;
    const synthetic::SyntheticImage clean = synthetic::MakeTrailImage(s);
    const HitShape shapes[] = {HitShape::Single, HitShape::ColumnPair, HitShape::ColumnTriple,
                               HitShape::RowPair, HitShape::Square};
    for (int i = 0; i < 30; ++i) {
        synthetic::CosmicRayHit h;
        h.shape = shapes[i % 5];
        const int along = 200 + 28 * i;
        const int across =
            static_cast<int>(std::lround(clean.trueCentre[static_cast<size_t>(along - 1)])) - 1 +
            i % 3;
        h.x = vertical ? across : along;
        h.y = vertical ? along : across;
        h.adu = 400 + 300 * (i % 10);
        s.hits.push_back(h);
    }
    s.vertical = vertical;
    return s;
}

// Largest |sample - truth| / sigma over the trail, away from its ends.
double WorstDeviation(const synthetic::SyntheticImage& image, const Extraction& ex)
{
    double worst = 0;
    for (const Sample& s : ex.samples) {
        if (s.column < image.scene.startX + 3 || s.column > image.scene.endX - 3) continue;
        const double truth = image.trueFlux[static_cast<size_t>(s.column - 1)];
        worst = std::max(worst, std::fabs(s.intensity - truth) / s.sigma);
    }
    return worst;
}

TEST(StageCosmicRays, HitsOfEveryShapeAreFoundAndNoSampleStraysWithEitherMethod)
{
    struct Case {
        double tilt;
        bool vertical;
        Method method;
    };
    for (const Case& c : {Case{0, false, Method::Optimal}, Case{0, false, Method::Aperture},
                          Case{3, false, Method::Optimal}, Case{3, false, Method::Aperture},
                          Case{0, true, Method::Optimal}}) {
        const synthetic::SyntheticImage image = synthetic::MakeTrailImage(PlacedHits(c.tilt, c.vertical));
        ExtractOptions options;
        options.method = c.method;
        const ExtractResult r = ExtractTrail(ImageOf(image, 1.5), LineOf(image), options);
        const std::string what = "tilt " + std::to_string(c.tilt) +
                                 (c.vertical ? " vertical" : "") +
                                 (c.method == Method::Optimal ? " optimal" : " aperture");
        ASSERT_TRUE(r.ok) << what << ": " << r.problem;
        EXPECT_LT(WorstDeviation(image, r.extraction), 5.0) << what;
        // Every hit pixel in the aperture is found, but for the faintest (400 ADU, some
        // 10 sigma) that the fit of its column may still reject.
        const std::set<std::pair<int, int>> found(r.extraction.cosmicRays.begin(),
                                                  r.extraction.cosmicRays.end());
        EXPECT_GE(found.size(), image.cosmicRayPixels.size() - 3) << what;
        for (const auto& p : found)
            EXPECT_TRUE(std::find(image.cosmicRayPixels.begin(), image.cosmicRayPixels.end(), p) !=
                        image.cosmicRayPixels.end())
                << what << ": " << p.first << "," << p.second << " is no hit";
    }
}

TEST(StageCosmicRays, TrailEndsAnOccultationAndATiltAreNoHits)
{
    for (const double tilt : {0.0, 3.0, -8.0}) {
        TrailScene s;
        s.tiltDeg = tilt;
        s.flux = 40000;
        s.gapFraction = 0;
        const synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
        Prepared p = Prepare(ImageOf(image), LineOf(image));
        EXPECT_EQ(FindCosmicRays(p.cols), 0) << tilt;
    }
}

TEST(StageCosmicRays, BrightTrailsWithASensorsHitsAreAllExtractedAndCounted)
{
    for (int i = 0; i < 6; ++i) {
        TrailScene s;
        s.seed = 300 + static_cast<uint64_t>(i);
        s.tiltDeg = 1.5 * i - 4;
        s.flux = 2000 + 1500 * i;
        s.gapStartX = s.gapEndX = 0;
        s.cosmicRays = 60;
        s.shapedCosmicRays = true;
        s.cosmicRayAdu = 5000 + 2000 * i;
        const synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
        TrailOptions options;
        options.extract.method = i % 2 ? Method::Aperture : Method::Optimal;
        const TrailResult r = MakeTrailProfile(ImageOf(image, 1.5), options);
        ASSERT_TRUE(r.ok) << i << ": " << r.problem;
        EXPECT_LT(WorstDeviation(image, r.extraction), 5.0) << i;
        EXPECT_FALSE(r.extraction.cosmicRays.empty()) << i;
        EXPECT_NE(Summary(r).find(" as cosmic rays)"), std::string::npos) << i;
    }
}

// --- Units --------------------------------------------------------------------------------

TEST(StageUnits, AnImageInOtherUnitsGivesTheSameProfileInThoseUnits)
{
    TrailScene s;
    s.flux = 3000;
    s.cosmicRays = 20;
    s.shapedCosmicRays = true;
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(s);
    const TrailResult one = MakeTrailProfile(ImageOf(image));
    ASSERT_TRUE(one.ok) << one.problem;
    for (const double scale : {1e-10, 1e-15}) {
        synthetic::SyntheticImage scaled = image;
        for (double& v : scaled.adu)
            v *= scale;
        const TrailResult other = MakeTrailProfile(ImageOf(scaled));
        ASSERT_TRUE(other.ok) << scale << ": " << other.problem;
        ASSERT_EQ(other.extraction.samples.size(), one.extraction.samples.size()) << scale;
        EXPECT_EQ(other.extraction.cosmicRays, one.extraction.cosmicRays) << scale;
        for (size_t i = 0; i < one.extraction.samples.size(); ++i) {
            const Sample& a = one.extraction.samples[i];
            const Sample& b = other.extraction.samples[i];
            ASSERT_NEAR(b.intensity / scale, a.intensity, 1e-3 * a.sigma) << scale << " sample " << i;
            ASSERT_NEAR(b.sigma / scale, a.sigma, 1e-4 * a.sigma) << scale << " sample " << i;
        }
    }
}

} // namespace
} // namespace lumentrace::trail::test
