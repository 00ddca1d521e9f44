// The observer's details: angles as observers write them, the observer file's keys and its
// refusals (naming the file and the line), the header's cards and their variants, and the
// file winning over the header.

#include <gtest/gtest.h>

#include <cmath>

#include "forms/observer_details.h"

namespace lumentrace::forms {
namespace {

TEST(ObserverDetails, AnglesReadInTheirUsualSpellings)
{
    struct Case {
        const char* text;
        double limit;
        std::optional<double> degrees;
    };
    const double munich = 48 + 8 / 60.0 + 10 / 3600.0;
    for (const Case& c : {Case{"+48 08 10", 90, munich}, Case{"48:08:10", 90, munich},
                          Case{"48 08 10 N", 90, munich}, Case{"S 48 08 10", 90, -munich},
                          Case{"-011 34 28", 180, -(11 + 34 / 60.0 + 28 / 3600.0)},
                          Case{"11 34 28.5 W", 180, -(11 + 34 / 60.0 + 28.5 / 3600.0)},
                          Case{"48.1361", 90, 48.1361}, Case{" -33.5 ", 90, -33.5},
                          // Refused: minutes of 60, decimals before the last part, out of
                          // range, two signs, words.
                          Case{"48 60 00", 90, std::nullopt}, Case{"48.5 08", 90, std::nullopt},
                          Case{"91", 90, std::nullopt}, Case{"-5 N", 90, std::nullopt},
                          Case{"48 -08", 90, std::nullopt}, Case{"north", 90, std::nullopt},
                          Case{"", 90, std::nullopt}}) {
        SCOPED_TRACE(c.text);
        const std::optional<double> got = ParseAngle(c.text, c.limit);
        ASSERT_EQ(got.has_value(), c.degrees.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.degrees, 1e-9);
        }
    }
}

TEST(ObserverDetails, TheObserverFileGivesEveryKey)
{
    const ObserverFile f = ParseObserverFile("# my station\r\n"
                                             "observer = Jane Doe\r\n"
                                             "latitude = +48 08 10\n"
                                             "longitude=-011 34 28\n"
                                             "altitude = 520\n"
                                             "\n"
                                             "datum = WGS84\n"
                                             "telescope = Newtonian\n"
                                             "aperture_mm = 203\n"
                                             "focal_length_mm = 1000\n"
                                             "camera = ST-8\n"
                                             "time_source = GPS\n"
                                             "asteroid = (1234) Testia\n"
                                             "star = TYC 1234-00567-1\n",
                                             "me.txt");
    ASSERT_TRUE(f.ok) << f.problem;
    const ObserverDetails& d = f.details;
    EXPECT_EQ(d.observer, "Jane Doe");
    EXPECT_NEAR(*d.latitude, 48.136111, 1e-6);
    EXPECT_NEAR(*d.longitude, -11.574444, 1e-6);
    EXPECT_EQ(*d.altitude, 520);
    EXPECT_EQ(d.datum, "WGS84");
    EXPECT_EQ(d.telescope, "Newtonian");
    EXPECT_EQ(*d.apertureMm, 203);
    EXPECT_EQ(*d.focalLengthMm, 1000);
    EXPECT_EQ(d.camera, "ST-8");
    EXPECT_EQ(d.timeSource, TimeSource::Gps);
    EXPECT_EQ(d.asteroid, "(1234) Testia");
    EXPECT_EQ(d.star, "TYC 1234-00567-1");

    // Written as the settings file keeps them, every key reads back to the same bits.
    const ObserverFile back = ParseObserverFile(ObserverKeysText(d), "kept");
    ASSERT_TRUE(back.ok) << back.problem;
    EXPECT_EQ(ObserverKeysText(back.details), ObserverKeysText(d));
    EXPECT_EQ(back.details.latitude, d.latitude);
    EXPECT_EQ(back.details.longitude, d.longitude);
    EXPECT_EQ(back.details.timeSource, TimeSource::Gps);
}

TEST(ObserverDetails, ABadLineIsNamedWithItsFileAndNumber)
{
    struct Case {
        const char* text;
        const char* problem;
    };
    for (const Case& c :
         {Case{"observer = A\n\ncolour = red\n", "me.txt:3: unknown key \"colour\""},
          Case{"latitude = 48 61 00\n", "me.txt:1: latitude needs degrees from -90 to 90"},
          Case{"# x\nlongitude = 200\n", "me.txt:2: longitude needs degrees east"},
          Case{"aperture_mm = -5\n", "me.txt:1: aperture_mm needs millimetres above 0"},
          Case{"altitude = high\n", "me.txt:1: altitude needs metres"},
          Case{"time_source = sundial\n", "me.txt:1: time_source needs gps, ntp"},
          Case{"observer Jane\n", "me.txt:1: needs key = value"},
          Case{"star = A\nstar = B\n", "me.txt:2: \"star\" is given twice"}}) {
        SCOPED_TRACE(c.text);
        const ObserverFile f = ParseObserverFile(c.text, "me.txt");
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.problem.rfind(c.problem, 0), 0u) << f.problem;
    }
    const ObserverFile missing = ReadObserverFile("no/such/observer.txt");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.problem.find("no/such/observer.txt"), std::string::npos);
}

