#include <algorithm>
#include <cstddef>

#include "rules/cp1252.h"
#include "mainwindow/form1.h"
#include "rules/numeric.h"
#include "rules/scatter_estimate.h"
#include "mainwindow/timing.h"

namespace lumentrace {

std::string UncertaintyText(const std::string& boxText, double totalSeconds)
{
    // The last four characters drop a leading ± of a five-character box.
    return kPlusMinus + FormatDouble(NumberValue(Right(boxText, 4)) + totalSeconds, "0.00");
}

UncertaintyTexts EstimateScatterWith(Form1& form, ScatterForm scatterForm)
{
    ScatterInputs in;
    in.marks = {form.StartX, form.DisX, form.ReX, form.EndX};
    in.disappearanceJD = form.DisJD;
    in.reappearanceJD = form.ReJD;
    in.dropDepth = form.DropDepth;
    in.markMode = form.MarkMode;
    in.windowShift = form.WindowShift;
    in.lastIndex = form.LastIndex;
    in.previous = {form.WindowLen, form.WindowStart, form.WindowEnd};
    const std::array<float, kTableRows> work = form.WorkSeries();
    const ScatterResult r = EstimateTimingScatter(work, form.Residual, in, scatterForm);

    form.WindowLen = r.window.length;
    form.WindowStart = r.window.start;
    form.WindowEnd = r.window.end;
    if (r.halfLevel) form.HalfLevel = *r.halfLevel;
    for (size_t k = 0; k < r.rowsPastProfile.size(); ++k)
        form.Work(form.LastIndex + 1 + static_cast<long>(k)) = r.rowsPastProfile[k];
    UncertaintyTexts shown{std::string(kNoEstimateText), std::string(kNoEstimateText)};
    if (r.estimated)
        shown = {UncertaintyText(form.Text3.Text(), r.totalSeconds),
                 UncertaintyText(form.Text4.Text(), r.totalSeconds)};
    form.Label13.SetCaption(shown.disappearance);
    form.Label14.SetCaption(shown.reappearance);
    return shown;
}

void Form1::EstimateScatter()
{
    EstimateScatterWith(*this, ScatterForm::Fast);
}

} // namespace lumentrace
