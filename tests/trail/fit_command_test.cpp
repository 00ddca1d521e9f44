// lumentrace-trail --fit and --compare: the fit's table after the trail's summary, its
// report and figure beside the profile, the comparison's verdict, and the refusals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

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

TEST(FitCommand, TheCamerasSettingsReachTheFilesAndNoComparisonIsNotChecked)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    // The settings file in the test's folder, as the picker keeps it.
    fs::create_directories(dir / "config" / "lumentrace");
    {
        std::ofstream conf(dir / "config" / "lumentrace" / "cameras.conf");
        conf << "[Test Cam]\nstart_delay = 0.3\nend_delay = 0.1\ntime_source = pc\n";
    }
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // Time runs right to left, as the WCS says: no --reverse.
    synthetic::SyntheticImage image = MakeTrailImage(TrailScene{});
    synthetic::MirrorAlong(image);
    FitsWriteOptions f;
    synthetic::SkyHeader sky;
    sky.mirrored = true;
    f.cards = synthetic::SkyCards(image, sky);
    f.cards.insert(f.cards.end(), {{"DATE-OBS", "'2026-03-04T03:00:00.0'"},
                                   {"EXPTIME", "36.0"},
                                   {"INSTRUME", "'Test Cam'"}});
    WriteImage(dir, "in.fits", image, f);
    const CommandRun run = RunCommand(dir, {"in.fits", "--near", "700,80"});
    const std::string info = Slurp(dir / "in.txt");
    const CommandRun given = RunCommand(dir, {"in.fits", "--near", "700,80", "--start-delay", "0"});
    const std::string givenInfo = Slurp(dir / "in.txt");
    // (Run with a changed config folder, the figure's fontconfig leaks: the fit runs after.)
    if (before)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("time runs toward lower columns (by the WCS)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Clock:      the PC's clock, as the capture program stamps it (the "
                           "camera's settings); delays +0.300 s at the opening, +0.100 s at the "
                           "closing (the settings for Test Cam)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(info, "2026-03-04\r\n03:00:00.30\r\n03:00:36.10\r\n0.01\r\n");
    // An option given wins over the camera's line; the rest still comes from it.
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(givenInfo, "2026-03-04\r\n03:00:00.00\r\n03:00:36.10\r\n0.01\r\n");

    const CommandRun fit = RunCommand(dir, {"in.fits", "--near", "700,80", "--fit"});
    ASSERT_EQ(fit.exitCode, 0) << fit.err;
    EXPECT_NE(fit.out.find("Event not checked: no comparison star.\n"), std::string::npos);
    const std::string json = Slurp(dir / "in-fit.json");
    EXPECT_NE(json.find("\"confirmed\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"direction\": \"wcs\""), std::string::npos) << json;
}

}  // namespace
}  // namespace lumentrace::trail::test
