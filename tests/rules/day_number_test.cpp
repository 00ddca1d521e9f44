#include <gtest/gtest.h>

#include "rules/day_number.h"

namespace lumentrace {
namespace {

constexpr double kSecond = 1.0 / 86400;  // days

TEST(DayNumberValues, TimesOfDayRoundTripToTheirTexts)
{
    struct Case {
        int16_t hours, minutes;
        float seconds;
        int16_t backHours, backMinutes;  // as read back from the day number
        const char* text;
        const char* textFine;
    };
    // The 0.36 ms offset shows: seconds reaching 60 at two decimals print as 60 without a
    // carry, and a time less than 0.36 ms before midnight reads as hour 24.
    const Case cases[] = {
        {0, 0, 0.0f, 0, 0, "00:00:00.00", "00:00:00.000"},
        {3, 14, 15.92f, 3, 14, "03:14:15.92", "03:14:15.920"},
        {12, 34, 0.0f, 12, 34, "12:34:00.00", "12:34:00.000"},  // never 12:33:60
        {12, 34, 59.996f, 12, 34, "12:34:60.00", "12:34:59.996"},
        {23, 59, 59.9997f, 24, 0, "24:00:00.00", "24:00:00.000"},
        {0, 90, 0.0f, 1, 30, "01:30:00.00", "01:30:00.000"},
        {25, 0, 0.0f, 1, 0, "01:00:00.00", "01:00:00.000"},
        {-1, 0, 0.0f, 23, 0, "23:00:00.00", "23:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double day = CALJUL(c.hours, c.minutes, c.seconds);
        for (const double d : {day, day + 1}) {  // a day later reads the same
            const TimeOfDay t = JULCAL(d);
            EXPECT_EQ(t.hours, c.backHours);
            EXPECT_EQ(t.minutes, c.backMinutes);
            EXPECT_EQ(t.text, c.text);
            EXPECT_EQ(t.textFine, c.textFine);
        }
    }
}

TEST(DayNumberValues, PartsAddUpOnTheBaseDate)
{
    EXPECT_EQ(CALJUL(0, 0, 0), kBaseMidnight);
    EXPECT_NEAR(CALJUL(3, 14, 15.92f), 1721026.634906, 1e-6);
    EXPECT_EQ(CALJUL(0, 90, 0), CALJUL(1, 30, 0));
    EXPECT_NEAR(CALJUL(25, 0, 0), CALJUL(1, 0, 0) + 1, 1e-9);
    EXPECT_EQ(CALJUL(-1, 0, 0), kBaseMidnight - 1.0 / 24);
    EXPECT_NEAR(CALJUL(0, 0, 7.25f), kBaseMidnight + 7.25 * kSecond, 1e-9);
    // Midnight reads back with the offset of 1e-7 h in its seconds.
    EXPECT_NEAR(JULCAL(kBaseMidnight).seconds, 0.00036f, 1e-6f);
}

}  // namespace
}  // namespace lumentrace
