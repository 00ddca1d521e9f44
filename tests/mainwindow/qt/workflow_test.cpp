// A measuring session on the real widgets: load the example, zoom, place the four marks,
// filter, save and go back, each step through the mouse and the buttons.

#include <QFile>
#include <QWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <vector>

#include "support/fixture.h"
#include "mainwindow/qt/colours.h"
#include "mainwindow/qt/text.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

// Edges of the example profile as tools/make_example.cpp generates it, in samples.
constexpr double kTrailStart = 180.4;
constexpr double kDisappear = 702.6;
constexpr double kReappear = 771.3;
constexpr double kTrailEnd = 1320.7;

struct Click {
    int button;
    float x;
    float y;
};

class WorkflowTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        EnterExampleFolder();
        LoadThroughDialog("example.csv");
        QApplication::processEvents();
        ASSERT_EQ(Text("Label17"), "  example");
    }

    // Clicks the plot where the sample lies, and keeps the click in user units for a replay.
    void ClickAtSample(double sample, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint pixel(PixelOfSample(sample), 60);
        const QPointF user = window->Surface().ToUser(pixel);
        clicks.push_back({ButtonCode(button), static_cast<float>(user.x()),
                          static_cast<float>(user.y())});
        ClickPlot(pixel, button);
    }

    void PlaceFourMarks()
    {
        ClickAtSample(kTrailStart);  // zooms in
        ClickAtSample(kTrailStart);
        ClickAtSample(kDisappear, Qt::RightButton);
        ClickAtSample((kDisappear + kReappear) / 2);
        ClickAtSample(kDisappear);
        ClickAtSample(kReappear);
        ClickAtSample(kTrailEnd, Qt::RightButton);
        ClickAtSample(kTrailEnd);
        ClickAtSample(kTrailEnd);
    }

    static double Position(const QString& readout)
    {
        const QRegularExpressionMatch m = QRegularExpression(R"(^X:\s+([0-9.]+)$)").match(readout);
        EXPECT_TRUE(m.hasMatch()) << readout.toStdString();
        return m.captured(1).toDouble();
    }
    // Seconds of the minute from a time readout "hh:mm:ss.ss".
    static double Seconds(const QString& readout)
    {
        const QRegularExpressionMatch m =
            QRegularExpression(R"(03:14:([0-9]{2}\.[0-9]+))").match(readout);
        EXPECT_TRUE(m.hasMatch()) << readout.toStdString();
        return m.captured(1).toDouble();
    }

    std::vector<Click> clicks;
};

const char* const kReadouts[] = {"Label5", "Label6", "Label7", "Label8", "Label10",
                                 "Label11", "Label13", "Label14", "Label15"};

TEST_F(WorkflowTest, FourMarkClicksGiveThePositionsTimesUncertaintiesAndDuration)
{
    PlaceFourMarks();
    EXPECT_EQ(window->Logic().MarkCount, 4);
    EXPECT_NEAR(Position(Text("Label5")), kTrailStart, 0.5);
    EXPECT_NEAR(Position(Text("Label6")), kDisappear, 0.5);
    EXPECT_NEAR(Position(Text("Label7")), kReappear, 0.5);
    EXPECT_NEAR(Position(Text("Label8")), kTrailEnd, 0.5);
    // 12 s from the trail start to its end (example.txt) put the events near 15.5 s and
    // 16.2 s past 03:14, 0.72 s apart; the reference lines shift them by a few 0.01 s.
    EXPECT_NEAR(Seconds(Text("Label10")), 15.50, 0.1);
    EXPECT_NEAR(Seconds(Text("Label11")), 16.22, 0.1);
    const QRegularExpressionMatch duration =
        QRegularExpression(R"(^Duration:\s+([0-9]+\.[0-9]+)\s+seconds$)").match(Text("Label15"));
    ASSERT_TRUE(duration.hasMatch()) << Text("Label15").toStdString();
    EXPECT_NEAR(duration.captured(1).toDouble(), 0.72, 0.05);
    EXPECT_TRUE(Text("Label13").startsWith(QChar(0x00B1))) << Text("Label13").toStdString();
    EXPECT_TRUE(Text("Label14").startsWith(QChar(0x00B1))) << Text("Label14").toStdString();

    // The same clicks handed straight to the logic give the same readouts to the letter.
    lumentrace::test::Fixture replay;
    ASSERT_TRUE(replay.form.LoadFromDialog(NativePath(QDir::toNativeSeparators(folder->path())),
                                           "example.csv"));
    for (const Click& c : clicks) replay.form.Picture1_MouseDown(c.button, 0, c.x, c.y);
    const Label* replayed[] = {&replay.form.Label5,  &replay.form.Label6,  &replay.form.Label7,
                               &replay.form.Label8,  &replay.form.Label10, &replay.form.Label11,
                               &replay.form.Label13, &replay.form.Label14, &replay.form.Label15};
    for (size_t i = 0; i < std::size(kReadouts); ++i)
        EXPECT_EQ(Text(kReadouts[i]), FromCp1252(replayed[i]->Caption())) << kReadouts[i];

    // The picture for the documentation: all four marks in the full view.
    const QString shot = qEnvironmentVariable("LUMENTRACE_SCREENSHOT");
    if (!shot.isEmpty()) {
        ClickAtSample(kTrailEnd, Qt::RightButton);
        QTest::mouseMove(Find<QWidget>("Picture1"), {PixelOfSample(kDisappear), 40});
        Grab().save(shot);
    }
}

