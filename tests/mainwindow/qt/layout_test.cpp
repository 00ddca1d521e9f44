// Captions drawn whole in boxes smaller than their font's line, and the "UTC" caption in
// front of the two event time readouts.

#include <QPainter>

#include "mainwindow/qt/layout.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

constexpr int kMargin = 8; // pixels of room around the box on the test canvas
const QColor kGrey(192, 192, 192);
const QColor kPanel(72, 72, 128);

// Pixels of dark-blue lettering (0, 0, 128, antialiased over grey or white); the readout
// panels' own blue is not lettering.
bool IsInk(QColor c)
{
    return c.blue() - c.red() > 30 && c != kPanel;
}

QRect InkBox(const QImage& image, QRect area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsInk(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// The text drawn as FitText places it in a box at (kMargin, kMargin), on a canvas with
// room all round, so that letters reaching past the box show instead of being cut.
QImage DrawFitted(const FittedText& fit, const QString& text, QSize box)
{
    QImage canvas(box + QSize(2 * kMargin, 2 * kMargin), QImage::Format_RGB32);
    canvas.fill(kGrey);
    QPainter painter(&canvas);
    painter.setFont(fit.font);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(QPointF(kMargin, kMargin) + fit.baseline, text);
    return canvas;
}

struct FitCase {
    const char* text;
    double points;
    QSize box;
    bool fitsAsIs; // the layout's font unchanged
};

using FitTextCases = AppCases<FitCase>;

TEST_P(FitTextCases, EveryLetterLiesInsideTheBox)
{
    const FitCase& c = GetParam();
    const QFont font = WindowFont(Face::Symbol, c.points);
    const FittedText fit = FitText(font, c.text, c.box);
    EXPECT_EQ(fit.font == font, c.fitsAsIs);

    const QImage canvas = DrawFitted(fit, c.text, c.box);
    const QRect ink = InkBox(canvas, canvas.rect());
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(QPoint(kMargin, kMargin), c.box).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    // Centred: the room left and right differs by at most one pixel, as above and below.
    const int left = ink.left() - kMargin, right = kMargin + c.box.width() - 1 - ink.right();
    const int top = ink.top() - kMargin, bottom = kMargin + c.box.height() - 1 - ink.bottom();
    EXPECT_LE(std::abs(left - right), 1);
    EXPECT_LE(std::abs(top - bottom), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, FitTextCases,
    ::testing::Values(FitCase{"UTC", 8.25, {17, 9}, false},        // the window's "UTC"
                      FitCase{"UTC", 8.25, {40, 20}, true},        // room enough
                      FitCase{"Disappearance", 12, {30, 7}, false} // narrowed and smaller
                      ));

using LayoutTest = UiTest;

TEST_F(LayoutTest, TheUtcCaptionLiesInFrontOfBothEventTimesWithItsLettersWhole)
{
    auto* utc = Find<QLabel>("Label12");
    ASSERT_EQ(utc->text(), "UTC");
    const QRect box = utc->geometry();
    // It overlaps the inner end of each readout by one pixel, and covers both there.
    const int y = box.center().y();
    EXPECT_EQ(Find<QWidget>("Label10")->geometry().right(), box.left());
    EXPECT_EQ(Find<QWidget>("Label11")->geometry().left(), box.right());
    EXPECT_EQ(window->childAt(box.left(), y), utc);
    EXPECT_EQ(window->childAt(box.right(), y), utc);

    // The window shows the letters exactly where the fit puts them inside the box; on a
    // denser screen they lie inside the box too.
    const qreal ratio = window->devicePixelRatioF();
    const QImage shown = Grab();
    const auto device = [ratio](QRect r) { return QRect(r.topLeft() * ratio, r.size() * ratio); };
    const QRect around = InkBox(shown, device(box.adjusted(-3, -3, 3, 3)));
    if (ratio == 1) {
        const FittedText fit = FitText(utc->font(), utc->text(), utc->contentsRect().size());
        const QImage reference = DrawFitted(fit, utc->text(), box.size());
        EXPECT_EQ(around, InkBox(reference, reference.rect())
                              .translated(box.topLeft() - QPoint(kMargin, kMargin)));
    } else {
        EXPECT_FALSE(around.isEmpty());
        EXPECT_TRUE(device(box).contains(around));
    }
}

} // namespace
} // namespace lumentrace::ui::test
