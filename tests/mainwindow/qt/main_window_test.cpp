// The main window at start-up and the controls' link to their models.

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <stdexcept>

#include "rules/cp1252.h"
#include "mainwindow/qt/colours.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

using MainWindowTest = UiTest;

TEST_F(MainWindowTest, StartsAsTheFixedWindowWithNothingLoaded)
{
    EXPECT_EQ(window->windowTitle(), "LUMENTRACE - Asteroid Occultation Drift-Scan Analyzer");
    EXPECT_EQ(window->size(), QSize(497, 361));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());

    for (const char* hidden : {"HScroll1", "HScroll2", "Label19", "Command1", "Command2",
                               "Picture5", "Picture6"})
        EXPECT_FALSE(Find<QWidget>(hidden)->isVisible()) << hidden;
    for (const char* shown : {"Load", "Smooth", "Back", "Export", "Picture1", "Label20"})
        EXPECT_TRUE(Find<QWidget>(shown)->isVisible()) << shown;
    EXPECT_FALSE(Find<QWidget>("Command3")->isEnabled());
    EXPECT_EQ(Text("Label20"), "Ver.2018.11");
    EXPECT_EQ(Text("Label1"), "Trail Start");
    EXPECT_EQ(Text("Label17"), "");
    EXPECT_EQ(Find<QLabel>("Label9")->toolTip(), "Brightness");
    EXPECT_EQ(window->Logic().ZoomWidth, 96);
    // The strip under the plot shows the version and credit labels in the full view.
    EXPECT_EQ(window->childAt(Find<QWidget>("Label20")->geometry().center()),
              Find<QWidget>("Label20"));
}

TEST_F(MainWindowTest, ButtonsAndPlotChangeNothingVisibleBeforeALoad)
{
    const QImage before = Grab();
    for (const char* name : {"Smooth", "Back", "Export"})
        QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
    ClickPlot({200, 60});
    ClickPlot({300, 60}, Qt::RightButton);
    // Buttons take the focus when clicked; the picture is compared without a focus frame.
    window->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Grab(), before);
}

TEST_F(MainWindowTest, MovingOverThePlotTakesTheFocusFromATextBox)
{
    auto* text1 = Find<QLineEdit>("Text1");
    text1->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(text1->hasFocus());
    QTest::mouseMove(Find<QWidget>("Picture1"), {100, 50});
    QTest::mouseMove(Find<QWidget>("Picture1"), {120, 50});
    EXPECT_TRUE(Find<QWidget>("Picture1")->hasFocus());
}

TEST_F(MainWindowTest, TypingReachesTheModelWithinTheLengthLimit)
{
    auto* text1 = Find<QLineEdit>("Text1");
    QTest::keyClicks(text1, "03:14:10.0099");
    EXPECT_EQ(window->Logic().Text1.Text(), "03:14:10.00");
    EXPECT_EQ(text1->text(), "03:14:10.00");

    // What the logic writes shows at once, cut to the limit, with ± as one character.
    window->Logic().Text3.SetText(std::string(1, kPlusMinus) + "0.005");
    EXPECT_EQ(Find<QLineEdit>("Text3")->text(), QString::fromUtf8("\u00B10.00"));
    auto* date = Find<QLineEdit>("EventDate");
    QTest::keyClicks(date, "5 M");
    QKeyEvent umlaut(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\u00E4"));
    QApplication::sendEvent(date, &umlaut);
    QTest::keyClicks(date, "rz");
    EXPECT_EQ(window->Logic().EventDate.Text(), "5 M\xE4rz");
}

TEST_F(MainWindowTest, TypedCharactersOutsideWindows1252BecomeTheirEquivalentOrAreRefused)
{
    struct Case {
        const char* box;
        const char* before;    // Windows-1252, set by the logic
        int caret;             // where the user types
        const char8_t* typed;  // one keystroke's text, or a pasted piece
        const char8_t* shown;  // the box afterwards
        int caretAfter;
        const char* model;     // Windows-1252
    };
    const Case cases[] = {
        {"EventDate", "201811-05", 4, u8"\u2212", u8"2018-11-05", 5, "2018-11-05"},  // minus sign
        {"Text1", "0314:10.00", 2, u8"\uFF1A", u8"03:14:10.00", 3, "03:14:10.00"},   // fullwidth colon
        {"EventDate", "Run A", 4, u8"\u2033", u8"Run \"A", 5, "Run \"A"},          // double prime
        {"EventDate", "Nov 2018", 4, u8"5\u202F", u8"Nov 5\u00A02018", 6, "Nov 5\xA0" "2018"},
        // typographic quotes are Windows-1252 characters of their own and stay
        {"EventDate", "Run ", 4, u8"\u201CA\u201D", u8"Run \u201CA\u201D", 7, "Run \x93" "A\x94"},
        // no equivalent: the keystroke is refused, the text and the caret stay
        {"EventDate", "2018-11-05", 4, u8"\u0416", u8"2018-11-05", 4, "2018-11-05"},
        {"EventDate", "2018-11-05", 4, u8"\U0001F600", u8"2018-11-05", 4, "2018-11-05"},
        {"Text2", "03:14:22.00", 8, u8"\u22125", u8"03:14:22.00", 8, "03:14:22.00"},  // full box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " + " + reinterpret_cast<const char*>(c.typed));
        auto* box = Find<QLineEdit>(c.box);
        TextBox& model = c.box == std::string("Text1")   ? window->Logic().Text1
                         : c.box == std::string("Text2") ? window->Logic().Text2
                                                         : window->Logic().EventDate;
        model.SetText(c.before);
        box->setCursorPosition(c.caret);
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier,
                      QString::fromUtf8(reinterpret_cast<const char*>(c.typed)));
        QApplication::sendEvent(box, &key);
        EXPECT_EQ(box->text().toStdString(), reinterpret_cast<const char*>(c.shown));
        EXPECT_EQ(box->cursorPosition(), c.caretAfter);
        EXPECT_EQ(model.Text(), c.model);
    }
}

