#include <gtest/gtest.h>

#include "support/fixture.h"

namespace lumentrace {
namespace {

// Midnight on the program's base date, in days.
constexpr double kMidnight = 1721026.5;

struct DayNumberCase {
    int hours, minutes;
    float seconds;
    const char* timeText;
    const char* timeTextFine;
};

// Times of day that go through CALJUL and come back through JULCAL. The texts carry the
// 0.36 ms offset: seconds reaching 60 at two decimals print as 60 without a carry, and a
// time less than 0.36 ms before midnight reads as hour 24.
const DayNumberCase kRoundTrips[] = {
    {0, 0, 0.0f, "00:00:00.00", "00:00:00.000"},
    {3, 14, 15.92f, "03:14:15.92", "03:14:15.920"},
    {12, 34, 0.0f, "12:34:00.00", "12:34:00.000"}, // never 12:33:60
    {12, 34, 59.996f, "12:34:60.00", "12:34:59.996"},
    {23, 59, 59.9997f, "24:00:00.00", "24:00:00.000"},
    {0, 90, 0.0f, "01:30:00.00", "01:30:00.000"},
    {25, 0, 0.0f, "01:00:00.00", "01:00:00.000"},
    {-1, 0, 0.0f, "23:00:00.00", "23:00:00.000"},
};

TEST(DayNumbers, TimeOfDayRoundTripsToTheTexts)
{
    test::Fixture fx;
    Form1& f = fx.form;
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.timeText);
        f.Hours = static_cast<int16_t>(c.hours);
        f.Minutes = static_cast<int16_t>(c.minutes);
        f.Seconds = c.seconds;
        f.CALJUL();
        const double day = f.WorkJD;
        f.JULCAL();
        EXPECT_EQ(f.TimeText, c.timeText);
        EXPECT_EQ(f.TimeTextFine, c.timeTextFine);
        // A day number one day later shows the same time of day.
        f.WorkJD = day + 1;
        f.JULCAL();
        EXPECT_EQ(f.TimeText, c.timeText);
        EXPECT_EQ(f.TimeTextFine, c.timeTextFine);
    }
}

TEST(DayNumbers, CalendarPartsGiveTheDayNumber)
{
    test::Fixture fx;
    Form1& f = fx.form;
    const auto dayOf = [&](int h, int m, float s) {
        f.Hours = static_cast<int16_t>(h);
        f.Minutes = static_cast<int16_t>(m);
        f.Seconds = s;
        f.CALJUL();
        return f.WorkJD;
    };
    EXPECT_EQ(dayOf(0, 0, 0), kMidnight);
    // 3 h 14 min 15.92 s = 0.134906... day after midnight.
    EXPECT_NEAR(dayOf(3, 14, 15.92f), 1721026.634906, 1e-6);
    EXPECT_EQ(dayOf(0, 90, 0), dayOf(1, 30, 0));
    EXPECT_NEAR(dayOf(25, 0, 0), dayOf(1, 0, 0) + 1, 1e-9);
    EXPECT_EQ(dayOf(-1, 0, 0), kMidnight - 1.0 / 24);
    // CALJUL reads only its three inputs and writes only the day number.
    EXPECT_EQ(f.Hours, -1);
    EXPECT_TRUE(f.TimeText.empty());
}

TEST(DayNumbers, MidnightComesBackWithTheOffset)
{
    test::Fixture fx;
    Form1& f = fx.form;
    f.WorkJD = kMidnight;
    f.JULCAL();
    EXPECT_EQ(f.Hours, 0);
    EXPECT_EQ(f.Minutes, 0);
    EXPECT_NEAR(f.Seconds, 0.00036f, 1e-6f); // 1e-7 h = 0.36 ms
    EXPECT_EQ(f.WorkJD, kMidnight);

    // 59.996 s: the minute is not carried into the hour fields either.
    f.Hours = 12;
    f.Minutes = 34;
    f.Seconds = 59.996f;
    f.CALJUL();
    f.JULCAL();
    EXPECT_EQ(f.Hours, 12);
    EXPECT_EQ(f.Minutes, 34);
}

} // namespace
} // namespace lumentrace
