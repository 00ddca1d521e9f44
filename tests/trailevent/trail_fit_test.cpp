// The fit on a trail extraction: the numbers lumentrace-fit gives for the saved profile, the
// cross-trail width as the blur's start, and a comparison star that confirms the event or
// puts it down to a cloud.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "fitcommand/fit_json.h"
#include "fitcommand/fit_text.h"
#include "trail/trail_fixture.h"
#include "trailfigure/trail_fit_picture.h"
#include "trailevent/trail_fit.h"

namespace lumentrace::trailevent {
namespace {

namespace fs = std::filesystem;
using synthetic::MakeTrailImage;
using synthetic::TrailScene;

// Few simulations: the tests check the plumbing, the fit's own tests its statistics.
TrailFitOptions FewSimulations()
{
    TrailFitOptions o;
    o.fit.falseAlarmSimulations = 300;
    o.fit.intervalSimulations = 60;
    o.fit.seed = 7;
    return o;
}

struct Scene {
    fs::path folder;
    trail::Image image;
    trail::TrailOptions options;
    trail::TrailResult run;
};

Scene Extract(const TrailScene& scene)
{
    Scene s;
    s.folder = trail::test::TempFolder();
    synthetic::FitsWriteOptions file;
    file.cards = {{"DATE-OBS", "'2026-03-04T03:00:00.0'"}, {"EXPTIME", "36.0"}};
    trail::ReadResult read = trail::ReadImage(
        trail::test::WriteImage(s.folder, "run.fits", MakeTrailImage(scene), file));
    EXPECT_TRUE(read.ok) << read.problem;
    s.image = std::move(read.image);
    s.options.find.near = std::pair(500.0, scene.centreY);
    s.run = trail::MakeTrailProfile(s.image, s.options);
    EXPECT_TRUE(s.run.ok) << s.run.problem;
    return s;
}

TEST(TrailFit, GivesWhatLumentraceFitGivesForTheSavedProfileAndDrawsItsFigure)
{
    const Scene s = Extract(synthetic::TwoStarScene(false));
    ASSERT_TRUE(s.run.ok);
    const fs::path base = s.folder / "run";
    const std::string csv = (s.folder / "run.csv").string();
    const TrailFit fit = FitTrail(s.image, s.run, s.options, csv, FewSimulations());
    ASSERT_TRUE(fit.ok()) << fit.Problem();
    EXPECT_FALSE(fit.comparison);
    EXPECT_FALSE(fit.confirmed.has_value()); // not checked: no comparison star
    EXPECT_NE(JsonLine(fit).find("\"confirmed\": null"), std::string::npos);
    EXPECT_NE(ReportText(fit).find("Event not checked: no comparison star.\n"), std::string::npos);

    // The measured cross-trail width is the blur's start, reported beside the fitted one.
    const double fwhm = s.run.extraction.line.fwhm;
    ASSERT_TRUE(fit.profile.fit.knownBlurFwhm);
    EXPECT_NEAR(*fit.profile.fit.knownBlurFwhm, fwhm, 1e-9);

    // The edges where the scene put them, in rows (sample k's centre is its column).
    const int first = s.run.extraction.samples.front().column;
    EXPECT_NEAR(fit.profile.fit.edges[eventfit::kDisappearance].value, 600.3 - first, 0.3);
    EXPECT_NEAR(fit.profile.fit.edges[eventfit::kReappearance].value, 640.7 - first, 0.3);
    EXPECT_TRUE(fit.profile.times); // from the header's DATE-OBS and EXPTIME

    ASSERT_TRUE(trail::WriteTrailFiles(base, s.run).ok);
    eventfit::FitOptions same = FewSimulations().fit;
    same.knownBlurSigma = BlurSigmaOf(s.run.extraction);
    const fitcommand::ProfileFit saved = fitcommand::FitProfileFile(csv, same);
    ASSERT_TRUE(saved.ok) << saved.problem;
    // The same fit; its times run on the header's exact stamps where the saved file has
    // them to 0.01 s (here the same) and the main window's rule in single precision.
    const auto before = [](const std::string& text, const char* mark) {
        return text.substr(0, text.find(mark));
    };
    // The sensitivity's seconds and the times run on the clock; everything before them is
    // the same to the digit.
    EXPECT_EQ(before(fitcommand::FitJsonLine(fit.profile), "\"sensitivity\""),
              before(fitcommand::FitJsonLine(saved), "\"sensitivity\""));
    EXPECT_NEAR(fit.profile.secondsPerSample, saved.secondsPerSample, 1e-5 * saved.secondsPerSample);
    EXPECT_EQ(before(fitcommand::FitTable(fit.profile, fit.threshold), "Times:"),
              before(fitcommand::FitTable(saved, fit.threshold), "Times:"));
    ASSERT_TRUE(saved.times);
    EXPECT_NEAR(fit.profile.times->disappearance.seconds.value,
                saved.times->disappearance.seconds.value, 1e-4);
    EXPECT_NEAR(fit.profile.times->reappearance.seconds.value,
                saved.times->reappearance.seconds.value, 1e-4);
    EXPECT_EQ(ReportText(fit).rfind(fitcommand::FitTable(fit.profile, fit.threshold), 0), 0u);

    const FitFiles files = FitFilesOf(base);
    EXPECT_EQ(files.report, s.folder / "run-fit.txt");
    EXPECT_EQ(files.picture, s.folder / "run-fit.png");
    ASSERT_EQ(trailfigure::WriteTrailFitPicture(files.picture, fit), "");
    const QImage figure(QString::fromStdString(files.picture.string()));
    EXPECT_EQ(figure.width(), 1400);
}

struct ComparisonCase {
    const char* name;
    bool cloud;    // a cloud passes exactly while the target is hidden
    double pointY; // where the comparison is asked for
    bool ok;
    std::optional<bool> confirmed; // unset: not checked
    const char* report; // words the report holds
    const char* json;   // and the JSON line
};

class TrailFitComparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(TrailFitComparison, ConfirmsTheEventOrPutsItDownToACloud)
{
    const ComparisonCase& c = GetParam();
    const Scene s = Extract(synthetic::TwoStarScene(c.cloud));
    ASSERT_TRUE(s.run.ok);
    TrailFitOptions options = FewSimulations();
    options.compare = std::pair(700.0, c.pointY);
    const TrailFit fit =
        FitTrail(s.image, s.run, s.options, (s.folder / "run.csv").string(), options);
    ASSERT_TRUE(fit.profile.ok) << fit.profile.problem;
    EXPECT_TRUE(fit.profile.fit.found);
    ASSERT_TRUE(fit.comparison);
    EXPECT_EQ(fit.ok(), c.ok) << fit.Problem();
    EXPECT_EQ(fit.confirmed, c.confirmed);
    EXPECT_NE(ReportText(fit).find(c.report), std::string::npos) << ReportText(fit);
    EXPECT_NE(JsonLine(fit).find(c.json), std::string::npos) << JsonLine(fit);
    if (!c.ok) {
        EXPECT_EQ(fit.Problem(), fit.comparison->message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, TrailFitComparison,
    ::testing::Values(
        ComparisonCase{"clear", false, 130, true, true, "Event confirmed",
                       "\"confirmed\": true, \"comparison\": {\"ok\": true, \"dims\": false"},
        ComparisonCase{"cloud", true, 130, true, false, "cloud or tracking, not an occultation.\n",
                       "\"confirmed\": false, \"comparison\": {\"ok\": true, \"dims\": true"},
        ComparisonCase{"same_trail", false, 61, false, std::nullopt, "Comparison star refused",
                       "\"comparison\": {\"ok\": false, \"problem\": "}),
    [](const ::testing::TestParamInfo<ComparisonCase>& p) { return std::string(p.param.name); });

// Three cosmic rays on the event's trail, one inside the gap: the edges stay where the scene
// put them, within 4 of their sigmas, in every noise realization.
TEST(TrailFit, CosmicRaysOnTheTrailAndInTheGapLeaveTheEdgesTrue)
{
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        TrailScene scene;
        scene.flux = 4000;
        scene.seed = seed;
        for (const int x : {400, 620, 800})
            scene.hits.push_back({x, 79, synthetic::HitShape::ColumnTriple, 3000});
        const Scene s = Extract(scene);
        ASSERT_TRUE(s.run.ok);
        const TrailFit fit =
            FitTrail(s.image, s.run, s.options, (s.folder / "run.csv").string(), FewSimulations());
        ASSERT_TRUE(fit.ok()) << fit.Problem();
        ASSERT_TRUE(fit.profile.fit.found) << seed;
        const int first = s.run.extraction.samples.front().column;
        const eventfit::Estimate& d = fit.profile.fit.edges[eventfit::kDisappearance];
        const eventfit::Estimate& r = fit.profile.fit.edges[eventfit::kReappearance];
        EXPECT_NEAR(d.value, 600.3 - first, 4 * d.sigma) << seed;
        EXPECT_NEAR(r.value, 640.7 - first, 4 * r.sigma) << seed;
    }
}

TEST(TrailFit, WithoutASignificantEventThereIsNothingToCompareAndTheRunStands)
{
    TrailScene scene = synthetic::TwoStarScene(false);
    scene.gapStartX = scene.gapEndX = 0;
    const Scene s = Extract(scene);
    ASSERT_TRUE(s.run.ok);
    TrailFitOptions options = FewSimulations();
    options.compare = std::pair(700.0, 61.0); // the target's own trail: refused, were it measured
    const TrailFit fit =
        FitTrail(s.image, s.run, s.options, (s.folder / "run.csv").string(), options);
    ASSERT_TRUE(fit.profile.ok) << fit.profile.problem;
    ASSERT_FALSE(fit.profile.fit.found);
    ASSERT_TRUE(fit.comparison);
    EXPECT_EQ(fit.comparison->problem, trail::ComparisonProblem::NoEvent);
    EXPECT_TRUE(fit.ok()) << fit.Problem();
    EXPECT_FALSE(fit.confirmed);
    EXPECT_NE(ReportText(fit).find("Comparison: nothing to compare"), std::string::npos)
        << ReportText(fit);
}

} // namespace
} // namespace lumentrace::trailevent

int main(int argc, char** argv)
{
    // The figure's text needs a Gui application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