TEST(ObserverDetails, TheHeaderGivesTheCameraAndTheFileWins)
{
    // A camera's header, with the site under other programs' names.
    const std::vector<Card> cards = {
        {"OBSERVER", "J. Doe"}, {"LAT-OBS", "+48 08 10"}, {"LONG-OBS", "+011 34 28"},
        {"ALT-OBS", "520"},     {"TELESCOP", "C8"},      {"APERTURE", "203.2"},
        {"FOCALLEN", "2032"},   {"INSTRUME", "ST-8"},    {"OBJECT", "(1234) Testia"},
        {"OBJCTRA", "05 35 17"}, {"OBJCTDEC", "-05 23 28"}, {"PROGRAM", "CCDSoft"}};
    const ObserverDetails h = DetailsFromHeader(cards);
    EXPECT_EQ(h.observer, "J. Doe");
    EXPECT_NEAR(*h.latitude, 48.136111, 1e-6);
    EXPECT_NEAR(*h.longitude, 11.574444, 1e-6);
    EXPECT_EQ(*h.altitude, 520);
    EXPECT_EQ(h.telescope, "C8");
    EXPECT_EQ(*h.apertureMm, 203.2);
    EXPECT_EQ(*h.focalLengthMm, 2032);
    EXPECT_EQ(h.camera, "ST-8");
    EXPECT_EQ(h.asteroid, "(1234) Testia");
    EXPECT_EQ(h.starRa, "05 35 17");
    EXPECT_EQ(h.program, "CCDSoft");
    // SITELAT comes before its variants; a value that does not read is left out.
    const ObserverDetails s = DetailsFromHeader(
        {{"LAT-OBS", "10"}, {"SITELAT", "-33 52 00"}, {"APTDIA", "wide"}, {"SWCREATE", "MaxIm"}});
    EXPECT_NEAR(*s.latitude, -(33 + 52 / 60.0), 1e-9);
    EXPECT_FALSE(s.apertureMm);
    EXPECT_EQ(s.program, "MaxIm");

    const ObserverFile file = ParseObserverFile("observer = Jane Doe\ntime_source = ntp\n", "me.txt");
    ASSERT_TRUE(file.ok);
    const ObserverDetails m = Merged(h, file.details);
    EXPECT_EQ(m.observer, "Jane Doe");
    EXPECT_EQ(m.timeSource, TimeSource::Ntp);
    EXPECT_EQ(m.camera, "ST-8");
    EXPECT_NEAR(*m.latitude, 48.136111, 1e-6);
}

}  // namespace
}  // namespace lumentrace::forms
