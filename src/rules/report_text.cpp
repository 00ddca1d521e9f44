#include "rules/report_text.h"

#include <cmath>
#include <string>

#include "rules/numeric.h"
#include "rules/report_file.h"
#include "rules/day_number.h"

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

}  // namespace

std::string ReportText(const ReportContents& c)
{
    std::string text;
    text.reserve(40 * c.work.size() + 1024);  // bytes
    auto line = [&text](const std::string& s) { text += s + kLineEnd; };
    const std::string pixel = ",Pixel ";

    line("#Lumentrace drift-scan data");
    line("#Event date UTC," + report::OneLine(c.eventDate));
    const std::string uncertainty = report::OneLine(c.timingUncertainty);
    line("#Camera exposure start," + report::OneLine(c.startTime) + uncertainty + pixel +
         report::FormatDefinedSingle(c.marks.start, "0.00"));
    line("#Drift rate per second," + DriftRateText(c.marks.start, c.marks.disappearance, c.startJD, c.disappearanceJD));
    line("#Occultation disappearance," + c.disappearanceTime + c.disappearanceUncertainty + pixel +
         report::FormatDefinedSingle(c.marks.disappearance, "0.00"));
    line("#Drift rate per second," + DriftRateText(c.marks.disappearance, c.marks.reappearance, c.disappearanceJD,
                                                     c.reappearanceJD));
    line("#Occultation reappearance," + c.reappearanceTime + c.reappearanceUncertainty + pixel +
         report::FormatDefinedSingle(c.marks.reappearance, "0.00"));
    line("#Drift rate per second," + DriftRateText(c.marks.reappearance, c.marks.end, c.reappearanceJD, c.endJD));
    line("#Camera exposure end," + report::OneLine(c.endTime) + uncertainty + pixel +
         report::FormatDefinedSingle(c.marks.end, "0.00"));
    line("#Occultation duration," + report::FormatDefinedSingle(c.duration, "0.00s"));
    line(c.filterOn ? "#Gaussian filter,On" : "#Gaussian filter,Off");
    line("#");
    line("#Pixel,UTC,Intensity");

    const double startX = c.marks.start, disX = c.marks.disappearance, reX = c.marks.reappearance,
                 endX = c.marks.end;
    const Run runs[] = {
        {Floor(startX - 9.5), Floor(disX), c.startJD, startX,
         report::Quotient(c.disappearanceJD - c.startJD, disX - startX)},
        {Floor(disX + 1), Floor(reX), c.disappearanceJD, disX,
         report::Quotient(c.reappearanceJD - c.disappearanceJD, reX - disX)},
        {Floor(reX + 1), Floor(endX + 10.5), c.reappearanceJD, reX,
         report::Quotient(c.endJD - c.reappearanceJD, endX - reX)},
    };
    // Rows past the profile hold no data, so no run reaches below 0 or past its last row.
    const auto loadedLast = static_cast<long>(c.work.size()) - 1;
    for (const Run& run : runs) {
        const report::RowRange rows = report::ClampRows(run.first, run.last, loadedLast);
        for (long i = rows.first; i <= rows.last; ++i) {
            const double offset = static_cast<double>(i) - run.basePosition;
            // At the mark itself the time is the mark's, even when the stretch has no width.
            const double day = offset == 0 ? run.baseDay : run.baseDay + run.dayPerPixel * offset;
            std::string time(report::kUndefined);
            if (std::isfinite(day)) time = JULCAL(day).textFine;
            text += NumberText(static_cast<double>(i));
            text += ",[";
            text += time;
            text += "],";
            text += NumberText(Floor(static_cast<double>(c.work[static_cast<size_t>(i)]) + 0.5));
            text += kLineEnd;
        }
    }

    return text;
}

}  // namespace lumentrace