TEST_F(WorkflowTest, ZoomedViewShowsThePanBarAndTheZoomBarEndsAndARightClickReturns)
{
    const QPoint strip = Find<QWidget>("Label20")->geometry().center();
    ClickAtSample(kDisappear);
    Form1& logic = window->Logic();
    EXPECT_EQ(logic.PlotWidth, 96);
    EXPECT_EQ(Find<QWidget>("Picture1")->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(window->childAt(strip), Find<QWidget>("HScroll1"));
    auto* smooth = Find<QWidget>("Smooth");
    auto* zoom = Find<QScrollBar>("HScroll2");
    EXPECT_EQ(window->childAt(smooth->geometry().center()), smooth);
    EXPECT_EQ(window->childAt(smooth->geometry().left() - 8, smooth->geometry().center().y()), zoom);
    EXPECT_EQ(window->childAt(smooth->geometry().right() + 8, smooth->geometry().center().y()), zoom);

    // The zoom bar's right arrow narrows by its small change of 8; the pan bar's right
    // arrow moves the view by one sample and redraws.
    QTest::mouseClick(zoom, Qt::LeftButton, {}, {zoom->width() - 4, zoom->height() / 2});
    EXPECT_EQ(logic.PlotWidth, 88);
    const int16_t pan = logic.PanValue();
    const QImage before = Grab();
    auto* panBar = Find<QScrollBar>("HScroll1");
    QTest::mouseClick(panBar, Qt::LeftButton, {}, {panBar->width() - 4, panBar->height() / 2});
    EXPECT_EQ(logic.PanValue(), pan + 1);
    EXPECT_NE(Grab(), before);

    ClickAtSample(kDisappear, Qt::RightButton);
    EXPECT_EQ(logic.PlotWidth, logic.LastIndex);
    EXPECT_FALSE(panBar->isVisible());
    EXPECT_EQ(Find<QWidget>("Picture1")->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(window->childAt(strip), Find<QWidget>("Label20"));
}

// A double-click through the platform, as a mouse gives it: press, release, and a second
// press that Qt turns into a double-click event.
TEST_F(WorkflowTest, ADoubleClickOnThePlotIsOneClick)
{
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    auto* plot = Find<QWidget>("Picture1");
    const auto doubleClickAt = [&](double sample) {
        const QPoint pixel(PixelOfSample(sample), 60);
        QTest::mouseMove(plot, pixel);
        QTest::mouseDClick(handle, Qt::LeftButton, {}, handle->mapFromGlobal(plot->mapToGlobal(pixel)));
    };
    Form1& logic = window->Logic();

    // In the full view: one zoom, and no mark read in the new scale.
    doubleClickAt(kTrailStart);
    EXPECT_EQ(logic.PlotWidth, 96);
    EXPECT_EQ(logic.MarkCount, 0);
    EXPECT_EQ(Text("Label5").toStdString(), "");

    // In a zoomed view: one mark, at the place aimed at.
    doubleClickAt(kTrailStart);
    EXPECT_EQ(logic.MarkCount, 1);
    EXPECT_NEAR(Position(Text("Label5")), kTrailStart, 0.5);
    EXPECT_EQ(Text("Label6").toStdString(), "");
}

TEST_F(WorkflowTest, TheCursorReadoutAndCtrlUpReachTheHandlers)
{
    auto* text1 = Find<QLineEdit>("Text1");
    text1->setFocus();
    QApplication::processEvents();
    auto* plot = Find<QWidget>("Picture1");
    QTest::mouseMove(plot, {PixelOfSample(kDisappear), 50});
    QTest::mouseMove(plot, {PixelOfSample(kDisappear) + 1, 50});
    EXPECT_TRUE(plot->hasFocus());
    EXPECT_TRUE(Text("Label9").startsWith("X ")) << Text("Label9").toStdString();
    EXPECT_TRUE(Text("Label18").startsWith("Width: ")) << Text("Label18").toStdString();

    ClickAtSample(kDisappear);
    QTest::mouseMove(plot, {PixelOfSample(kDisappear - 20), 50});
    Form1& logic = window->Logic();
    const int16_t row = logic.CursorIndex;
    const float was = logic.Work(row);
    QTest::keyClick(plot, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_GT(logic.Work(row), was);
}

TEST_F(WorkflowTest, FilterColourSaveDataAndBackToAnEmptyDisplay)
{
    PlaceFourMarks();
    auto* smooth = Find<QPushButton>("Smooth");
    QTest::mouseClick(smooth, Qt::LeftButton);
    EXPECT_EQ(smooth->palette().color(QPalette::Button), QColor(255, 255, 128));
    QTest::mouseClick(smooth, Qt::LeftButton);
    EXPECT_EQ(smooth->palette().color(QPalette::Button), SystemColour(kSysScrollBar));

    // The report lands next to the profile.
    QTest::mouseClick(Find<QPushButton>("Export"), Qt::LeftButton);
    QFile report(folder->filePath("example Export.csv"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString content = QString::fromLatin1(report.readAll());
    EXPECT_TRUE(content.startsWith("#"));
    EXPECT_TRUE(content.contains(Text("Label10"))) << Text("Label10").toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Four BACKs take the marks away, the fifth clears the display.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(Find<QPushButton>("Back"), Qt::LeftButton);
    EXPECT_EQ(Text("Label17"), "");
    for (const char* readout : kReadouts) EXPECT_EQ(Text(readout), "") << readout;
    EXPECT_EQ(Find<QLineEdit>("Text1")->text(), "");
    EXPECT_FALSE(Find<QWidget>("HScroll1")->isVisible());
    const QImage plot = Find<QWidget>("Picture1")->grab().toImage();
    const QColor desktop = SystemColour(kSysDesktop);
    bool empty = true;
    for (int y = 0; y < plot.height() && empty; ++y)
        for (int x = 0; x < plot.width() && empty; ++x) empty = plot.pixelColor(x, y) == desktop;
    EXPECT_TRUE(empty);
}

TEST_F(WorkflowTest, TimesTypedAfterTheMarksTakeEffectOnEnterOrOnLeavingTheBox)
{
    PlaceFourMarks();
    const double disappearance = Seconds(Text("Label10"));
    const QString duration = Text("Label15");
    auto* text1 = Find<QLineEdit>("Text1");
    auto* text2 = Find<QLineEdit>("Text2");
    auto retype = [](QLineEdit* box, const char* text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    };

    // An exposure twice as long (03:14:10 to 03:14:34) doubles the time from its start.
    retype(text2, "03:14:34.00");
    EXPECT_EQ(Seconds(Text("Label10")), disappearance); // typing alone changes nothing
    QTest::keyClick(text2, Qt::Key_Return);
    EXPECT_NEAR(Seconds(Text("Label10")), 10 + 2 * (disappearance - 10), 0.03);
    EXPECT_NE(Text("Label15"), duration);

    // Leaving a changed box computes as well: the exposure starts a second later.
    const double doubled = Seconds(Text("Label10"));
    retype(text1, "03:14:11.00");
    EXPECT_EQ(Seconds(Text("Label10")), doubled);
    QTest::mouseClick(Find<QLineEdit>("Text3"), Qt::LeftButton);
    EXPECT_FALSE(text1->hasFocus());
    EXPECT_GT(Seconds(Text("Label10")), doubled + 0.5);

    // An illegal text on Enter gives the message once, and no earlier time stays shown.
    const QStringList messages = AnswerMessages([&] {
        retype(text1, "12:34");
        QTest::keyClick(text1, Qt::Key_Return);
    });
    EXPECT_EQ(messages, QStringList{"Illegal Time Entry!"}) << messages.join(" | ").toStdString();
    for (const char* readout : {"Label10", "Label11", "Label13", "Label14", "Label15"})
        EXPECT_EQ(Text(readout), "") << readout;
}

}  // namespace
}  // namespace lumentrace::ui::test
