// The tooltips as the window shows them when the pointer rests, after the states that
// change them.

#include <QHelpEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>

#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

class ToolTipTest : public UiTest {
protected:
    // The tooltip the widget shows when the pointer rests at pos (widget pixels); empty
    // when it shows none.
    QString TipAt(const char* name, QPoint pos)
    {
        QWidget* widget = Find<QWidget>(name);
        QHelpEvent rest(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &rest);
        const QString shown = widget->toolTip();
        if (!shown.isEmpty()) {
            EXPECT_TRUE(QToolTip::isVisible()) << name;
            EXPECT_EQ(QToolTip::text(), shown) << name;
        }
        return shown;
    }
    QString TipOf(const char* name) { return TipAt(name, Find<QWidget>(name)->rect().center()); }
    QString PlotTip() { return TipAt("Picture1", {200, 60}); }

    void ClickAtSample(double sample, Qt::MouseButton button = Qt::LeftButton)
    {
        ClickPlot({PixelOfSample(sample), 60}, button);
    }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
};

TEST_F(ToolTipTest, EveryInputAndButtonSaysWhatItWants)
{
    const std::pair<const char*, const char*> fixed[] = {
        {"EventDate", "Event date (copied into the report)"},
        {"Text1", "Exposure start, UTC, hh:mm:ss.ss"},
        {"Text2", "Exposure end, UTC, hh:mm:ss.ss"},
        {"Text3", "Timing uncertainty of the exposure start, seconds, \u00B10.01"},
        {"Text4", "Timing uncertainty of the exposure end, seconds, \u00B10.01"},
        {"Load", "opens a profile NAME.csv; a NAME.txt beside it fills in the date and times"},
        {"Smooth", "off now; a click smooths the profile"},
        {"Back", "removes the last mark; with none left, clears the display"},
        {"Export", "writes NAME Export.csv beside the profile"},
    };
    for (const auto& [name, text] : fixed)
        EXPECT_EQ(TipOf(name), QString::fromUtf8(text)) << name;
    // Nothing is loaded: a click on the plot does nothing, and it offers no tooltip.
    EXPECT_EQ(PlotTip(), "");
}

TEST_F(ToolTipTest, FilterPlotZoomArrowsAndSaveFollowTheSession)
{
    EnterExampleFolder();
    LoadThroughDialog("example.csv");
    EXPECT_EQ(TipOf("Export"), "writes example Export.csv beside the profile");
    EXPECT_EQ(PlotTip(), ""); // the full view: a click zooms in
    Click("Smooth");
    EXPECT_EQ(TipOf("Smooth"), "on now; a click restores the profile as loaded");
    Click("Smooth");
    EXPECT_EQ(TipOf("Smooth"), "off now; a click smooths the profile");

    // The example's edges, in samples (tools/make_example.cpp); each mark is clicked on its
    // edge, zooming in around it first, since one zoomed view does not hold them all.
    const double edges[] = {180.4, 702.6, 771.3, 1320.7};
    const double zoomAt[] = {180.4, (702.6 + 771.3) / 2, 0, 1320.7};
    const char* const next[] = {"Click: trail start (1 of 4)", "Click: disappearance (2 of 4)",
                                "Click: reappearance (3 of 4)", "Click: trail end (4 of 4)"};
    for (int mark = 0; mark < 4; ++mark) {
        if (mark != 2) { // one view holds both inner edges
            ClickAtSample(edges[mark], Qt::RightButton);
            EXPECT_EQ(PlotTip(), ""); // the full view: a click zooms in
            ClickAtSample(zoomAt[mark]);
        }
        EXPECT_EQ(PlotTip(), next[mark]);
        ClickAtSample(edges[mark]);
        ASSERT_EQ(window->Logic().MarkCount, mark + 1);
    }
    EXPECT_EQ(PlotTip(), "four marks placed");
    Click("Back");
    EXPECT_EQ(PlotTip(), "Click: trail end (4 of 4)");

    // Each end of the zoom bar beside the filter button is one of its arrows.
    auto* zoom = Find<QWidget>("HScroll2");
    EXPECT_EQ(TipAt("HScroll2", {4, zoom->height() / 2}), "wider view");
    EXPECT_EQ(TipAt("HScroll2", {zoom->width() - 4, zoom->height() / 2}), "narrower view");

    // A right click returns to the full view, where a click zooms in again.
    ClickAtSample(edges[0], Qt::RightButton);
    EXPECT_EQ(PlotTip(), "");
}

