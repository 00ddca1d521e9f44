// The labels' text as the observer reads it: one face per label, every letter inside the
// part of its box that shows, long names cut with "…" and whole in a tooltip, and whole
// names in the load dialog's file list.

#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>

#include "mainwindow/qt/layout.h"
#include "mainwindow/qt/load_dialog.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

const QString kLongName = "chariklo_20170622_onduruquea";
const QString kEllipsis = QString(QChar(0x2026));

// --- Placing a text in a room -------------------------------------------------------

struct PlaceCase {
    const char* text;
    double points;
    QSize room;
    Qt::Alignment align;
    Overflow overflow;
    bool narrowed;
    bool cut;
};

using PlaceTextCases = AppCases<PlaceCase>;

TEST_P(PlaceTextCases, EveryLetterLiesWithinTheRoomsWidthAtItsAlignment)
{
    const PlaceCase& c = GetParam();
    const QFont font = WindowFont(Face::Symbol, c.points);
    const QRect room(QPoint(5, 3), c.room);
    const PlacedText placed = PlaceText(font, c.text, room, c.align, c.overflow);

    EXPECT_EQ(placed.font.stretch() < 100, c.narrowed) << placed.font.stretch();
    EXPECT_EQ(placed.shown != c.text, c.cut) << placed.shown.toStdString();
    if (c.cut) {
        EXPECT_TRUE(placed.shown.endsWith(kEllipsis));
        EXPECT_TRUE(QString(c.text).startsWith(placed.shown.chopped(1)));
    }
    // The ink is what the font's metrics give for the shown text at the baseline.
    EXPECT_EQ(
        placed.ink,
        QFontMetricsF(placed.font).tightBoundingRect(placed.shown).translated(placed.baseline));
    EXPECT_GE(placed.ink.left(), room.left());
    EXPECT_LE(placed.ink.right(), room.left() + room.width());
    EXPECT_GE(placed.ink.top(), room.top());
    const double before = placed.ink.left() - room.left();
    const double after = room.left() + room.width() - placed.ink.right();
    if (c.align & Qt::AlignHCenter)
        EXPECT_LE(std::abs(before - after), 1.0);
    else if (c.align & Qt::AlignRight)
        EXPECT_LE(after, 2.0);
    else
        EXPECT_LE(before, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PlaceTextCases,
    ::testing::Values(
        PlaceCase{"Trail Start", 12, {97, 17}, Qt::AlignHCenter, Overflow::Narrow, false, false},
        PlaceCase{"Disappearance", 12, {97, 17}, Qt::AlignHCenter, Overflow::Narrow, true, false},
        PlaceCase{"Width  2652", 9.75, {161, 17}, Qt::AlignRight, Overflow::Narrow, false, false},
        // Half the width is as narrow as letters go; the rest is cut.
        PlaceCase{"Disappearance and Reappearance",
                  12,
                  {60, 17},
                  Qt::AlignHCenter,
                  Overflow::Narrow,
                  true,
                  true},
        PlaceCase{"  chariklo_20170622_onduruquea",
                  9.75,
                  {161, 17},
                  Qt::AlignLeft,
                  Overflow::Elide,
                  false,
                  true},
        PlaceCase{"  example", 9.75, {161, 17}, Qt::AlignLeft, Overflow::Elide, false, false}));

TEST(WindowLabelTest, ATransparentLabelReachesBelowItsBoxWhereItsDescendersNeedIt)
{
    App();
    QWidget parent;
    parent.resize(200, 100);
    const QRect box(10, 20, 100, 12); // lower than a 16-pixel face's line
    WindowLabel transparent(&parent);
    transparent.setFont(WindowFont(Face::Symbol, 12));
    transparent.setText("Reappearance");
    transparent.SetBox(box);
    WindowLabel filled(&parent);
    filled.setFont(transparent.font());
    filled.setText("Reappearance");
    filled.setAutoFillBackground(true);
    filled.SetBox(box);

    EXPECT_EQ(filled.geometry(), box);
    EXPECT_EQ(transparent.Box(), box);
    EXPECT_EQ(transparent.geometry().topLeft(), box.topLeft());
    EXPECT_GT(transparent.height(), box.height());
    const PlacedText placed = transparent.Placed();
    // The letters start at the box's top; the descenders run past its bottom, but not
    // past the widget's.
    EXPECT_GE(placed.ink.top(), 0);
    EXPECT_LE(placed.ink.top(), 1);
    EXPECT_GT(placed.ink.bottom(), box.height());
    EXPECT_LE(placed.ink.bottom(), transparent.height());
}

// The label keeps its last placing between paints; each input of it must place it afresh.
TEST(WindowLabelTest, IsPlacedAfreshWhenItsTextFontOrRoomChanges)
{
    App();
    QWidget parent;
    parent.resize(300, 100);
    WindowLabel label(&parent, Overflow::Elide);
    label.setFont(WindowFont(Face::Symbol, 9.75));
    label.SetBox(QRect(0, 0, 161, 17));
    auto expectPlacedAsNew = [&label](const char* after) {
        const PlacedText placed = label.Placed();
        const PlacedText fresh = PlaceText(label.font(), label.text(), label.contentsRect(),
                                           label.alignment(), Overflow::Elide);
        EXPECT_EQ(placed.shown, fresh.shown) << after;
        EXPECT_EQ(placed.font, fresh.font) << after;
        EXPECT_EQ(placed.baseline, fresh.baseline) << after;
    };
    label.setText("example");
    expectPlacedAsNew("a short text");
    label.setText(kLongName + kLongName);
    expectPlacedAsNew("a long text");
    EXPECT_TRUE(label.Placed().shown.endsWith(kEllipsis));
    label.setFont(WindowFont(Face::Symbol, 6));
    expectPlacedAsNew("a smaller font");
    label.setAlignment(Qt::AlignRight);
    expectPlacedAsNew("another alignment");
    label.setContentsMargins(0, 0, 40, 0);
    expectPlacedAsNew("a narrower room");
    label.setText("example");
    expectPlacedAsNew("the short text again");
    EXPECT_EQ(label.Placed().shown, "example");
}

// --- The face a label is drawn in -------------------------------------------------------

struct FamilyCase {
    const char* named;
    QStringList substitutes;
    const char* chosen;
};

using LabelFamilyCases = AppCases<FamilyCase>;

TEST_P(LabelFamilyCases, IsTheFirstFamilyThatHasTheLatinLetters)
{
    const FamilyCase& c = GetParam();
    EXPECT_EQ(LabelFamily(c.named, c.substitutes), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(Families, LabelFamilyCases,
                         ::testing::Values(
                             // Installed with digits and signs but no letters (fonts-opensymbol).
                             FamilyCase{
                                 "OpenSymbol", {"No Such Face", "DejaVu Sans"}, "DejaVu Sans"},
                             FamilyCase{"DejaVu Sans", {"Liberation Sans"}, "DejaVu Sans"},
                             FamilyCase{"No Such Face", {"Nor This One"}, "No Such Face"}));

// --- The window's labels ------------------------------------------------------------------

// The widgets stacked in front of w among its siblings, visible and not transparent.
std::vector<QWidget*> OpaqueInFront(QWidget* w)
{
    std::vector<QWidget*> front;
    const QObjectList& siblings = w->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        auto* other = qobject_cast<QWidget*>(siblings[i]);
        if (!other || !other->isVisible() || other->isWindow()) continue;
        if (qobject_cast<QLabel*>(other) && !other->autoFillBackground()) continue;
        front.push_back(other);
    }
    return front;
}

// Every letter of each label with a text lies inside the label (nothing clipped), within
// its box's width and below its top, under no control in front of it, and clear of the
// controls beside it; and every letter comes from the label's one face.
void ExpectLettersWholeAndInOneFace(QWidget* window)
{
    int checked = 0;
    for (auto* label : window->findChildren<WindowLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        ++checked;
        const std::string name = label->objectName().toStdString();
        const PlacedText placed = label->Placed();
        const QRectF ink = placed.ink.translated(label->pos());
        const QRect box = label->Box();
        EXPECT_TRUE(QRectF(label->geometry()).contains(ink)) << name;
        EXPECT_GE(ink.left(), box.left()) << name;
        EXPECT_LE(ink.right(), box.left() + box.width()) << name;
        EXPECT_GE(ink.top(), box.top()) << name;
        // A control in front hides letters under it; one edge to edge makes them touch.
        const QRectF beside = ink.adjusted(-1, 0, 1, 0);
        for (QWidget* other : OpaqueInFront(label))
            EXPECT_FALSE(QRectF(other->geometry()).intersects(beside))
                << name << " under " << other->objectName().toStdString();

        const QRawFont face = QRawFont::fromFont(placed.font);
        for (QChar c : placed.shown)
            EXPECT_TRUE(face.supportsCharacter(c)) << name << ": " << QString(c).toStdString()
                                                   << " not in " << face.familyName().toStdString();
    }
    EXPECT_GT(checked, 0);
}

class WindowLabelsTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        EnterExampleFolder();
        // The example under a real profile's long name.
        ASSERT_TRUE(QFile::copy("example.csv", kLongName + ".csv"));
        ASSERT_TRUE(QFile::copy("example.txt", kLongName + ".txt"));
    }
    // Zooms in at each of the example's four edges, places the mark there and returns to
    // the full view; then points at the disappearance for the cursor readout.
    void PlaceFourMarks()
    {
        for (double sample : {180.4, 702.6, 771.3, 1320.7}) {
            ClickPlot({PixelOfSample(sample), 60});
            ClickPlot({PixelOfSample(sample), 60});
            ClickPlot({PixelOfSample(sample), 60}, Qt::RightButton);
        }
        QTest::mouseMove(Find<QWidget>("Picture1"), {PixelOfSample(702.6), 40});
    }
    static QString ToolTipShownOver(QWidget* widget)
    {
        const QPoint at = widget->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    }
};

