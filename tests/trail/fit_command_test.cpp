// lumentrace-trail --fit and --compare: the fit's table after the trail's summary, its
// report and figure beside the profile, the comparison's verdict, and the refusals.

#include <gtest/gtest.h>

#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::FitsWriteOptions;
using synthetic::MakeTrailImage;
using synthetic::TrailScene;

// The two-star scene as in.fits, with header times.
void TwoStars(const fs::path& dir, bool cloud, double shift = 40)
{
    const TrailScene s = synthetic::TwoStarScene(cloud, shift);
    FitsWriteOptions f;
    f.cards = {{"DATE-OBS", "'2026-03-04T03:00:00.0'"}, {"EXPTIME", "36.0"}};
    WriteImage(dir, "in.fits", MakeTrailImage(s), f);
}

TEST(FitCommand, PrintsAndWritesTheFitAndTheComparisonsVerdict)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path root = TempFolder();
    struct Case {
        const char* name;
        bool cloud;
        const char* verdict;
        const char* confirmation;
    };
    for (const Case& c : {Case{"clear", false, "the comparison star keeps its level: flux ratio ",
                               "Event confirmed: no comparison star dims with it.\n"},
                          Case{"cloud", true,
                               "the comparison star dims at the same time (",
                               "Event not confirmed: the comparison star dims with it.\n"}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        TwoStars(dir, c.cloud);
        const CommandRun run =
            RunCommand(dir, {"in.fits", "--near", "500,60", "--fit", "--compare", "700,130"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(FolderNames(dir),
                  (std::vector<std::string>{"in-fit.json", "in-fit.png", "in-fit.txt", "in.csv",
                                            "in.fits", "in.txt"}));
        // The trail's summary, then the fit's table as the report holds it, then the files.
        const std::string report = Slurp(dir / "in-fit.txt");
        EXPECT_EQ(report.rfind("Profile in.csv: ", 0), 0u) << report;
        const size_t at = run.out.find("\n" + report + "\n");
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_GT(at, 0u);
        EXPECT_NE(run.out.find("Wrote:      in.csv, in.txt, in-fit.txt, in-fit.png, in-fit.json\n", at),
                  std::string::npos)
            << run.out;
        EXPECT_NE(report.find("Significant event found"), std::string::npos);
        EXPECT_NE(report.find(c.verdict), std::string::npos) << report;
        EXPECT_NE(report.find(c.confirmation), std::string::npos) << report;
        EXPECT_EQ(Slurp(dir / "in-fit.png").substr(1, 3), "PNG");
        // The verdict reaches programs too: a cloud leaves the event unconfirmed.
        const std::string json = Slurp(dir / "in-fit.json");
        EXPECT_NE(json.find(c.cloud ? "\"confirmed\": false" : "\"confirmed\": true"),
                  std::string::npos)
            << json;
    }
}

TEST(FitCommand, ComparisonRefusalsNameThePointAndWriteNothing)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path root = TempFolder();
    struct Case {
        const char* name;
        double shift;
        const char* point;
        const char* words;
    };
    for (const Case& c : {Case{"off_trail", 40, "700,185", "no comparison trail at 700.0,185.0"},
                          Case{"same_trail", 40, "700,61", "lies on the target's own trail"},
                          // Its trail leaves the image at column 1200, where the event falls.
                          Case{"too_short", 600, "1000,130", "is shorter than the event window"}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        TwoStars(dir, false, c.shift);
        const CommandRun run =
            RunCommand(dir, {"in.fits", "--near", "500,60", "--fit", "--compare", c.point});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("lumentrace-trail: in.fits: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"in.fits"});
    }
}

}  // namespace
}  // namespace lumentrace::trail::test
