#include <algorithm>
#include <cmath>
#include <string>

#include "core/cp1252.h"
#include "core/form1.h"
#include "core/numeric.h"
#include "export/report_file.h"
#include "timing/day_number.h"

namespace lumentrace {

namespace {

constexpr const char* kLineEnd = "\r\n";

// One stretch of the data lines: rows first..last timed by a straight line through the
// mark at basePosition (sample coordinates) with day number baseDay.
struct Run {
    double first;
    double last;
    double baseDay;
    double basePosition;
    double dayPerPixel;  // days per sample; NaN when the stretch has no width
};

// Pixels per second between two marks, or kUndefined when the two day numbers coincide.
std::string DriftRateText(double fromX, double toX, double fromDay, double toDay)
{
    const double rate = report::Quotient(toX - fromX, toDay - fromDay) / 86400;
    if (!std::isfinite(rate)) return std::string(report::kUndefined);
    return FormatDouble(rate, "0.000") + " pixels";
}

// What SAVE DATA says instead of writing a report whose times are not those of the marks
// and texts now in place: why, and what to do about it.
std::string NoReportMessage(const Form1& form)
{
    if (form.MarkCount < 4)
        return "Four marks are needed for the report (placed so far: " +
               NumberText(form.MarkCount) + "). Click the zoomed plot to place the next one.";
    if (form.MarkCount > 4)
        return "Four marks are needed, and " + NumberText(form.MarkCount) +
               " clicks are counted; BACK removes the last click.";
    switch (form.EventTimes) {
    case TimesStatus::SameTexts:
        return "The event times are not computed for these marks. Type the exposure start and "
               "end times (hh:mm:ss.ss) and press Enter.";
    case TimesStatus::IllegalText:
        return "The event times are not computed for these marks: an exposure time is not a "
               "legal time. Type the exposure start and end times (hh:mm:ss.ss) and press "
               "Enter.";
    case TimesStatus::NoResult:
        return "No event times could be computed for these marks (the readouts show \"no "
               "time\"). Remove marks with BACK and place them again.";
    case TimesStatus::Computed:
        if (form.EventTimesBasis.marks == form.CurrentTimesBasis().marks)
            return "A box was changed after the event times were computed. Press Enter in it "
                   "to compute them again.";
        break;
    case TimesStatus::NotComputed:
        break;
    }
    return "The event times are not computed for these marks. Press Enter in the exposure "
           "start box to compute them.";
}

}  // namespace

void Form1::Export_Click()
{
    SaveReport();
}

bool Form1::SaveReport()
{
    // Like every handler, the button stays idle while no profile is loaded.
    if (NoProfile()) return false;
    // A report is made only from times computed for its own marks and the texts on screen.
    if (!TimesAreCurrent()) {
        Services().ShowMessage(NoReportMessage(*this));
        return false;
    }
    Form1Window.SetPointer(WindowPointer::Hourglass);

    // The hourglass stays up for at least a second of the monotonic clock; the wall clock
    // only decides that an export begun in the last two seconds before midnight skips it.
    const double clock = Services().SecondsSinceMidnight(); // seconds
    const float start = static_cast<float>(clock);
    const bool holdHourglass = !(start > 86398.0f);
    const double began = Services().MonotonicSeconds();

    std::string text;
    text.reserve(40 * (static_cast<size_t>(std::max<int>(LastIndex, 0)) + 1) + 1024);  // bytes
    auto line = [&text](const std::string& s) { text += s + kLineEnd; };
    const std::string pixel = ",Pixel ";

    line("#Lumentrace drift-scan data");
    line("#Event date UTC," + report::OneLine(EventDateText));
    const std::string uncertainty = report::OneLine(TimingUncText);
    line("#Camera exposure start," + report::OneLine(StartTimeText) + uncertainty + pixel +
         report::FormatDefinedSingle(StartX, "0.00"));
    line("#Drift rate per second," + DriftRateText(StartX, DisX, StartJD, DisJD));
    line("#Occultation disappearance," + Label10.Caption() + Label13.Caption() + pixel +
         report::FormatDefinedSingle(DisX, "0.00"));
    line("#Drift rate per second," + DriftRateText(DisX, ReX, DisJD, ReJD));
    line("#Occultation reappearance," + Label11.Caption() + Label14.Caption() + pixel +
         report::FormatDefinedSingle(ReX, "0.00"));
    line("#Drift rate per second," + DriftRateText(ReX, EndX, ReJD, EndJD));
    line("#Camera exposure end," + report::OneLine(EndTimeText) + uncertainty + pixel +
         report::FormatDefinedSingle(EndX, "0.00"));
    line("#Occultation duration," + report::FormatDefinedSingle(Duration, "0.00s"));
    line(FilterOn == 1 ? "#Gaussian filter,On" : "#Gaussian filter,Off");
    line("#");
    line("#Pixel,UTC,Intensity");

    const double startX = StartX, disX = DisX, reX = ReX, endX = EndX;
    const Run runs[] = {
        {Floor(startX - 9.5), Floor(disX), StartJD, startX,
         report::Quotient(DisJD - StartJD, disX - startX)},
        {Floor(disX + 1), Floor(reX), DisJD, disX, report::Quotient(ReJD - DisJD, reX - disX)},
        {Floor(reX + 1), Floor(endX + 10.5), ReJD, reX,
         report::Quotient(EndJD - ReJD, endX - reX)},
    };
    // Rows past the loaded profile hold no data, so no run reaches below 0 or above LastIndex.
    const long loadedLast = std::min<long>(LastIndex, kLastRow);
    for (const Run& run : runs) {
        const report::RowRange rows = report::ClampRows(run.first, run.last, loadedLast);
        for (long i = rows.first; i <= rows.last; ++i) {
            const double offset = static_cast<double>(i) - run.basePosition;
            // At the mark itself the time is the mark's, even when the stretch has no width.
            const double day = offset == 0 ? run.baseDay : run.baseDay + run.dayPerPixel * offset;
            std::string time(report::kUndefined);
            if (std::isfinite(day)) {
                time = JULCAL(day).textFine;
            }
            text += NumberText(static_cast<double>(i));
            text += ",[";
            text += time;
            text += "],";
            text += NumberText(Floor(static_cast<double>(Work(i)) + 0.5));
            text += kLineEnd;
        }
    }

    const report::WriteOutcome outcome = report::ReplaceFile(ExportPath, text);
    if (!outcome.ok) {
        Form1Window.SetPointer(WindowPointer::Default);
        Services().ShowMessage("The report could not be saved as " + PathText(ExportPath) + ": " +
                               outcome.reason + ". Any earlier report of that name is unchanged.");
        return false;
    }
    // The one place a report written in full is recorded.
    LastSavedReport = SavedReport{ExportPath, clock};

    if (holdHourglass) {
        const double remaining = 1.0 - (Services().MonotonicSeconds() - began);
        if (remaining > 0) Services().Wait(std::min(remaining, 1.0));
    }
    Form1Window.SetPointer(WindowPointer::Default);
    return true;
}

}  // namespace lumentrace