// Standing next to the pointer, the plot's tooltip would hide the trail the user aims at.
TEST_F(ToolTipTest, PlotTipGoesOnceThePointerMovesOn)
{
    EnterExampleFolder();
    LoadThroughDialog("example.csv");
    ClickPlot({200, 60}); // zooms in
    auto* plot = Find<QWidget>("Picture1");
    ASSERT_EQ(PlotTip(), "Click: trail start (1 of 4)");
    QTest::mouseMove(plot, {202, 62});
    QTest::qWait(400); // longer than a tooltip takes to hide
    EXPECT_TRUE(QToolTip::isVisible());
    QTest::mouseMove(plot, {230, 60});
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST_F(ToolTipTest, SaveDataNamesTheFileTheLastSaveWrote)
{
    EnterExampleFolder();
    LoadThroughDialog("example.csv");
    Form1& logic = window->Logic();
    // Four marks as the clicks would leave them; where they lie does not matter here.
    logic.StartX = 180;
    logic.DisX = 700;
    logic.ReX = 770;
    logic.EndX = 1320;
    logic.MarkCount = 3;
    // Refused without four marks: a message, and no save to name.
    EXPECT_EQ(AnswerMessages([&] { Click("Export"); }).size(), 1);
    EXPECT_EQ(TipOf("Export"), "writes example Export.csv beside the profile");

    logic.MarkCount = 4;
    logic.ComputeTimes();
    Click("Export");
    const QString written = QDir::toNativeSeparators(folder->filePath("example Export.csv"));
    ASSERT_TRUE(QFile::exists(written));
    const QRegularExpressionMatch saved =
        QRegularExpression("^writes example Export.csv beside the profile\\n"
                           "last save wrote (.+) at ([0-2][0-9]:[0-5][0-9]:[0-5][0-9])$")
            .match(TipOf("Export"));
    ASSERT_TRUE(saved.hasMatch()) << TipOf("Export").toStdString();
    EXPECT_EQ(saved.captured(1), written);
    const QTime at = QTime::fromString(saved.captured(2), "hh:mm:ss");
    EXPECT_LE(std::abs(at.secsTo(QTime::currentTime())), 5) << saved.captured(2).toStdString();
}

// A fit saved beside the profile (as lumentrace-trail --fit writes it) is named where the
// observer looks, its times as the ones to submit; the window's readouts are untouched.
TEST_F(ToolTipTest, TheFitBesideTheProfileIsNamed)
{
    EnterExampleFolder();
    const char* const fits[] = {
        // times from the information file
        R"({"profile": "example.csv", "ok": true, "edges": {"disappearance": {"position": 702.61, "sigma": 0.05}, "reappearance": {"position": 771.29, "sigma": 0.06}}, "event": {"found": true}, "times": {"disappearance": {"utc": "03:14:12.345", "sigma": 0.0131}, "reappearance": {"utc": "03:14:14.678", "sigma": 0.0142}}, "confirmed": null})",
        // no exposure times: rows
        R"({"profile": "example.csv", "ok": true, "edges": {"disappearance": {"position": 702.61, "sigma": 0.05}, "reappearance": {"position": 771.29, "sigma": 0.06}}, "event": {"found": true}})",
        R"({"profile": "example.csv", "ok": true, "edges": {}, "event": {"found": false, "false_alarm_probability": 0.168}})",
        "not a fit",
    };
    const char* const expected[] = {
        "The fit beside this profile (example-fit.json): D 03:14:12.345 UTC \u00b1 0.013 s, "
        "R 03:14:14.678 UTC \u00b1 0.014 s (1 sigma);\nits times are the ones to submit.",
        "The fit beside this profile (example-fit.json): D row 702.61 \u00b1 0.05, "
        "R row 771.29 \u00b1 0.06 (1 sigma);\nits times are the ones to submit.",
        "The fit beside this profile (example-fit.json) finds no significant event "
        "(false-alarm probability 0.168).",
        "",
    };
    LoadThroughDialog("example.csv");
    const QString labels = Text("Label17") + Text("Label9") + Text("Label18");
    const QString loadTip = TipOf("Load");
    EXPECT_EQ(PlotTip(), "") << "no fit beside the profile yet";
    for (size_t i = 0; i < std::size(fits); ++i) {
        QFile json(folder->filePath("example-fit.json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(fits[i]);
        json.close();
        const QString note = QString::fromUtf8(expected[i]);
        EXPECT_EQ(PlotTip(), note) << i;
        EXPECT_EQ(TipOf("Load"), note.isEmpty() ? loadTip : loadTip + "\n" + note) << i;
    }
    EXPECT_EQ(Text("Label17") + Text("Label9") + Text("Label18"), labels);
}

} // namespace
} // namespace lumentrace::ui::test