TEST_F(WindowLabelsTest, LettersAreWholeAndInOneFaceAtStartUp)
{
    ExpectLettersWholeAndInOneFace(window.get());
    // The labels named in the letterless symbol font are drawn in a Latin face.
    for (const char* name : {"Label1", "Label9", "Label17", "Label20"})
        EXPECT_EQ(QFontInfo(Find<QLabel>(name)->font()).family(),
                  LabelFamily("OpenSymbol", {"DejaVu Sans", "Liberation Sans", "Arial"}))
            << name;
}

TEST_F(WindowLabelsTest, LettersAreWholeAndInOneFaceWithEveryReadoutFilled)
{
    for (const QString& file : {QString("example.csv"), kLongName + ".csv"}) {
        LoadThroughDialog(file);
        PlaceFourMarks();
        ASSERT_EQ(window->Logic().MarkCount, 4) << file.toStdString();
        ASSERT_FALSE(Text("Label15").isEmpty());
        ASSERT_FALSE(Text("Label9").isEmpty());
        ExpectLettersWholeAndInOneFace(window.get());
    }
}

TEST_F(WindowLabelsTest, TheHeadingsDescendersShowAboveTheReadoutsBelowThem)
{
    const qreal ratio = window->devicePixelRatioF();
    const QImage shown = Grab();
    for (const char* name : {"Label2", "Label3"}) {
        auto* heading = Find<WindowLabel>(name);
        const QRectF ink = heading->Placed().ink.translated(heading->pos());
        // Dark-blue lettering, antialiased over the window's grey.
        QRect drawn;
        QRect area = heading->geometry().adjusted(0, 0, 0, 4);
        area.setBottom(std::min(area.bottom(), Find<QWidget>("Label7")->geometry().top() - 1));
        const QRect device(area.topLeft() * ratio, area.size() * ratio);
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c.blue() - c.red() > 60 && c.green() < 140) drawn |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(drawn.isEmpty()) << name;
        // The "pp" reach the bottom of the face's descent, and the readout lies below.
        EXPECT_NEAR((drawn.bottom() + 1) / ratio, ink.bottom(), 1.0) << name;
        EXPECT_LE(ink.bottom(), Find<QWidget>("Label7")->geometry().top()) << name;
    }
}

