// The fit command's pieces from hand-filled fits: the image columns read from the first
// field, the JSON line (parsed back), the table, the picture, and the ordered hand-over of
// work done in parallel.

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "fitfigure/fit_picture.h"
#include "forms/observer_details.h"
#include "fitcommand/fit_json.h"
#include "fitcommand/fit_text.h"
#include "fitcommand/profile_fit.h"

namespace lumentrace::fitcommand {
namespace {

using eventfit::Estimate;
using eventfit::FitResult;

// Checks how a fit is presented: as a JSON line, as a text table and as a picture, along with the
// reading of image columns that the first two can show. Most tests start from HandFilled, change
// the few fields they are about, and search the output for values worked out from those inputs, so
// no real fit is run. Around supplies the estimates, with 95 and 99.7 % intervals that reach
// further up than down, so that swapped or mirrored bounds would show. The picture tests compare
// image heights and count pixels by colour instead of comparing with a stored image.
Estimate Around(double value, double sigma)
{
    Estimate e;
    e.value = value;
    e.sigma = sigma;
    e.interval68 = {value - sigma, value + sigma};
    e.interval95 = {value - 2 * sigma, value + 2.1 * sigma};
    e.interval997 = {value - 3 * sigma, value + 3.2 * sigma};
    return e;
}

// A trail over rows 40..360 with a total event 180.6..201.2, fitted as the library would.
ProfileFit HandFilled(bool withTimes)
{
    // The flag switches between a fit with UTC times and one that carries a note saying why there
    // are none. Image columns stay unset either way; tests that need them add them.
    ProfileFit p;
    p.given = "night/run 7.csv";
    p.ok = true;
    p.infoFound = withTimes;
    p.eventDate = "2026-03-04";
    p.exposure = {"23:59:50.00", "00:00:22.04"};
    p.timingUncertainty = 0.01;
    FitResult& f = p.fit;
    // The order is start, disappearance, reappearance, end. Tests reach these by index or by the
    // named constants, so it must not change.
    f.edges = {Around(40.31, 0.05), Around(180.58, 0.07), Around(201.25, 0.08),
               Around(360.66, 0.05)};
    f.offLevel = 0.4;
    f.brightLevel = 1000.2;
    f.dimLevel = 2.1;
    f.depthFraction = 0.002;
    f.dnr = 33.2;
    // An infinite drop stands for an event with no light left. It is kept here because each output
    // needs its own way to show it: null in JSON, a dash with a remark in the table.
    f.magDrop = INFINITY;
    f.blurSigma = 1.02;
    f.blurFwhm = 2.40;
    f.noiseBright = 30.1;
    f.noiseDim = 29.8;
    f.noiseCorrelation = 0.04;
    f.arCoefficients = {0.04};
    f.falseAlarmProbability = 2e-9;
    f.found = true;
    for (int k = 0; k < 400; ++k) {
        // Lit rows are 41 to 180 and 201 to 360, leaving 181 to 200 dark, in step with the edges
        // above.
        const bool lit = k > 40 && k < 361 && !(k > 180 && k < 201);
        const double model = lit ? 1000.0 : 0.0;
        // A sine serves as noise so that each run gets the same profile. It is also stored as the
        // residual, which keeps intensity equal to model plus residual up to float rounding.
        const double noise = 30 * std::sin(k * 1.7);
        p.intensities.push_back(static_cast<float>(model + noise));
        f.model.push_back(model);
        f.residuals.push_back(noise);
    }
    if (withTimes) {
        eventfit::FittedTimes t;
        t.outcome = EventTimesOutcome::Computed;
        // The exposure starts at 23:59:50, so the event falls after midnight. The seconds keep
        // counting, 86400 + 4.028 = 86404.028, while the clock text starts again at 00:00:04.028.
        t.disappearance = {"00:00:04.028", Around(86404.028, 0.011)};
        t.reappearance = {"00:00:06.095", Around(86406.095, 0.012)};
        t.mid = {"00:00:05.061", Around(86405.061, 0.008)};
        t.duration = Around(2.067, 0.015);
        p.times = t;
    } else {
        p.timesNote = "no information file night/run 7.txt gives the exposure times";
    }
    return p;
}

QJsonObject Parse(const std::string& line)
{
    // These checks do not stop the test. A line that fails to parse yields an empty object, and
    // the caller's own checks then fail as well.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one object per line";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << line;
    return doc.object();
}

TEST(ImageColumns, FromTheFirstField)
{
    // The expected first column is the middle of the first bin. With a step of 2 starting at 120
    // the bin holds 120 and 121, giving 120.5; with a step of -2 starting at 1080 it holds 1080
    // and 1079, giving 1079.5. A column that merely counts rows from 0, or one that is uneven,
    // fractional, quoted or of the wrong length, must give no result.
    struct Case {
        const char* what;
        std::string bytes;
        size_t rows;
        bool present;
        double first, step;
    } cases[] = {
        {"lumentrace-trail, bin 1", "120,5\r\n121,6\r\n122,7\r\n", 3, true, 120, 1},
        {"reversed, bin 2: middle of 1080 and 1079", "1080,5\r\n1078,6\r\n1076,7\r\n", 3, true,
         1079.5, -2},
        {"bin 2 forward: middle of 120 and 121", "120 5\n122 6\n124 7\n", 3, true, 120.5, 2},
        {"a line of column names", "Pixel,Intensity\r\n7,1\r\n8,2\r\n", 2, true, 7, 1},
        {"row numbers say nothing more", "0,5\r\n1,6\r\n2,7\r\n", 3, false, 0, 0},
        {"uneven steps", "10,5\r\n11,6\r\n13,7\r\n", 3, false, 0, 0},
        {"not whole numbers", "10.5,5\r\n11.5,6\r\n12.5,7\r\n", 3, false, 0, 0},
        {"rows and lines disagree", "10,5\r\n11,6\r\n12,7\r\n", 4, false, 0, 0},
        {"a quoted field", "\"10\",5\r\n\"11\",6\r\n", 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<ImageColumns> columns = ReadImageColumns(c.bytes, c.rows);
        // Presence has to match before the value is read. Cases that expect no columns end at the
        // next line, so their zeros for first and step are never compared.
        ASSERT_EQ(columns.has_value(), c.present) << c.what;
        if (!columns) continue;
        EXPECT_DOUBLE_EQ(columns->first, c.first) << c.what;
        EXPECT_DOUBLE_EQ(columns->step, c.step) << c.what;
    }
}

TEST(FitJson, HoldsTheNamesWithAbsoluteIntervals)
{
    ProfileFit p = HandFilled(true);
    // With first 101 and step 1, row 180.58 lands at column 101 + 180.58 = 281.58, the value
    // checked below.
    p.columns = ImageColumns{101, 1};
    const QJsonObject o = Parse(FitJsonLine(p));
    EXPECT_EQ(o["profile"].toString().toStdString(), "night/run 7.csv");
    EXPECT_TRUE(o["ok"].toBool());
    EXPECT_FALSE(o.contains("problem"));
    const QJsonObject edges = o["edges"].toObject();
    for (const char* name : {"start", "disappearance", "reappearance", "end"}) {
        const QJsonObject e = edges[name].toObject();
        for (const char* key : {"position", "sigma", "interval_68", "interval_95", "interval_99.7"})
            EXPECT_TRUE(e.contains(key)) << name << " " << key;
    }
    const QJsonObject d = edges["disappearance"].toObject();
    EXPECT_DOUBLE_EQ(d["position"].toDouble(), 180.58);
    // The intervals are written as absolute bounds, not as offsets. With sigma 0.07 the lower
    // bound is 2 x 0.07 = 0.14 below the position and the upper one 2.1 x 0.07 = 0.147 above it.
    EXPECT_DOUBLE_EQ(d["interval_95"].toArray()[0].toDouble(), 180.58 - 0.14);
    EXPECT_DOUBLE_EQ(d["interval_95"].toArray()[1].toDouble(), 180.58 + 0.147);
    EXPECT_DOUBLE_EQ(d["image_column"].toDouble(), 281.58);

    const QJsonObject event = o["event"].toObject();
    for (const char* key : {"found", "false_alarm_probability", "dnr", "mag_drop", "bright_level",
                            "dim_level", "noise_bright", "noise_dim", "noise_correlation",
                            "blur_fwhm"})
        EXPECT_TRUE(event.contains(key)) << key;
    EXPECT_TRUE(event["found"].toBool());
    EXPECT_EQ(event["verdict"].toString().toStdString(), "significant event found");
    EXPECT_DOUBLE_EQ(event["false_alarm_probability"].toDouble(), 2e-9);
    EXPECT_TRUE(event["mag_drop"].isNull()) << "JSON has no infinity";

    const QJsonObject times = o["times"].toObject();
    const QJsonObject dis = times["disappearance"].toObject();
    EXPECT_EQ(dis["utc"].toString().toStdString(), "00:00:04.028");
    EXPECT_DOUBLE_EQ(dis["seconds"].toDouble(), 86404.028) << "past 86400 after midnight";
    // Three times the sigma of 0.011 s gives the 0.033 s taken off here.
    EXPECT_DOUBLE_EQ(dis["interval_99.7"].toArray()[0].toDouble(), 86404.028 - 0.033);
    EXPECT_TRUE(times["reappearance"].toObject().contains("interval_68"));
    const QJsonObject duration = times["duration"].toObject();
    EXPECT_DOUBLE_EQ(duration["seconds"].toDouble(), 2.067);
    EXPECT_EQ(duration["interval_95"].toArray().size(), 2);
}

TEST(FitJson, SecondaryEventsOutliersAndSensitivity)
{
    ProfileFit p = HandFilled(true);
    eventfit::FitResult& f = p.fit;
    // The kind is left at its default, which the JSON is expected to call a dip.
    eventfit::SecondaryEvent ring;
    ring.disappearance = f.edges[eventfit::kDisappearance];
    ring.reappearance = f.edges[eventfit::kReappearance];
    ring.depthFraction = 0.34;
    ring.falseAlarmProbability = 7.8e-11;
    eventfit::SecondaryEvent rise;
    rise.kind = eventfit::SecondaryKind::Step;
    rise.rise = true;
    // A step has one edge only, held in the disappearance even when the light rises. The JSON must
    // therefore leave out the reappearance for it.
    rise.disappearance = f.edges[eventfit::kEnd];
    rise.depthFraction = 1.3;
    rise.falseAlarmProbability = 4e-4;
    f.secondary = {ring, rise};
    // One entry for each secondary event, in the same order. Both reuse the main event's times,
    // which is why the dip's UTC below equals the main disappearance.
    p.secondaryTimes = {*p.times, *p.times};
    f.outliers = {17, 230};
    f.sensitivity.measured = true;
    f.sensitivity.totalEventSamples99 = 5;
    f.sensitivity.halfDepthEventSamples99 = 12;
    // At 0.08 s per sample, 5 samples become 0.4 s and 12 samples become 0.96 s.
    p.secondsPerSample = 0.08;
    const QJsonObject o = Parse(FitJsonLine(p));
    const QJsonArray secondary = o["secondary"].toArray();
    ASSERT_EQ(secondary.size(), 2);
    const QJsonObject dip = secondary[0].toObject();
    EXPECT_EQ(dip["kind"].toString().toStdString(), "dip");
    EXPECT_DOUBLE_EQ(dip["disappearance"].toObject()["position"].toDouble(), 180.58);
    EXPECT_TRUE(dip["reappearance"].toObject().contains("interval_99.7"));
    EXPECT_DOUBLE_EQ(dip["depth_fraction"].toDouble(), 0.34);
    EXPECT_DOUBLE_EQ(dip["false_alarm_probability"].toDouble(), 7.8e-11);
    EXPECT_EQ(dip["times"].toObject()["disappearance"].toObject()["utc"].toString().toStdString(), "00:00:04.028");
    const QJsonObject step = secondary[1].toObject();
    EXPECT_EQ(step["kind"].toString().toStdString(), "step");
    EXPECT_EQ(step["direction"].toString().toStdString(), "rise");
    EXPECT_FALSE(step.contains("reappearance"));
    EXPECT_EQ(o["outliers"].toArray(), (QJsonArray{17, 230}));
    const QJsonObject sensitivity = o["sensitivity"].toObject();
    EXPECT_DOUBLE_EQ(sensitivity["total_event_samples_99"].toDouble(), 5);
    EXPECT_DOUBLE_EQ(sensitivity["total_event_seconds_99"].toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(sensitivity["half_depth_event_seconds_99"].toDouble(), 0.96);
    // Without a time scale the seconds are null, and an unmeasured sensitivity is null.
    p.secondsPerSample = 0;
    EXPECT_TRUE(Parse(FitJsonLine(p))["sensitivity"].toObject()["total_event_seconds_99"].isNull());
    // f refers to p.fit, so this change reaches the next FitJsonLine(p) without a copy back.
    f.sensitivity.measured = false;
    EXPECT_TRUE(Parse(FitJsonLine(p))["sensitivity"].isNull());
}

TEST(FitJson, WithoutTimesAndFailed)
{
    const QJsonObject untimed = Parse(FitJsonLine(HandFilled(false)));
    EXPECT_FALSE(untimed.contains("times"));
    EXPECT_FALSE(untimed["edges"].toObject()["start"].toObject().contains("image_column"));
    EXPECT_NE(untimed["times_note"].toString().toStdString().find("no information file"),
              std::string::npos);

    ProfileFit failed;
    // The lone 0xff byte cannot stand in JSON text, so it must come out as the replacement
    // character U+FFFD, while the quotes must survive escaping and parsing.
    failed.given = std::string("bad\xff\"name\".csv");  // not UTF-8, with quotes
    failed.problem = "bad.csv: no trail stands above the noise";
    const QJsonObject o = Parse(FitJsonLine(failed));
    EXPECT_FALSE(o["ok"].toBool());
    EXPECT_EQ(o["problem"].toString().toStdString(), failed.problem);
    EXPECT_EQ(o["profile"].toString(), QString::fromUtf8("bad\uFFFD\"name\".csv"));
    // A failed fit carries these keys and no others, so no default edges or levels can pass for
    // results. QJsonObject returns its keys sorted, hence this order.
    EXPECT_EQ(o.keys(), (QStringList{"ok", "problem", "profile"}));
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(FitTable, RowsColumnsTimesAndVerdict)
{
    ProfileFit p = HandFilled(true);
    // Row 180.58 maps to 1079.5 - 2 x 180.58 = 718.34. The row bounds 180.51 and 180.65 map to
    // 718.48 and 718.20, so they must trade places to read from low to high.
    p.columns = ImageColumns{1079.5, -2};
    const std::string table = FitTable(p, 1e-3);
    EXPECT_TRUE(Contains(table, "Profile night/run 7.csv: 400 samples")) << table;
    EXPECT_TRUE(Contains(table, "disappearance     180.58     0.07   180.51 .. 180.65")) << table;
    // Reversed columns: the interval's bounds swap, sigma doubles with the step of 2.
    EXPECT_TRUE(Contains(table, "disappearance     718.34     0.14   718.20 .. 718.48"))
        << table;
    EXPECT_TRUE(Contains(table, "00:00:04.028  86404.028")) << table;
    EXPECT_TRUE(Contains(table, "magnitude drop      - (no light left in the event)")) << table;
    EXPECT_TRUE(Contains(table, "Significant event found: false-alarm probability 2e-09")) << table;

    // The same fit becomes a negative. Times and columns are cleared too, so the second table must
    // give the note in place of the times and drop the column block.
    p.fit.found = false;
    p.fit.falseAlarmProbability = 0.31;
    p.times.reset();
    p.columns.reset();
    p.timesNote = "no information file night/run 7.txt gives the exposure times";
    const std::string none = FitTable(p, 1e-3);
    EXPECT_TRUE(Contains(none, "No significant event: the best candidate, shown above, has a "
                               "false-alarm probability of 0.310"))
        << none;
    EXPECT_TRUE(Contains(none, "Times: none; no information file")) << none;
    EXPECT_FALSE(Contains(none, "image columns")) << none;
}

TEST(FitPicture, ShadesTheIntervalsAndWritesAPng)
{
    const ProfileFit p = HandFilled(true);
    fitfigure::FitPictureInput input;
    input.profile = p.intensities;
    // The input holds pointers into p for the fit and the times, so p has to outlive each
    // rendering.
    input.fit = &p.fit;
    input.times = &*p.times;
    input.name = "run 7.csv";
    const QImage image = fitfigure::RenderFitPicture(input, 1400);
    ASSERT_EQ(image.width(), 1400);
    ASSERT_GT(image.height(), 600);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "lumentrace_fit_picture_test";
    // Remains of an interrupted run would upset the count of files below, so the directory starts
    // out empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // An empty string means success; otherwise the returned text describes the problem.
    EXPECT_EQ(fitfigure::WriteFitPicture(dir / "fit.png", input), "");
    QImage back;
    ASSERT_TRUE(back.load(QString::fromStdString((dir / "fit.png").string())));
    // No width is passed when writing, so equal sizes also tie the default width to the 1400
    // rendered above.
    EXPECT_EQ(back.size(), image.size());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left";
    // The parent directory does not exist, so the write has to fail and name the file in its
    // message.
    const std::string problem = fitfigure::WriteFitPicture(dir / "missing" / "fit.png", input);
    EXPECT_TRUE(Contains(problem, "fit.png")) << problem;
    std::filesystem::remove_all(dir);
}

// Pixels of the event edges' shade (their orange at the band's opacity over white).
int ShadedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tolerances accept red 243 to 253, green 212 to 228 and blue 175 to 195, which
            // leaves out the white background.
            if (std::abs(c.red() - 248) <= 5 && std::abs(c.green() - 220) <= 8 &&
                std::abs(c.blue() - 185) <= 10)
                ++count;
        }
    return count;
}

TEST(FitPicture, WiderIntervalsShadeMore)
{
    ProfileFit p = HandFilled(false);
    fitfigure::FitPictureInput input;
    input.profile = p.intensities;
    input.fit = &p.fit;
    input.name = "run 7.csv";
    const int sharp = ShadedPixels(fitfigure::RenderFitPicture(input));
    // Sigma grows from 0.07 and 0.08 to 1.5 rows, roughly twenty times. The picture sees the
    // change through the pointer to p.fit. The test asks for only four times the shaded pixels, as
    // a narrow band need not be drawn to scale.
    p.fit.edges[1] = Around(180.58, 1.5);
    p.fit.edges[2] = Around(201.25, 1.5);
    const int wide = ShadedPixels(fitfigure::RenderFitPicture(input));
    EXPECT_GT(sharp, 0) << "even a narrow interval shows";
    EXPECT_GT(wide, 4 * sharp) << "the band follows the interval";
}

// With the times the figure runs on UTC below and rows above, which takes a line; the
// observer's heading takes one more; without either it is as it was.
TEST(FitPicture, UtcAxisAndHeadingTakeTheirLines)
{
    const ProfileFit p = HandFilled(true);
    fitfigure::FitPictureInput input;
    input.profile = p.intensities;
    input.fit = &p.fit;
    input.name = "run 7.csv";
    // One input is rendered three times, gaining the times and then the heading. Each height
    // difference therefore belongs to a single addition, and the order of these steps matters.
    const int rowsOnly = fitfigure::RenderFitPicture(input).height();
    input.times = &*p.times;
    const int utc = fitfigure::RenderFitPicture(input).height();
    forms::ObserverDetails observer;
    observer.observer = "Jane Doe";
    observer.latitude = -33.5;
    observer.longitude = 18.25;
    observer.altitude = 120.4;
    observer.asteroid = "(10199) Chariklo";
    input.heading = forms::ObservationHeading(observer, "2026-03-04");
    // The sign of each coordinate turns into a letter, so -33.5 reads 33.5000 S, and the altitude
    // of 120.4 is rounded to whole metres.
    EXPECT_EQ(input.heading, "Jane Doe  \u00b7  33.5000\u00b0 S, 18.2500\u00b0 E, 120 m  \u00b7  "
                             "(10199) Chariklo  \u00b7  2026-03-04");
    const int headed = fitfigure::RenderFitPicture(input).height();
    EXPECT_EQ(utc - rowsOnly, 18);
    EXPECT_EQ(headed - utc, 20);
    // With no details and no date the heading is empty, without stray separators.
    EXPECT_EQ(forms::ObservationHeading({}, ""), "");
}

// The comparison runs in its own lane on its own scale: a cloud's 3 % dip over the event
// fills it instead of vanishing in a scale that reaches down to the dark sky.
TEST(FitPicture, AComparisonsDipShowsInItsOwnLane)
{
    const ProfileFit p = HandFilled(true);
    fitfigure::FitPictureInput input;
    input.profile = p.intensities;
    input.fit = &p.fit;
    input.times = &*p.times;
    input.name = "run 7.csv";
    const int without = fitfigure::RenderFitPicture(input).height();
    fitfigure::ComparisonLane lane;
    for (int k = 0; k < 400; ++k) {
        const bool lit = k > 40 && k < 361;
        // The dip covers rows 181 to 200 and lowers 5000 to 4850. That drop of 150 stands well
        // clear of the ripple of 10 added below.
        const double dip = k > 180 && k < 201 ? 0.97 : 1.0;
        lane.rows.push_back(k);
        lane.values.push_back(lit ? 5000.0 * dip + 10 * std::sin(k * 2.3) : 0.0);
    }
    // The window encloses the dip with a few rows to spare on both sides.
    lane.windowFrom = 178;
    lane.windowTo = 203;
    lane.verdict = "dims";
    input.comparison = lane;
    const QImage image = fitfigure::RenderFitPicture(input);
    EXPECT_EQ(image.height() - without, 84);
    // The comparison's purple, per column: its mean height on screen, inside the dip and on
    // the lit trail well clear of it and of the lane's label.
    auto meanY = [&](int x0, int x1) {
        double sum = 0;
        int count = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                // Purple has red and blue well above green. Greys fail because their channels are
                // equal, and the orange shade fails because its blue lies below its green.
                if (c.red() - c.green() > 40 && c.blue() - c.green() > 60) sum += y, ++count;
            }
        // A range without purple gives -1, which the assertions below turn into a failure instead
        // of a division by zero.
        return count ? sum / count : -1.0;
    };
    // Maps the middle of a row to a pixel, with the plot running from x = 84 to 1382 in a 1400
    // pixel image. Row 184 gives 84 + 184.5 / 400 x 1298, cut to 682. A change of the figure's
    // margins or default width must be followed here.
    const auto column = [](double row) { return static_cast<int>(84 + (row + 0.5) / 400 * (1400 - 18 - 84)); };
    const double inside = meanY(column(184), column(197));
    const double outside = meanY(column(230), column(340));
    ASSERT_GT(inside, 0);
    ASSERT_GT(outside, 0);
    // Image y grows downwards, so fainter values have the larger mean and the difference is
    // positive.
    EXPECT_GT(inside - outside, 15) << "the dip shows as a drop of many pixels";
}

}  // namespace
}  // namespace lumentrace::fitcommand

int main(int argc, char** argv)
{
    // The picture's text needs a Gui application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before this constructor, which reads it. The object lives
    // until main returns, so it is there for all the tests.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
