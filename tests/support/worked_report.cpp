#include "support/worked_report.h"

#include "rules/cp1252.h"
#include "rules/day_number.h"
#include "support/fixture.h"

namespace lumentrace::test {

ReportContents WorkedReport()
{
    const std::string pm(1, kPlusMinus);
    ReportContents c;
    c.eventDate = "2018-11-05";
    c.startTime = "03:00:00.00";
    c.endTime = "03:00:10.00";
    c.timingUncertainty = pm + "0.01";
    c.marks = {100, 300, 350, 1100};
    // Day numbers as the time conversion forms them: midnight + UT / 24, UT in hours, and
    // the inner marks interpolated at (mark - 100) / 1000 of the span.
    c.startJD = kBaseMidnight + 3.0 / 24;
    c.endJD = kBaseMidnight + (3.0 + 10.0 / 3600) / 24;
    const double span = c.endJD - c.startJD;
    c.disappearanceJD = c.startJD + span * (200.0 / 1000.0);
    c.reappearanceJD = c.startJD + span * (250.0 / 1000.0);
    c.duration = static_cast<float>((c.reappearanceJD - c.disappearanceJD) * 86400);
    c.disappearanceTime = "03:00:02.00";
    c.reappearanceTime = "03:00:02.50";
    c.disappearanceUncertainty = pm + "0.03";
    c.reappearanceUncertainty = pm + "0.03";
    c.work.assign(1200, 20.7f);
    c.work[91] = 19.5f;
    return c;
}

void SetAnalysis(Form1& form, const ReportContents& c)
{
    for (size_t i = 0; i < c.work.size(); ++i) form.Samples[i].Work = c.work[i];
    form.LastIndex = static_cast<int16_t>(c.work.size() - 1);
    form.Label17.SetCaption("  run");
    form.EventDateText = c.eventDate;
    form.StartTimeText = c.startTime;
    form.EndTimeText = c.endTime;
    form.TimingUncText = c.timingUncertainty;
    SetMarks(form, c.marks.start, c.marks.disappearance, c.marks.reappearance, c.marks.end);
    form.StartJD = c.startJD;
    form.DisJD = c.disappearanceJD;
    form.ReJD = c.reappearanceJD;
    form.EndJD = c.endJD;
    form.Duration = c.duration;
    form.Label10.SetCaption(c.disappearanceTime);
    form.Label11.SetCaption(c.reappearanceTime);
    form.Label13.SetCaption(c.disappearanceUncertainty);
    form.Label14.SetCaption(c.reappearanceUncertainty);
    form.FilterOn = c.filterOn ? 1 : 0;
    form.MarkCount = 4;
    DeclareTimesComputed(form);
}

}  // namespace lumentrace::test
