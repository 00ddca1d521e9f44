// The header's keys for the time base and the noise, and the cameras' settings file: what
// real capture programs write, read as they mean it.

#include <gtest/gtest.h>

#include <cmath>

#include "trail/camera_settings.h"
#include "trail/numbers.h"
#include "trail/trail_fixture.h"
#include "trail/wcs.h"

namespace lumentrace::trail {
namespace {

TEST(HeaderGain, EgainFirstAndAGainSettingIsNoGain)
{
    struct Case {
        std::vector<HeaderCard> cards;
        double gain;
        const char* key;
        bool noted;
    };
    for (const Case& c : {Case{{{"GAIN", "139"}, {"EGAIN", "1.5"}}, 1.5, "EGAIN", false},
                          Case{{{"GAIN", "139"}}, 0, "", true},
                          Case{{{"GAIN", "0"}}, 0, "", true},
                          Case{{{"GAIN", "2.4"}}, 2.4, "GAIN", false}}) {
        const HeaderGain g = HeaderGainOf(c.cards);
        EXPECT_EQ(g.electronsPerAdu, c.gain) << c.cards.front().value;
        EXPECT_EQ(g.key, c.key);
        EXPECT_EQ(!g.note.empty(), c.noted);
    }
}

TEST(Declination, SexagesimalOrDegrees)
{
    struct Case {
        const char* text;
        bool ok;
        double degrees;
    };
    for (const Case& c : {Case{"+12 30 36.0", true, 12.51}, Case{"-00:30:00", true, -0.5},
                          Case{"12.58", true, 12.58}, Case{"-45d30m00s", true, -45.5},
                          Case{"91", false, 0}, Case{"12 61 00", false, 0},
                          Case{"north", false, 0}}) {
        double d = 0;
        EXPECT_EQ(ReadDeclination(c.text, d), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(d, c.degrees, 1e-9) << c.text;
        }
    }
}

TEST(TimeSource, FromTheHeaderWhereItSaysSo)
{
    std::string key;
    EXPECT_EQ(HeaderTimeSource({{"TIMESRC", "GPS"}}, key), TimeSource::Gps);
    EXPECT_EQ(key, "TIMESRC");
    EXPECT_EQ(HeaderTimeSource({{"GPS_ST", "locked"}}, key), TimeSource::Gps);
    EXPECT_FALSE(HeaderTimeSource({{"EXPTIME", "1"}}, key));
}

TEST(WcsDrift, AWcsThatIsNotTheImagesIsNotUsed)
{
    // The CD matrix has stars drift along y while the trail runs along x.
    TrailLine line;
    line.intercept = 80;
    const std::vector<HeaderCard> header = {
        {"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}, {"CRVAL1", "150"}, {"CRVAL2", "20"},
        {"CRPIX1", "600"},      {"CRPIX2", "80"},       {"CD1_1", "0"},    {"CD1_2", "-0.0001"},
        {"CD2_1", "0.0001"},    {"CD2_2", "0"}};
    const SkyDrift drift = SkyDriftOf(header, line, 1200, 160);
    EXPECT_EQ(drift.timeSign, 0);
    ASSERT_EQ(drift.warnings.size(), 1u);
    EXPECT_NE(drift.warnings[0].find("not this image's"), std::string::npos);
}

TEST(WcsDrift, BlankAndWrongValuesAreLeftOutQuietly)
{
    // wcspih's scanner echoes what it cannot parse to standard output, which the command's
    // summary goes to: a blank where a number belongs must never reach it.
    const std::string blank = "  ";
    EXPECT_FALSE(CardNumber(&blank));
    TrailLine line;
    line.vertical = true;
    line.intercept = 43;
    testing::internal::CaptureStdout();
    for (const auto& header : std::vector<std::vector<HeaderCard>>{
             {{"CDELT1", "-7.3"}, {"CTYPE1", "-1"}, {"CD2_1", "  "}},
             {{"CTYPE1", "RA---TAN"}, {"CTYPE2", "12"}, {"CD1_1", "x"}, {"CRPIX1", "'"}},
             {{"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}, {"PC1_1", "-00:30:00"}}})
        EXPECT_EQ(SkyDriftOf(header, line, 100, 1000).timeSign, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(CameraSettings, ReadWrittenAndReadBackWithItsProblemsNamed)
{
    std::vector<std::string> problems;
    const CameraSettings s = ParseCameraSettings("# mine\n"
                                                 "[ZWO ASI183MM Pro]\n"
                                                 "start_delay = 0.045\n"
                                                 "end_delay=0.03\n"
                                                 "time_source = pc\n"
                                                 "colour = blue\n"
                                                 "uncertainty = -1\n"
                                                 "[Other]\n"
                                                 "uncertainty = 0.002\n",
                                                 problems);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "line 6: unknown key colour");
    EXPECT_EQ(problems[1].rfind("line 7: uncertainty", 0), 0u);
    const CameraCalibration& zwo = s.cameras.at("ZWO ASI183MM Pro");
    EXPECT_EQ(zwo.startDelay, 0.045);
    EXPECT_EQ(zwo.endDelay, 0.03);
    EXPECT_EQ(zwo.source, TimeSource::Pc);
    EXPECT_FALSE(zwo.uncertainty);

    const auto path = test::TempFolder() / "config" / "lumentrace" / "cameras.conf";
    ASSERT_EQ(WriteCameraSettings(path, s), "");
    std::vector<std::string> again;
    const CameraSettings back = ReadCameraSettings(path, again);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(CameraSettingsText(back), CameraSettingsText(s));

    // Options given win; the rest comes from the camera's line.
    TrailOptions options;
    options.clock.endDelay = 0.2;
    ApplyCalibration(zwo, "ZWO ASI183MM Pro", false, options);
    EXPECT_EQ(options.clock.startDelay, 0.045);
    EXPECT_EQ(options.clock.endDelay, 0.2);
    EXPECT_EQ(options.clock.cameraSource, TimeSource::Pc);
    EXPECT_EQ(options.clock.delaysFrom, "the settings for ZWO ASI183MM Pro");
}

TEST(CameraSettings, KeepsTheObserverApartFromEveryCamera)
{
    // A camera whose INSTRUME is "observer" stays a camera; the observer's bad lines and its
    // per-observation keys are skipped, each named with its line, and the rest is kept.
    std::vector<std::string> problems;
    const CameraSettings s = ParseCameraSettings("[observer]\n"
                                                 "start_delay = 0.1\n"
                                                 "[[observer]]\n"
                                                 "Observer = Jane Doe\n"
                                                 "latitude = +48 08 10\n"
                                                 "longitude = 200\n"
                                                 "aperture_mm = 250\n"
                                                 "asteroid = (1234) Testia\n"
                                                 "time_source = gps\n"
                                                 "start_delay = 0.2\n"
                                                 "[[other]]\n"
                                                 "[ST-8]\n"
                                                 "end_delay = 0.03\n",
                                                 problems);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].rfind("line 6: longitude needs degrees east", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("line 8: asteroid belongs to one observation", 0), 0u);
    EXPECT_EQ(problems[2], "line 10: unknown key \"start_delay\"");
    EXPECT_EQ(problems[3].rfind("line 11: a camera's name needs [ and ]", 0), 0u);
    EXPECT_EQ(s.cameras.at("observer").startDelay, 0.1);
    EXPECT_EQ(s.cameras.at("ST-8").endDelay, 0.03);
    EXPECT_EQ(s.observer.observer, "Jane Doe");
    EXPECT_NEAR(*s.observer.latitude, 48 + 8 / 60.0 + 10 / 3600.0, 1e-12);
    EXPECT_FALSE(s.observer.longitude);
    EXPECT_EQ(s.observer.apertureMm, 250);
    EXPECT_EQ(s.observer.timeSource, forms::TimeSource::Gps);
    EXPECT_EQ(s.observer.asteroid, "");

    // Written and read back to the same details and cameras, to the last bit.
    const std::string text = CameraSettingsText(s);
    std::vector<std::string> again;
    const CameraSettings back = ParseCameraSettings(text, again);
    EXPECT_TRUE(again.empty()) << again.front();
    EXPECT_EQ(back.observer.latitude, s.observer.latitude);
    EXPECT_EQ(CameraSettingsText(back), text);
    EXPECT_NE(text.find("[[observer]]\nobserver = Jane Doe\n"), std::string::npos) << text;
}

} // namespace
} // namespace lumentrace::trail
