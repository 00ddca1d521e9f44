// The text forms from one observation: Occult's record and SODIS at 3 sigma (the larger
// half of a lopsided interval, never rounded down), the secondary events with their codes,
// a negative report's start, end and sensitivity, and the light-curve archive's five lines.

#include <gtest/gtest.h>

#include <sstream>

#include "forms/report_texts.h"

namespace lumentrace::forms {
namespace {

EventTime Event(char code, double seconds, double below997, double above997)
{
    EventTime e;
    e.code = code;
    e.seconds = seconds;
    e.sigma = (below997 + above997) / 6;
    e.interval68 = {seconds - below997 / 3, seconds + above997 / 3};
    e.interval95 = {seconds - below997 / 1.5, seconds + above997 / 1.5};
    e.interval997 = {seconds - below997, seconds + above997};
    return e;
}

// Munich, a GPS clock, a D with a lopsided interval: 0.021 s early, 0.0349 s late.
Observation Positive()
{
    Observation o;
    ObserverDetails& d = o.details;
    d.observer = "Jane Doe";
    d.latitude = 48 + 8 / 60.0 + 10 / 3600.0;
    d.longitude = 11 + 34 / 60.0 + 28 / 3600.0;
    d.altitude = 520;
    d.datum = "WGS84";
    d.telescope = "Newtonian";
    d.apertureMm = 203;
    d.focalLengthMm = 1000;
    d.camera = "ST-8";
    d.timeSource = TimeSource::Gps;
    d.asteroid = "(1234) Testia";
    d.star = "TYC 1234-00567-1";
    o.date = "2026-03-04";
    o.exposureStart = 3 * 3600;
    o.exposureEnd = 3 * 3600 + 36;
    o.events = {Event('D', 3 * 3600 + 18.0123, 0.021, 0.0349), Event('R', 3 * 3600 + 19.628, 0.03, 0.03)};
    o.snr = 41.27;
    o.positive = true;
    return o;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "not CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(ReportTexts, OccultsRecordHoldsTheSiteTheMethodAndThreeSigma)
{
    const std::vector<std::string> lines = Lines(OccultRecord(Positive()));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "<Observer>",
                         "<ID>1|Jane Doe|||||+011 34 28.0|+48 08 10.00|520||20.3|2|e|a</ID>",
                         "<Conditions>||41.3||accuracies are 3 sigma (99.7 % half-widths)</Conditions>",
                         // 0.0349 s, the larger half, rounded up.
                         "<D>03 00 18.01|D|0.04|||</D>",
                         "<R>03 00 19.63|R|0.03|||</R>",
                         "</Observer>"}));
}

TEST(ReportTexts, SecondaryEventsKeepTheirCodes)
{
    Observation o = Positive();
    o.events.push_back(Event('d', 3 * 3600 + 20.5, 0.05, 0.05));
    o.events.push_back(Event('r', 3 * 3600 + 21.0, 0.05, 0.05));
    o.events.push_back(Event('B', 3 * 3600 + 25.0, 0.08, 0.08));
    o.events.push_back(Event('b', 3 * 3600 + 25.4, 0.08, 0.08));
    const std::string occult = OccultRecord(o);
    // Occult writes a satellite's disappearance as G and its reappearance as B.
    for (const char* line : {"<D>03 00 20.50|d|0.05|||</D>", "<R>03 00 21.00|r|0.05|||</R>",
                             "<D>03 00 25.00|G|0.08|||</D>", "<R>03 00 25.40|B|0.08|||</R>"})
        EXPECT_NE(occult.find(line), std::string::npos) << line << "\n" << occult;
    // SODIS holds the main star's times; the others go to the comments with their codes.
    const std::string sodis = SodisReport(o);
    EXPECT_NE(sodis.find("#D: D03:00:18.01\r\n#Acc_D: 0.04\r\n#R: R03:00:19.63\r\n#Acc_R: 0.03\r\n"),
              std::string::npos)
        << sodis;
    EXPECT_NE(sodis.find("; d 03:00:20.50 +/- 0.05 s; r 03:00:21.00"), std::string::npos) << sodis;
    EXPECT_NE(sodis.find("; B 03:00:25.00 +/- 0.08 s; b 03:00:25.40"), std::string::npos) << sodis;
}

