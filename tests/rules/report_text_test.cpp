#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rules/report_text.h"
#include "rules/day_number.h"

namespace lumentrace {
namespace {

const std::string kPm = "\xB1";  // plus-minus, Windows-1252

// The worked example: exposure 03:00:00.00 to 03:00:10.00, marks at 100, 300, 350 and 1100,
// both event uncertainties ±0.03, a 1200-sample profile at 20.7 with 19.5 at pixel 91.
ReportContents WorkedExample()
{
    ReportContents c;
    c.eventDate = "2018-11-05";
    c.startTime = "03:00:00.00";
    c.endTime = "03:00:10.00";
    c.timingUncertainty = kPm + "0.01";
    c.marks = {100, 300, 350, 1100};
    c.startJD = kBaseMidnight + 3.0 / 24;
    c.endJD = kBaseMidnight + (3.0 + 10.0 / 3600) / 24;
    const double span = c.endJD - c.startJD;
    c.disappearanceJD = c.startJD + span * (200.0 / 1000.0);
    c.reappearanceJD = c.startJD + span * (250.0 / 1000.0);
    c.duration = static_cast<float>((c.reappearanceJD - c.disappearanceJD) * 86400);
    c.disappearanceTime = "03:00:02.00";
    c.reappearanceTime = "03:00:02.50";
    c.disappearanceUncertainty = kPm + "0.03";
    c.reappearanceUncertainty = kPm + "0.03";
    c.work.assign(1200, 20.7f);
    c.work[91] = 19.5f;
    return c;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    EXPECT_EQ(from, text.size()) << "text after the last line end";
    return lines;
}

TEST(ReportText, WorkedExample)
{
    const std::vector<std::string> lines = Lines(ReportText(WorkedExample()));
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
    ReportContents c = WorkedExample();
    c.filterOn = true;
    c.work[90] = 20.5f;
    c.work[91] = 20.49f;
    c.work[92] = -0.5f;
    c.work[93] = -0.6f;
    std::vector<std::string> lines = Lines(ReportText(c));
    EXPECT_EQ(lines[10], "#Gaussian filter,On");
    EXPECT_EQ(lines[13], "90,[02:59:59.900],21");
    EXPECT_EQ(lines[14], "91,[02:59:59.910],20");
    EXPECT_EQ(lines[15], "92,[02:59:59.920],0");
    EXPECT_EQ(lines[16], "93,[02:59:59.930],-1");

    // The same day number at two marks: no drift rate and no times in that stretch.
    c.reappearanceJD = c.disappearanceJD;
    lines = Lines(ReportText(c));
    EXPECT_EQ(lines[5], "#Drift rate per second,undefined");
    EXPECT_EQ(lines[13 + 300 - 90], "300,[03:00:02.000],21");
    EXPECT_EQ(lines[13 + 350 - 90], "350,[03:00:02.000],21");

    // A trail end within ten pixels of the profile's end: no line past its last row.
    c.work.resize(1105);
    lines = Lines(ReportText(c));
    EXPECT_EQ(lines.back().rfind("1104,", 0), 0u) << lines.back();
}

}  // namespace
}  // namespace lumentrace
