#include <array>
#include <cmath>
#include <limits>

#include "core/form1.h"
#include "core/numeric.h"
#include "timing/timing.h"

namespace lumentrace {

namespace {

// Stores a double into a single as the rules do, refusing what a single cannot hold.
bool ToSingle(double value, float& out)
{
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(value);
    return true;
}

// Reads "h:m:s" into the exchange fields. False for a text without a non-empty part
// before, between and after its first two colons, and for parts no field can hold.
bool ParseTime(Form1& form, const std::string& text)
{
    const size_t first = text.find(':');
    const long c1 = first == std::string::npos ? 0 : static_cast<long>(first) + 1;
    const size_t second = text.find(':', static_cast<size_t>(c1));
    const long c2 = second == std::string::npos ? 0 : static_cast<long>(second) + 1;
    const long length = static_cast<long>(text.size());
    if (c1 < 2 || c2 - c1 < 2 || length - c2 < 1) return false;

    const double hours = RoundEven(NumberValue(Left(text, c1 - 1)));
    const double minutes = RoundEven(NumberValue(Mid(text, c1 + 1, c2 - c1 - 1)));
    float seconds = 0;
    if (!FitsInt16(hours) || !FitsInt16(minutes)) return false;
    if (!ToSingle(NumberValue(Mid(text, c2 + 1, length)), seconds)) return false;
    form.Hours = static_cast<int16_t>(hours);
    form.Minutes = static_cast<int16_t>(minutes);
    form.Seconds = seconds;
    return true;
}

// Position (samples) and time of day (seconds) of one reference line, from its columns.
bool ReadReferenceLine(const std::string& line, float& position, float& seconds)
{
    const double p = NumberValue(Mid(line, 2, 6));
    const double t = 3600 * NumberValue(Mid(line, 28, 2)) + 60 * NumberValue(Mid(line, 31, 2)) +
                     NumberValue(Mid(line, 34, 5));
    return ToSingle(p, position) && ToSingle(t, seconds);
}

// Empties the event readouts, so that no result of an earlier run stands beside new texts.
void ClearEventReadouts(Form1& form)
{
    for (Label* label : {&form.Label10, &form.Label11, &form.Label13, &form.Label14, &form.Label15})
        label->SetCaption("");
}

void StopAtIllegalTime(Form1& form)
{
    form.EventTimes = TimesStatus::IllegalText;
    ClearEventReadouts(form);
    form.Services().ShowMessage("Illegal Time Entry!");
}

void ShowNoTime(Form1& form)
{
    form.Label10.SetCaption(std::string(kNoTimeText));
    form.Label11.SetCaption(std::string(kNoTimeText));
    form.Label15.SetCaption(std::string(kNoDurationText));
    form.Label13.SetCaption(std::string(kNoEstimateText));
    form.Label14.SetCaption(std::string(kNoEstimateText));
}

} // namespace

void ComputeTimesWith(Form1& form, ScatterForm scatterForm)
{
    form.Label19.SetCaption(NumberText(form.MarkCount));
    // Until this run has gone through every step, no earlier result stands for the marks.
    form.EventTimes = TimesStatus::NotComputed;
    if (form.MarkCount != 4 || form.NoProfile()) return;
    if (form.Text1.Text() == form.Text2.Text()) {
        form.EventTimes = TimesStatus::SameTexts;
        ClearEventReadouts(form);
        form.Label10.SetCaption(std::string(kEnterTimesText));
        form.Label11.SetCaption(std::string(kEnterTimesText));
        return;
    }
    const TimesBasis basis = form.CurrentTimesBasis();

    form.EventDateText = form.EventDate.Text();
    form.StartTimeText = form.Text1.Text();
    form.EndTimeText = form.Text2.Text();
    form.TimingUncText = form.Text3.Text();

    if (!ParseTime(form, form.Text1.Text())) {
        StopAtIllegalTime(form);
        return;
    }
    form.CALJUL();
    form.StartJD = form.WorkJD;
    if (!ParseTime(form, form.Text2.Text())) {
        StopAtIllegalTime(form);
        return;
    }
    form.CALJUL();
    form.EndJD = form.WorkJD;

    if (form.EndJD < form.StartJD) form.EndJD = form.EndJD + 1; // crossed midnight

    const double span = form.EndJD - form.StartJD;                   // days
    const float trail = static_cast<float>(form.EndX - form.StartX); // samples
    const double fD = static_cast<float>(form.DisX - form.StartX) / static_cast<double>(trail);
    const double fR = static_cast<float>(form.ReX - form.StartX) / static_cast<double>(trail);

    double disJD = 0;
    double reJD = 0;
    bool computable = std::isfinite(fD) && std::isfinite(fR);
    if (form.InfoLoaded == 0) {
        disJD = form.StartJD + span * fD;
        reJD = form.StartJD + span * fR;
    } else {
        std::array<float, 5> p{}; // samples, entries 1..4
        std::array<float, 5> t{}; // seconds of the day, entries 1..4
        for (size_t i = 1; i <= 4; ++i)
            computable = ReadReferenceLine(form.RefLine[i], p[i], t[i]) && computable;
        // Mean seconds per sample from line 1 to line 4; its sign cancels in the ratios.
        const auto slope = [&](size_t a, size_t b) { // seconds per sample, line a to b
            return static_cast<float>((static_cast<double>(t[a]) - t[b]) /
                                      (static_cast<double>(p[b]) - p[a]));
        };
        const float k = slope(1, 4);
        const float q2 = slope(1, 2);
        const float q3 = slope(1, 3);
        const double r2 = q2 / static_cast<double>(k);
        const double r3 = q3 / static_cast<double>(k);
        computable =
            computable && std::isfinite(k) && k != 0 && std::isfinite(r2) && std::isfinite(r3);
        disJD = form.StartJD + r2 * (span * fD);
        reJD = form.StartJD + r3 * (span * fR);
        // Each event 0.005 s inward (1/17280000 day).
        disJD = disJD + 1.0 / 17280000;
        reJD = reJD - 1.0 / 17280000;
    }
    float duration = 0; // seconds
    computable = computable && std::isfinite(disJD) && std::isfinite(reJD) &&
                 ToSingle((reJD - disJD) * 86400, duration);
    if (!computable) {
        form.EventTimes = TimesStatus::NoResult;
        ShowNoTime(form);
        return;
    }
    form.DisJD = disJD;
    form.ReJD = reJD;

    form.WorkJD = form.DisJD;
    form.JULCAL();
    form.Label10.SetCaption(form.TimeText);
    form.WorkJD = form.ReJD;
    form.JULCAL();
    form.Label11.SetCaption(form.TimeText);

    form.Duration = duration;
    form.Label15.SetCaption("Duration:  " + FormatSingle(form.Duration, "0.00  seconds"));

    EstimateScatterWith(form, scatterForm);
    form.EventTimesBasis = basis;
    form.EventTimes = TimesStatus::Computed;
}

void Form1::ComputeTimes()
{
    ComputeTimesWith(*this, ScatterForm::Fast);
}

void Form1::TimeBoxCommitted()
{
    if (NoProfile() || MarkCount != 4) return;
    ComputeTimes();
    // The scatter estimate may have moved the quiet window: redraw to show its bar.
    HScroll1_Change();
}

TimesBasis Form1::CurrentTimesBasis() const
{
    return {{StartX, DisX, ReX, EndX},
            {EventDate.Text(), Text1.Text(), Text2.Text(), Text3.Text(), Text4.Text()}};
}

bool Form1::TimesAreCurrent() const
{
    return EventTimes == TimesStatus::Computed && MarkCount == 4 && !NoProfile() &&
           EventTimesBasis == CurrentTimesBasis();
}

} // namespace lumentrace
