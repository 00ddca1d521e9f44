#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/report_text.h"
#include "support/report_lines.h"
#include "support/worked_report.h"

namespace lumentrace {
namespace {

using test::ReportDataLine;
using test::ReportLines;
using test::ReportPixels;
using test::WorkedReport;

const std::string kPm = "\xB1";  // plus-minus, Windows-1252

TEST(ReportText, WorkedExample)
{
    const std::vector<std::string> lines = ReportLines(ReportText(WorkedReport()));
    const std::vector<std::string> head = {
        "#Lumentrace drift-scan data",
        "#Event date UTC,2018-11-05",
        "#Camera exposure start,03:00:00.00" + kPm + "0.01,Pixel 100.00",
        "#Drift rate per second,100.000 pixels",
        "#Occultation disappearance,03:00:02.00" + kPm + "0.03,Pixel 300.00",
        "#Drift rate per second,100.001 pixels",  // IEEE doubles: 100.0005... px/s
        "#Occultation reappearance,03:00:02.50" + kPm + "0.03,Pixel 350.00",
        "#Drift rate per second,100.000 pixels",
        "#Camera exposure end,03:00:10.00" + kPm + "0.01,Pixel 1100.00",
        "#Occultation duration,0.50s",
        "#Gaussian filter,Off",
        "#",
        "#Pixel,UTC,Intensity",
    };
    ASSERT_EQ(lines.size(), head.size() + (1110 - 90 + 1));
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 13), head);
    struct Row {
        long pixel;
        const char* line;
    };
    // The runs meet at the marks: a pixel on a mark belongs to the run before it.
    const Row rows[] = {
        {90, "90,[02:59:59.900],21"},    {91, "91,[02:59:59.910],20"},
        {300, "300,[03:00:02.000],21"},  {301, "301,[03:00:02.010],21"},
        {350, "350,[03:00:02.500],21"},  {351, "351,[03:00:02.510],21"},
        {1110, "1110,[03:00:10.100],21"},
    };
    for (const Row& r : rows) EXPECT_EQ(lines[static_cast<size_t>(13 + r.pixel - 90)], r.line);
}

TEST(ReportText, FilterIntensitiesAndUndefinedValues)
{
    ReportContents c = WorkedReport();
    c.filterOn = true;
    c.work[90] = 20.5f;
    c.work[91] = 20.49f;
    c.work[92] = -0.5f;
    c.work[93] = -0.6f;
    std::vector<std::string> lines = ReportLines(ReportText(c));
    EXPECT_EQ(lines[10], "#Gaussian filter,On");
    EXPECT_EQ(lines[13], "90,[02:59:59.900],21");
    EXPECT_EQ(lines[14], "91,[02:59:59.910],20");
    EXPECT_EQ(lines[15], "92,[02:59:59.920],0");
    EXPECT_EQ(lines[16], "93,[02:59:59.930],-1");

    // The same day number at two marks: no drift rate and no times in that stretch.
    c.reappearanceJD = c.disappearanceJD;
    lines = ReportLines(ReportText(c));
    EXPECT_EQ(lines[5], "#Drift rate per second,undefined");
    EXPECT_EQ(lines[13 + 300 - 90], "300,[03:00:02.000],21");
    EXPECT_EQ(lines[13 + 350 - 90], "350,[03:00:02.000],21");

    // A trail end within ten pixels of the profile's end: no line past its last row.
    c.work.resize(1105);
    lines = ReportLines(ReportText(c));
    EXPECT_EQ(lines.back().rfind("1104,", 0), 0u) << lines.back();
}

TEST(ReportText, RunsSpanTheTrailAndMeetAtTheInnerMarks)
{
    struct Case {
        MarkPositions marks;
        long first, last;
    };
    // First pixel Floor(start - 9.5), last Floor(end + 10.5); a trail start within ten
    // pixels of row 0 starts the first run at row 0.
    const Case cases[] = {
        {{100.0f, 300.0f, 350.0f, 1100.0f}, 90, 1110},
        {{100.6f, 300.4f, 350.7f, 1100.0f}, 91, 1110},
        {{100.4f, 300.5f, 350.5f, 1099.4f}, 90, 1109},
        {{3.0f, 300.0f, 350.0f, 1195.0f}, 0, 1199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks.start);
        ReportContents contents = WorkedReport();
        contents.marks = c.marks;
        const std::vector<long> pixels = ReportPixels(ReportLines(ReportText(contents)));
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels.front(), c.first);
        EXPECT_EQ(pixels.back(), c.last);
        // No gap and no pixel twice where the runs meet.
        for (size_t k = 1; k < pixels.size(); ++k) ASSERT_EQ(pixels[k], pixels[k - 1] + 1);
    }
}

TEST(ReportText, ZeroDivisorsLeaveOnlyDefinedValues)
{
    // Start and disappearance at the same pixel: the first stretch has no width, so its
    // times are undefined except at the mark itself; equal day numbers at reappearance and
    // end leave the last drift rate undefined and the times of that stretch constant.
    ReportContents c = WorkedReport();
    c.marks.disappearance = 100;
    c.endJD = c.reappearanceJD;
    const std::string text = ReportText(c);
    const std::vector<std::string> lines = ReportLines(text);
    ASSERT_GT(lines.size(), 13u);
    EXPECT_EQ(lines[3], "#Drift rate per second,0.000 pixels");
    EXPECT_EQ(lines[7], "#Drift rate per second,undefined");
    EXPECT_EQ(ReportDataLine(lines, 99), "99,[undefined],21");
    EXPECT_EQ(ReportDataLine(lines, 100), "100,[03:00:00.000],21");
    EXPECT_EQ(ReportDataLine(lines, 1110), "1110,[03:00:02.500],21");
    for (const char* bad : {"nan", "inf", "?"}) EXPECT_EQ(text.find(bad), std::string::npos) << bad;
}

TEST(ReportText, LineBreaksInCopiedTextsNeverSplitAHeaderLine)
{
    // Found by fuzzing: a quoted information-file item may hold a line break, and the
    // report copies the date and the exposure texts as they stand.
    ReportContents c = WorkedReport();
    c.eventDate = "2018-11-05\r\nnight 2";
    c.startTime = "03:00:00.00\n";
    const std::vector<std::string> lines = ReportLines(ReportText(c));
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[1], "#Event date UTC,2018-11-05  night 2");
    EXPECT_EQ(lines[2].rfind("#Camera exposure start,03:00:00.00 ", 0), 0u);
    for (size_t k = 0; k < 13; ++k) EXPECT_EQ(lines[k][0], '#') << k;
    EXPECT_EQ(lines[13].rfind("90,[", 0), 0u);
}

}  // namespace
}  // namespace lumentrace
