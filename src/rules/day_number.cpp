#include "rules/day_number.h"

#include <utility>

#include "rules/numeric.h"

namespace lumentrace {

namespace {

// Day number of 0 h on a calendar date (Y, M, D), with the Gregorian correction above
// the program's own threshold; days, 1 s = 1/86400.
double DayNumberOfDate(double y, double m, double d)
{
    double jd0 =
        367 * y - IntDiv(7 * (y + 5001 + IntDiv(m - 9, 7)), 4) + IntDiv(275 * m, 9) + d + 1729776.5;
    if (jd0 >= 2299170.5) {
        const double a = m < 3 ? IntDiv(y - 1, 100) : IntDiv(y, 100);
        jd0 = jd0 - a + IntDiv(a, 4) + 2;
    }
    return jd0;
}

// The pattern "00" of an hour or minute; the usual 0..99 without the general formatter,
// since the report formats one time per exported pixel.
void AppendTwoDigits(std::string& out, int16_t value)
{
    if (value >= 0 && value <= 99) {
        out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
    } else {
        out += FormatDouble(value, "00");
    }
}

}  // namespace

double CALJUL(int16_t hours, int16_t minutes, float seconds)
{
    // Time of day in hours; parts outside their usual ranges simply add.
    const double ut = hours + minutes / 60.0 + static_cast<double>(seconds) / 3600.0;
    // No date travels with a day number: every time lies on the date Y = M = D = 0.
    return DayNumberOfDate(0, 0, 0) + ut / 24.0;
}

TimeOfDay JULCAL(double dayNumber)
{
    const double j = dayNumber + 0.5;
    const double z = Trunc(j);
    const double f = j - z;
    double a = z;
    if (z >= 2299161) {
        const double alpha = Trunc((z - 1867216.25) / 36524.25);
        a = z + 1 + alpha - IntDiv(alpha, 4);
    }
    const double b = a + 1524;
    const double c = Trunc((b - 122.1) / 365.25);
    const double g = b - Trunc(365.25 * c);
    const double e = Trunc(g / 30.6001);
    const double day = g - Floor(30.6001 * e) + f;  // day of the month with its fraction

    // The 1e-7 h (0.36 ms) keeps a whole minute from reading as 59.999... of the one before.
    const double h = 24 * (day - Floor(day)) + 0.0000001;
    TimeOfDay out;
    out.hours = ToInt16(Floor(h));
    const double m = 60 * (h - Floor(h));
    out.minutes = ToInt16(Floor(m));
    out.seconds = static_cast<float>(60 * (m - Floor(m)));

    std::string hoursMinutes;
    hoursMinutes.reserve(16);
    AppendTwoDigits(hoursMinutes, out.hours);
    hoursMinutes += ':';
    AppendTwoDigits(hoursMinutes, out.minutes);
    hoursMinutes += ':';
    out.text = hoursMinutes;
    out.text += FormatSingle(out.seconds, "00.00");
    out.textFine = std::move(hoursMinutes);
    out.textFine += FormatSingle(out.seconds, "00.000");
    return out;
}

}  // namespace lumentrace