TEST_F(MainWindowTest, LogicChangesShowAtOnce)
{
    Form1& logic = window->Logic();
    logic.Label10.SetCaption("03:14:15.50");
    logic.Smooth.SetBackground(kFilterOnColour);
    logic.Command2.SetVisible(true);
    EXPECT_EQ(Text("Label10"), "03:14:15.50");
    EXPECT_EQ(Find<QPushButton>("Smooth")->palette().color(QPalette::Button), QColor(255, 255, 128));
    EXPECT_TRUE(Find<QWidget>("Command2")->isVisible());
    logic.Picture1.SetEnabled(false);
    EXPECT_FALSE(Find<QWidget>("Picture1")->isEnabled());
}

// The zoom bar runs from its minimum (left, wide) to its maximum (right, narrow): a click
// on its right arrow must narrow the view, and each click reaches the change handler.
TEST_F(MainWindowTest, ReversedBarMovesTowardItsMaximumOnTheRightArrow)
{
    ScrollBar& model = window->Logic().HScroll2;
    int changes = 0;
    model.onChange = [&changes] { ++changes; };
    model.SetMin(1000);
    model.SetMax(32);
    model.SetSmallChange(8);
    model.SetValue(500);
    model.SetVisible(true);
    changes = 0;
    auto* bar = Find<QScrollBar>("HScroll2");
    ASSERT_TRUE(bar->invertedAppearance());
    QTest::mouseClick(bar, Qt::LeftButton, {}, {bar->width() - 4, bar->height() / 2});
    EXPECT_EQ(model.Value(), 492);
    QTest::mouseClick(bar, Qt::LeftButton, {}, {4, bar->height() / 2});
    EXPECT_EQ(model.Value(), 500);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(bar->value(), 500);
}

TEST_F(MainWindowTest, DraggingTheThumbScrollsAndTheReleaseChangesOnceMore)
{
    ScrollBar& model = window->Logic().HScroll1;
    int changes = 0;
    int scrolls = 0;
    model.onChange = [&changes] { ++changes; };
    model.onScroll = [&scrolls] { ++scrolls; };
    model.SetMax(400);
    model.SetLargeChange(96);
    model.SetVisible(true);
    changes = 0;
    auto* bar = Find<QScrollBar>("HScroll1");
    // Thumb position at value 0: just right of the left arrow.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect thumb =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QPoint grip = thumb.center();
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    for (int dx = 20; dx <= 100; dx += 20) QTest::mouseMove(bar, grip + QPoint(dx, 0));
    EXPECT_GT(model.Value(), 0);
    EXPECT_GE(scrolls, 3);
    EXPECT_EQ(changes, 0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(100, 0));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar->value(), model.Value());
}

TEST_F(MainWindowTest, AFaultWhileAnArrowIsHeldShowsOneMessageOnly)
{
    ScrollBar& model = window->Logic().HScroll1;
    model.SetMax(400);
    model.SetVisible(true);
    model.onChange = [] { throw std::out_of_range("row outside the table"); };
    auto* bar = Find<QScrollBar>("HScroll1");
    const QPoint arrow(bar->width() - 4, bar->height() / 2);
    const QStringList texts = AnswerMessages([&] {
        QTest::mousePress(bar, Qt::LeftButton, {}, arrow);
        QTest::qWait(700);  // long enough for the arrow's auto-repeat to start
        QTest::mouseRelease(bar, Qt::LeftButton, {}, arrow);
    });
    EXPECT_EQ(texts.size(), 1);
}

TEST(PlotCodes, ButtonsShiftsAndKeysAsTheHandlersExpect)
{
    EXPECT_EQ(ButtonCode(Qt::LeftButton), 1);
    EXPECT_EQ(ButtonCode(Qt::RightButton), 2);
    EXPECT_EQ(ButtonCode(Qt::MiddleButton), 4);
    EXPECT_EQ(ButtonCode(Qt::LeftButton | Qt::MiddleButton), 5);
    EXPECT_EQ(ShiftCode(Qt::ShiftModifier | Qt::AltModifier), 5);
    EXPECT_EQ(ShiftCode(Qt::ControlModifier), 2);
    EXPECT_EQ(KeyCode(Qt::Key_Up), 38);
    EXPECT_EQ(KeyCode(Qt::Key_Down), 40);
    EXPECT_EQ(KeyCode(Qt::Key_A), 65);
}

}  // namespace
}  // namespace lumentrace::ui::test