TEST_F(WindowLabelsTest, TheFileNameStripCutsALongNameAndShowsItWholeInTheTooltip)
{
    struct Case {
        QString file;
        bool cut;
    };
    auto* strip = Find<WindowLabel>("Label17");
    for (const Case& c : {Case{"example.csv", false}, Case{kLongName + ".csv", true}}) {
        LoadThroughDialog(c.file);
        const QString name = c.file.chopped(4);
        EXPECT_EQ(strip->text(), "  " + name); // the logic's caption stays whole
        const QString shown = strip->Placed().shown;
        EXPECT_EQ(shown != strip->text(), c.cut) << shown.toStdString();
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
            EXPECT_GT(shown.size(), 12) << shown.toStdString();
            EXPECT_EQ(ToolTipShownOver(strip), name);
        } else {
            EXPECT_EQ(ToolTipShownOver(strip), "File Name");
        }
    }
}

// --- The load dialog ------------------------------------------------------------------------

TEST_F(WindowLabelsTest, TheDialogListsWholeNamesAndItsCaptionsKeepClearOfTheirControls)
{
    QFile::copy("example.csv", kLongName + " Export.csv");
    QTest::mouseClick(Find<QPushButton>("Load"), Qt::LeftButton);
    LoadDialog* dialog = window->Dialog();
    ASSERT_NE(dialog, nullptr);
    auto* files = dialog->findChild<QListWidget*>("File1");
    ASSERT_EQ(files->count(), 3);
    QApplication::processEvents();

    // The widest name is wider than the list: the list scrolls sideways to its end.
    int widest = 0;
    for (int i = 0; i < files->count(); ++i) {
        QListWidgetItem* item = files->item(i);
        const int width = files->fontMetrics().horizontalAdvance(item->text());
        widest = std::max(widest, width);
        EXPECT_EQ(item->toolTip(), item->text());
        EXPECT_GE(files->visualItemRect(item).width(), width) << item->text().toStdString();
    }
    ASSERT_GT(widest, files->viewport()->width());
    QScrollBar* sideways = files->horizontalScrollBar();
    EXPECT_TRUE(sideways->isVisible());
    EXPECT_GE(sideways->maximum() + files->viewport()->width(), widest);

    // The selected long name shows cut in the name strip and whole in its tooltip.
    QListWidgetItem* report = files->findItems(kLongName + " Export.csv", Qt::MatchExactly).front();
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualItemRect(report).center());
    auto* selected = dialog->findChild<WindowLabel*>("Label2");
    ASSERT_EQ(selected->text(), report->text());
    EXPECT_TRUE(selected->Placed().shown.endsWith(kEllipsis));
    EXPECT_EQ(ToolTipShownOver(selected), report->text());

    ExpectLettersWholeAndInOneFace(dialog);
    // The captions' boxes run under the drop-down and the name strip; their letters end
    // before them.
    const std::pair<const char*, const char*> beside[] = {{"Label1", "Drive1"},
                                                          {"Label3", "Label2"}};
    for (const auto& [caption, control] : beside) {
        auto* label = dialog->findChild<WindowLabel*>(caption);
        const QRect box = label->Box();
        EXPECT_GT(box.right(), dialog->findChild<QWidget*>(control)->geometry().left() - 2);
        EXPECT_LE(label->Placed().ink.translated(label->pos()).right(),
                  dialog->findChild<QWidget*>(control)->geometry().left() - 2)
            << caption;
    }
}

} // namespace
} // namespace lumentrace::ui::test
