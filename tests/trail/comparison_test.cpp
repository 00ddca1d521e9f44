// A comparison star on synthetic images: a cloud dims both trails at the same moment and is
// flagged, an occultation dims only the target and is not; the refusals name the point.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "trail/comparison.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::MakeTrailImage;
using synthetic::TrailScene;
using synthetic::TwoStarScene;

// The target's profile row at an along coordinate.
double RowAt(const Extraction& ex, double along)
{
    const double dir = ex.reverse ? -1 : 1;
    return (along - (ex.samples.front().column + dir * (ex.bin - 1) / 2.0)) / (dir * ex.bin);
}

struct Extracted {
    Image image;
    TrailResult target;
    TrailOptions options;
};

Extracted Extract(const TrailScene& scene, const std::string& name, bool reverse)
{
    Extracted run;
    const fs::path path = WriteImage(TempFolder(), name, MakeTrailImage(scene));
    ReadResult read = ReadImage(path);
    EXPECT_TRUE(read.ok) << read.problem;
    run.image = std::move(read.image);
    run.options.find.near = std::pair(500.0, scene.centreY);
    run.options.extract.reverse = reverse;
    run.target = MakeTrailProfile(run.image, run.options);
    EXPECT_TRUE(run.target.ok) << run.target.problem;
    return run;
}

// D less and R plus the blur's margin, in the target's rows, from the scene's truth.
EventWindow WindowOf(const Extracted& run, const TrailScene& scene)
{
    const Extraction& ex = run.target.extraction;
    const double d = RowAt(ex, scene.gapStartX), r = RowAt(ex, scene.gapEndX);
    const double margin = scene.fwhm; // samples at a bin of 1
    return {std::min(d, r) - margin, std::max(d, r) + margin};
}

struct VerdictCase {
    const char* name;
    std::function<void(TrailScene&)> scene;
    bool reverse;
    bool dims;
};

class ComparisonVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ComparisonVerdict, ACloudDimsBothTrailsAnOccultationOnlyTheTarget)
{
    const VerdictCase& c = GetParam();
    TrailScene scene = TwoStarScene(false);
    c.scene(scene);
    const Extracted run = Extract(scene, std::string(c.name) + ".fits", c.reverse);
    const double compY = scene.centreY + scene.others.front().offsetY;
    const Comparison comparison =
        CompareTrail(run.image, run.target.extraction, run.options.extract, {700.0, compY},
                     WindowOf(run, scene));
    ASSERT_TRUE(comparison.ok) << comparison.message;
    EXPECT_EQ(comparison.dims, c.dims) << comparison.verdict;

    // Aligned by time, not by column: the comparison is where the target was 40 columns
    // earlier, whichever way time runs and whether or not its trail leaves the image.
    const double shift = scene.others.front().shiftX;
    const double compRow = RowAt(comparison.extraction, 620.0 + shift);
    EXPECT_NEAR(comparison.rowOffset + comparison.rowScale * compRow,
                RowAt(run.target.extraction, 620.0), 0.5);

    if (c.dims) {
        EXPECT_GT(comparison.dropSigmas, 3.0);
        EXPECT_LT(comparison.ratio, 0.8);
        EXPECT_EQ(comparison.verdict.rfind("the comparison star dims at the same time (", 0), 0u)
            << comparison.verdict;
        EXPECT_NE(comparison.verdict.find("): cloud or tracking, not an occultation"),
                  std::string::npos);
    } else {
        EXPECT_NEAR(comparison.ratio, 1.0, 4 * comparison.ratioSigma);
        EXPECT_GT(comparison.ratioSigma, 0.0);
        EXPECT_LT(comparison.ratioSigma, 0.05);
        EXPECT_NE(comparison.verdict.find("flux ratio"), std::string::npos) << comparison.verdict;
    }
}

void Clear(TrailScene&) {}
// A cloud that passes exactly while the target is hidden: a fake occultation.
void Cloud(TrailScene& s)
{
    const TrailScene clouded = TwoStarScene(true, s.others.front().shiftX);
    s.cloudStartX = clouded.cloudStartX;
    s.cloudEndX = clouded.cloudEndX;
    s.cloudFraction = clouded.cloudFraction;
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ComparisonVerdict,
    ::testing::Values(VerdictCase{"clear", Clear, false, false},
                      VerdictCase{"clear_reverse", Clear, true, false},
                      VerdictCase{"cloud", Cloud, false, true},
                      VerdictCase{"cloud_reverse", Cloud, true, true},
                      // Its trail starts off the image: aligned by its end and the target's length.
                      VerdictCase{"cloud_cut_comparison",
                                  [](TrailScene& s) {
                                      Cloud(s);
                                      s.others.front().shiftX = -250;
                                  },
                                  false, true}),
    [](const ::testing::TestParamInfo<VerdictCase>& p) { return std::string(p.param.name); });

TEST(ComparisonRefusal, OffTrailSameTrailAndTooShortAreRefusedNamingThePoint)
{
    struct Case {
        const char* name;
        double shiftX; // where the comparison's trail starts, less the target's start
        std::pair<double, double> point;
        ComparisonProblem problem;
        const char* words;
    };
    const Case cases[] = {
        {"off_trail",
         40,
         {700, 185},
         ComparisonProblem::OffTrail,
         "no comparison trail at 700.0,185.0"},
        {"same_trail", 40, {700, 61}, ComparisonProblem::SameTrail, "the target's own trail"},
        // Its trail leaves the image at column 1200, where the event would fall on it.
        {"too_short",
         600,
         {1000, 130},
         ComparisonProblem::TooShort,
         "shorter than the event window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrailScene scene = TwoStarScene(false);
        scene.others.front().shiftX = c.shiftX;
        const Extracted run = Extract(scene, std::string(c.name) + ".fits", false);
        const Comparison comparison = CompareTrail(
            run.image, run.target.extraction, run.options.extract, c.point, WindowOf(run, scene));
        EXPECT_FALSE(comparison.ok);
        EXPECT_EQ(comparison.problem, c.problem);
        EXPECT_NE(comparison.message.find(c.words), std::string::npos) << comparison.message;
        EXPECT_EQ(comparison.message.rfind(run.image.name, 0), 0u) << comparison.message;
    }
}

TEST(Verdict, ADropBetweenTwoAndFourSigmaIsCalledMarginal)
{
    struct Case {
        double drop;
        const char* start;
        bool marginal;
    };
    for (const Case& c : {Case{0.5, "the comparison star keeps its level", false},
                          Case{2.5, "the comparison star keeps its level", true},
                          Case{3.0, "the comparison star keeps its level", true},
                          Case{3.5, "the comparison star dims at the same time (3.5", true},
                          Case{8.1, "the comparison star dims at the same time (8.1", false}}) {
        const std::string v = trail::ComparisonVerdict(c.drop, 0.9, 0.03);
        EXPECT_EQ(v.rfind(c.start, 0), 0u) << v;
        EXPECT_EQ(v.find("marginal") != std::string::npos, c.marginal) << v;
    }
}

} // namespace
} // namespace lumentrace::trail::test
