#include <algorithm>
#include <cmath>
#include <string>

#include "rules/cp1252.h"
#include "mainwindow/form1.h"
#include "rules/numeric.h"
#include "rules/report_file.h"
#include "rules/report_text.h"

namespace lumentrace {

namespace {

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

    ReportContents contents;
    contents.eventDate = EventDateText;
    contents.startTime = StartTimeText;
    contents.endTime = EndTimeText;
    contents.timingUncertainty = TimingUncText;
    contents.marks = {StartX, DisX, ReX, EndX};
    contents.startJD = StartJD;
    contents.disappearanceJD = DisJD;
    contents.reappearanceJD = ReJD;
    contents.endJD = EndJD;
    contents.disappearanceTime = EventTimesShown.disappearance;
    contents.reappearanceTime = EventTimesShown.reappearance;
    contents.disappearanceUncertainty = EventTimesShown.disappearanceUncertainty;
    contents.reappearanceUncertainty = EventTimesShown.reappearanceUncertainty;
    contents.duration = Duration;
    contents.filterOn = FilterOn == 1;
    const long lastRow = std::min<long>(LastIndex, kLastRow);
    for (long i = 0; i <= lastRow; ++i) contents.work.push_back(Work(i));
    const std::string text = ReportText(contents);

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