TEST(ReportTexts, SodisGivesTheFieldsAtThreeSigma)
{
    const std::string sodis = SodisReport(Positive());
    for (const char* line :
         {"#Occultation: POSITIVE", "#DATE: 2026-03-04", "#ASTEROID: Testia", "#Nr: 1234",
          "#STAR: TYC 1234-00567-1", "#Observer1: Jane Doe", "#Latitude: +48 08 10.0",
          "#Longitude: +011 34 28.0", "#Altitude: 520", "#Datum:", "#Telescope: 2",
          "#Aperture: 20.3", "#FocalLength: 100", "#ObservingMethod: e",
          "#StartObs: 03:00:00.00", "#EndObs: 03:00:36.00", "#Exp_Time: 36.00",
          "#Duration: 1.62", "#Timesource: a", "#Camera: ST-8", "#Signal/Noise: 41.3",
          "#Comments: accuracies are 3 sigma (99.7 % half-widths)"})
        EXPECT_NE(sodis.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << sodis;
}

TEST(ReportTexts, ANegativeGivesTheObservationsSpanAndItsSensitivity)
{
    Observation o = Positive();
    o.positive = false;
    o.events.clear();
    o.sensitivitySeconds = 0.12;
    o.details.timeSource = TimeSource::Unknown;
    o.details.datum.clear();
    const std::string occult = OccultRecord(o);
    EXPECT_NE(occult.find("|e|</ID>"), std::string::npos) << occult;
    EXPECT_NE(occult.find("|520|*|"), std::string::npos) << occult;  // datum not known
    EXPECT_NE(occult.find("<D>03 00 00.00|M||||</D>\r\n<R>03 00 36.00|M||||</R>"), std::string::npos)
        << occult;
    EXPECT_NE(occult.find("negative: an event of 0.12 s or longer would have shown"),
              std::string::npos)
        << occult;
    const std::string sodis = SodisReport(o);
    EXPECT_NE(sodis.find("#Occultation: NEGATIVE\r\n"), std::string::npos);
    EXPECT_NE(sodis.find("#D: M\r\n#Acc_D:\r\n#R: M\r\n#Acc_R:\r\n"), std::string::npos) << sodis;
    EXPECT_NE(sodis.find("#Duration:\r\n"), std::string::npos);
    EXPECT_NE(sodis.find("0.12 s or longer"), std::string::npos);
}

TEST(ReportTexts, TheLightCurveHasFiveLinesScaledTo9524)
{
    Observation o = Positive();
    o.lightCurve.values = {100, 200, 50, 0, 150};
    // The first value 2 s before midnight: its date is the day before.
    o.lightCurve.firstSeconds = -2;
    o.lightCurve.secondsPerValue = 0.04;
    const std::vector<std::string> lines = Lines(VizierLightCurve(o));
    EXPECT_EQ(lines, (std::vector<std::string>{"Date: 2026 03 03 23 59 58.000 0.160 5",
                                               "Star: TYC 1234-00567-1", "Observer: Jane Doe",
                                               "Object: (1234) Testia",
                                               "Values: 4762,9524,2381,0,7143"}));
    o.lightCurve.values.clear();
    EXPECT_EQ(VizierLightCurve(o), "");
}

TEST(ReportTexts, FieldsAreFormattedWithoutLoss)
{
    // Past midnight, hours go on past 24; seconds carry into minutes.
    EXPECT_EQ(ClockText(86400 + 3661.996, 2, ':'), "25:01:02.00");
    EXPECT_EQ(ClockText(59.999, 2, ' '), "00 01 00.00");
    EXPECT_EQ(SexagesimalText(-0.5, 2, 1), "-00 30 00.0");
    EXPECT_EQ(SexagesimalText(11.999999, 3, 1), "+012 00 00.0");
    // An accuracy is never rounded down, and an exact one stays.
    EXPECT_EQ(AccuracyText(0.0301), "0.04");
    EXPECT_EQ(AccuracyText(0.03), "0.03");
    // The record's own marks do not come through free text.
    Observation o = Positive();
    o.details.observer = "A|B <x>";
    o.comments = "line one\nline two";
    const std::string occult = OccultRecord(o);
    EXPECT_NE(occult.find("<ID>1|A/B x|"), std::string::npos) << occult;
    EXPECT_NE(occult.find("; line one line two</Conditions>"), std::string::npos) << occult;
}

}  // namespace
}  // namespace lumentrace::forms
