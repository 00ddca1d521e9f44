#include "core/form1.h"
#include "timing/day_number.h"

namespace lumentrace {

void Form1::CALJUL()
{
    WorkJD = DayNumberOf(Hours, Minutes, Seconds);
}

void Form1::JULCAL()
{
    TimeOfDay time = TimeOfDayOf(WorkJD);
    Hours = time.hours;
    Minutes = time.minutes;
    Seconds = time.seconds;
    TimeText = std::move(time.text);
    TimeTextFine = std::move(time.textFine);
}

}  // namespace lumentrace
