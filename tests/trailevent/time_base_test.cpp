// The time base on images whose headers describe the sky as real programs do: time's
// direction from the WCS, the drift rate against the exposure's length, a trail cut by
// the image's edge, DATE-END, the camera's delays and the date past midnight; the times
// against the scene's truth.

#include <gtest/gtest.h>

#include <cmath>

#include "fitcommand/fit_json.h"
#include "trail/trail_fixture.h"
#include "trailevent/trail_fit.h"

namespace lumentrace::trailevent {
namespace {

using synthetic::SkyHeader;
using synthetic::SkyStyle;
using synthetic::TrailScene;
using Cards = std::vector<std::pair<std::string, std::string>>;

constexpr double kOpen = 3 * 3600.0; // the scenes' shutter opens at 03:00:00 UTC

struct Timed {
    trail::TrailResult run;
    TrailFit fit;
};

// The scene written with its sky and `cards`, extracted and fitted as the command does it.
Timed TimeScene(const TrailScene& scene, const SkyHeader& sky, const Cards& cards, bool mirror = false,
          const trail::TrailOptions& options = {})
{
    synthetic::SyntheticImage image = synthetic::MakeTrailImage(scene);
    if (mirror) synthetic::MirrorAlong(image);
    SkyHeader written = sky;
    written.mirrored = mirror;
    synthetic::FitsWriteOptions file;
    file.cards = synthetic::SkyCards(image, written);
    file.cards.insert(file.cards.end(), cards.begin(), cards.end());
    const auto folder = trail::test::TempFolder();
    trail::ReadResult read = trail::ReadImage(trail::test::WriteImage(folder, "in.fits", image, file));
    EXPECT_TRUE(read.ok) << read.problem;
    Timed t;
    t.run = trail::MakeTrailProfile(read.image, options);
    if (!t.run.ok) return t;
    TrailFitOptions fit;
    fit.fit.falseAlarmSimulations = 300;
    fit.fit.intervalSimulations = 60;
    fit.fit.seed = 7;
    t.fit = FitTrail(read.image, t.run, options, (folder / "in.csv").string(), fit);
    return t;
}

// Seconds after 03:00:00 at which the star stood at along coordinate x of the scene.
double TrueTime(const TrailScene& s, double openSeconds, double x)
{
    return kOpen + (x - s.startX) * openSeconds / (s.endX - s.startX);
}

const Cards kHonest = {{"DATE-OBS", "'2026-03-04T03:00:00.000'"}, {"EXPTIME", "36.0"}};

struct SkyCase {
    const char* name;
    SkyStyle style;
    bool mirror;   // time runs toward lower columns
    bool vertical;
    Cards cards;
    const char* direction; // "wcs" or "default"
};

class SkyCases : public ::testing::TestWithParam<SkyCase> {};

TEST_P(SkyCases, TimesRightWithoutReverseAndTheDriftAgrees)
{
    const SkyCase& c = GetParam();
    TrailScene scene;
    scene.vertical = c.vertical;
    scene.tiltDeg = c.vertical ? 0.0 : 0.4;
    SkyHeader sky;
    sky.style = c.style;
    const Timed t = TimeScene(scene, sky, c.cards, c.mirror);
    ASSERT_TRUE(t.run.ok) << t.run.problem;
    ASSERT_TRUE(t.fit.ok()) << t.fit.Problem();
    const trail::TimeBase& base = t.run.timeBase;
    EXPECT_EQ(base.direction, c.direction);
    EXPECT_EQ(t.run.extraction.reverse, c.mirror);
    EXPECT_NEAR(base.rateRatio, 1.0, 0.003);
    EXPECT_TRUE(base.warnings.empty()) << base.warnings.front();
    ASSERT_TRUE(t.fit.profile.times) << t.fit.profile.timesNote;
    const eventfit::FittedTimes& times = *t.fit.profile.times;
    // Within 3 sigma of the fit and the clock's 0.01 s.
    EXPECT_NEAR(times.disappearance.seconds.value, TrueTime(scene, 36, scene.gapStartX),
                3 * times.disappearance.seconds.sigma);
    EXPECT_NEAR(times.reappearance.seconds.value, TrueTime(scene, 36, scene.gapEndX),
                3 * times.reappearance.seconds.sigma);
    const std::string json = JsonLine(t.fit);
    EXPECT_NE(json.find("\"direction\": \"" + std::string(c.direction) + "\""), std::string::npos);
    EXPECT_NE(json.find("\"warnings\": []"), std::string::npos) << json;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SkyCases,
    ::testing::Values(
        SkyCase{"cd_matrix", SkyStyle::CdMatrix, false, false, kHonest, "wcs"},
        SkyCase{"cd_matrix_right_to_left", SkyStyle::CdMatrix, true, false, kHonest, "wcs"},
        SkyCase{"cdelt_crota_right_to_left", SkyStyle::CdeltCrota, true, false, kHonest, "wcs"},
        SkyCase{"cdelt_crota_vertical_upward", SkyStyle::CdeltCrota, true, true, kHonest, "wcs"},
        SkyCase{"optics_only", SkyStyle::Optics, false, false, kHonest, "default"},
        // Several capture programs write the end and no length.
        SkyCase{"date_obs_and_date_end",
                SkyStyle::CdMatrix,
                false,
                false,
                {{"DATE-OBS", "'2026-03-04T03:00:00.000'"}, {"DATE-END", "'2026-03-04T03:00:36.000'"}},
                "wcs"}),
    [](const ::testing::TestParamInfo<SkyCase>& p) { return std::string(p.param.name); });

TEST(TimeBase, AReverseAgainstTheWcsIsRefused)
{
    SkyHeader sky;
    trail::TrailOptions options;
    options.extract.reverse = true;
    const Timed t = TimeScene(TrailScene{}, sky, kHonest, false, options);
    EXPECT_FALSE(t.run.ok);
    EXPECT_EQ(t.run.kind, trail::ProblemKind::Choice);
    EXPECT_NE(t.run.problem.find("WCS"), std::string::npos) << t.run.problem;
}

TEST(TimeBase, AnExposureOnePercentLongShowsInTheRatioWithAWarning)
{
    const Timed t = TimeScene(TrailScene{}, SkyHeader{},
                        {{"DATE-OBS", "'2026-03-04T03:00:00.000'"}, {"EXPTIME", "36.36"}});
    ASSERT_TRUE(t.run.ok) << t.run.problem;
    const trail::TimeBase& base = t.run.timeBase;
    EXPECT_NEAR(base.rateRatio, 1 / 1.01, 0.002);
    ASSERT_EQ(base.warnings.size(), 1u);
    EXPECT_NE(base.warnings[0].find("exposure length"), std::string::npos) << base.warnings[0];
    EXPECT_NE(trail::Summary(t.run).find("ratio 0.99"), std::string::npos) << trail::Summary(t.run);
    EXPECT_NE(JsonLine(t.fit).find("\"rate_ratio\": 0.99"), std::string::npos);
}

TEST(TimeBase, DelaysMoveEachTimeByTheDelayInterpolatedAlongTheTrail)
{
    const TrailScene scene;
    const Timed plain = TimeScene(scene, SkyHeader{}, kHonest);
    trail::TrailOptions options;
    options.clock.startDelay = 0.3;
    options.clock.endDelay = 0.1;
    const Timed delayed = TimeScene(scene, SkyHeader{}, kHonest, false, options);
    ASSERT_TRUE(plain.fit.profile.times && delayed.fit.profile.times);
    const eventfit::FitResult& f = plain.fit.profile.fit;
    for (const size_t edge : {eventfit::kDisappearance, eventfit::kReappearance}) {
        const double share = (f.edges[edge].value - f.edges[eventfit::kStart].value) /
                             (f.edges[eventfit::kEnd].value - f.edges[eventfit::kStart].value);
        const auto& a = edge == eventfit::kDisappearance ? plain.fit.profile.times->disappearance
                                                         : plain.fit.profile.times->reappearance;
        const auto& b = edge == eventfit::kDisappearance ? delayed.fit.profile.times->disappearance
                                                         : delayed.fit.profile.times->reappearance;
        EXPECT_NEAR(b.seconds.value - a.seconds.value, 0.3 + (0.1 - 0.3) * share, 1e-3);
    }
    // BASE.txt gives the main window the same clock.
    EXPECT_EQ(delayed.run.times.start, "03:00:00.30");
    EXPECT_EQ(delayed.run.times.end, "03:00:36.10");
}

TEST(TimeBase, AnEventAfterMidnightCarriesTheNextDaysDate)
{
    const Timed t = TimeScene(TrailScene{}, SkyHeader{},
                        {{"DATE-OBS", "'2026-03-04T23:59:50.000'"}, {"EXPTIME", "36.0"}});
    ASSERT_TRUE(t.fit.profile.times);
    const std::string json = JsonLine(t.fit);
    EXPECT_NE(json.find("\"utc\": \"00:00:08.012\", \"date\": \"2026-03-05\""), std::string::npos)
        << json;
    EXPECT_NE(ReportText(t.fit).find("2026-03-05 00:00:08.012"), std::string::npos);
}

// The star entered the field with the shutter open: its trail starts at the image's edge.
struct CutCase {
    const char* name;
    bool vertical;
    bool wcs; // else no scale at all: refused
};

class CutCases : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutCases, ACutEndIsTimedByTheRateOrRefused)
{
    const CutCase& c = GetParam();
    TrailScene scene;
    scene.vertical = c.vertical;
    scene.startX = -200; // the shutter opened 200 pixels of drift before the edge
    const double open = 36;
    Cards cards = kHonest;
    SkyHeader sky;
    if (!c.wcs) sky.style = SkyStyle::Optics;
    Timed t = TimeScene(scene, sky, cards);
    ASSERT_TRUE(t.run.ok) << t.run.problem;
    EXPECT_TRUE(t.run.timeBase.startCut);
    EXPECT_FALSE(std::isfinite(t.run.timeBase.rateRatio)) << "no measured rate on a cut trail";
    if (!c.wcs) return;
    ASSERT_TRUE(t.fit.ok()) << t.fit.Problem();
    ASSERT_TRUE(t.fit.profile.times) << t.fit.profile.timesNote;
    const eventfit::FittedTimes& times = *t.fit.profile.times;
    EXPECT_NEAR(times.disappearance.seconds.value, TrueTime(scene, open, scene.gapStartX),
                3 * times.disappearance.seconds.sigma);
    EXPECT_NEAR(times.reappearance.seconds.value, TrueTime(scene, open, scene.gapEndX),
                3 * times.reappearance.seconds.sigma);
    EXPECT_NEAR(times.duration.value, (scene.gapEndX - scene.gapStartX) * open /
                                          (scene.endX - scene.startX),
                3 * times.duration.sigma + 1e-3);
    EXPECT_NE(JsonLine(t.fit).find("\"start_cut\": true"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Trails, CutCases,
                         ::testing::Values(CutCase{"horizontal_wcs", false, true},
                                           CutCase{"vertical_wcs", true, true}),
                         [](const ::testing::TestParamInfo<CutCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(TimeBase, ACutTrailWithoutAScaleIsRefusedWithTheReason)
{
    TrailScene scene;
    scene.startX = -200;
    synthetic::SyntheticImage image = synthetic::MakeTrailImage(scene);
    synthetic::FitsWriteOptions file;
    file.cards = kHonest;
    const auto folder = trail::test::TempFolder();
    const trail::TrailResult run =
        trail::test::RunOnFile(trail::test::WriteImage(folder, "in.fits", image, file));
    ASSERT_TRUE(run.ok) << run.problem;
    EXPECT_FALSE(run.timeBase.usable);
    EXPECT_NE(run.timeBase.refusal.find("no pixel scale"), std::string::npos);
    // Nothing for the main window to time by, rather than a time from the image's edge.
    EXPECT_EQ(run.times.start, "00:00:00.00");
    EXPECT_EQ(run.times.end, "00:00:00.00");
    EXPECT_NE(trail::Summary(run).find("Times:      none: the trail begins at the image's edge"),
              std::string::npos);
}

TEST(TimeBase, ABrightTrailsTimesCarryNoRoundingBias)
{
    // The stamp is 4.9 ms past the hundredth that BASE.txt keeps.
    TrailScene scene;
    scene.flux = 90000; // S/N about 300 per sample
    double sum = 0;
    int count = 0;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        scene.seed = seed;
        const Timed t = TimeScene(scene, SkyHeader{},
                            {{"DATE-OBS", "'2026-03-04T03:00:00.0049'"}, {"EXPTIME", "36.0"}});
        ASSERT_TRUE(t.fit.profile.times);
        EXPECT_GT(t.run.extraction.signalToNoise, 250);
        sum += t.fit.profile.times->disappearance.seconds.value -
               (TrueTime(scene, 36, scene.gapStartX) + 0.0049);
        sum += t.fit.profile.times->reappearance.seconds.value -
               (TrueTime(scene, 36, scene.gapEndX) + 0.0049);
        count += 2;
    }
    EXPECT_LT(std::fabs(sum / count), 0.002);
}

} // namespace
} // namespace lumentrace::trailevent
