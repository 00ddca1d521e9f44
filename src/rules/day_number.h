#pragma once
// Times of day as day numbers and back: days in the Julian-day convention on the one base
// date every time of the program lies on (1 s = 1/86400 day), and the two time texts.

#include <cstdint>
#include <string>

namespace lumentrace {

// Midnight at the start of the base date, days.
inline constexpr double kBaseMidnight = 1721026.5;

// The day number of a time of day; parts outside their usual ranges simply add (90 min is
// 1 h 30 min, -1 h is 23 h the day before). Hours and minutes whole, seconds single.
double CALJUL(int16_t hours, int16_t minutes, float seconds);

// A day number read back as a time of day. Every reading carries 1e-7 h (0.36 ms), so that
// a whole minute never reads as 59.999 s of the one before; the minutes are not carried
// when the seconds round to 60.
struct TimeOfDay {
    int16_t hours = 0;
    int16_t minutes = 0;
    float seconds = 0;     // with fraction, single precision as the texts format it
    std::string text;      // "hh:mm:ss.ss" (Windows-1252)
    std::string textFine;  // "hh:mm:ss.sss"
};
TimeOfDay JULCAL(double dayNumber);

}  // namespace lumentrace
