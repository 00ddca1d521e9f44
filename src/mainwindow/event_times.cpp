#include "mainwindow/form1.h"
#include "rules/numeric.h"
#include "rules/event_time_rule.h"
#include "mainwindow/timing.h"

namespace lumentrace {

namespace {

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
    if (form.NoProfile()) return;

    ReferenceLines references;
    references.loaded = form.InfoLoaded != 0;
    for (size_t i = 0; i < references.lines.size(); ++i) references.lines[i] = form.RefLine[i + 1];
    const EventTimes times =
        ComputeEventTimes(form.MarkCount, {form.StartX, form.DisX, form.ReX, form.EndX},
                          {form.Text1.Text(), form.Text2.Text()}, references);
    if (times.outcome == EventTimesOutcome::NotFourMarks) return;
    if (times.outcome == EventTimesOutcome::SameTexts) {
        form.EventTimes = TimesStatus::SameTexts;
        ClearEventReadouts(form);
        form.Label10.SetCaption(std::string(kEnterTimesText));
        form.Label11.SetCaption(std::string(kEnterTimesText));
        return;
    }
    const TimesBasis basis = form.CurrentTimesBasis();

    // These copies stand even when the run stops below.
    form.EventDateText = form.EventDate.Text();
    form.StartTimeText = form.Text1.Text();
    form.EndTimeText = form.Text2.Text();
    form.TimingUncText = form.Text3.Text();

    // A failure on the end text leaves the new start in place and the end as it was.
    if (times.startRead) form.StartJD = times.startJD;
    if (times.endRead) form.EndJD = times.endJD;
    if (times.outcome == EventTimesOutcome::IllegalText) {
        StopAtIllegalTime(form);
        return;
    }
    if (times.outcome != EventTimesOutcome::Computed) {
        form.EventTimes = TimesStatus::NoResult;
        ShowNoTime(form);
        return;
    }
    form.DisJD = times.disappearanceJD;
    form.ReJD = times.reappearanceJD;
    form.Label10.SetCaption(times.disappearanceText);
    form.Label11.SetCaption(times.reappearanceText);

    form.Duration = times.duration;
    form.Label15.SetCaption("Duration:  " + FormatSingle(form.Duration, "0.00  seconds"));

    const UncertaintyTexts uncertainties = EstimateScatterWith(form, scatterForm);
    form.EventTimesShown = {times.disappearanceText, times.reappearanceText,
                            uncertainties.disappearance, uncertainties.reappearance};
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
