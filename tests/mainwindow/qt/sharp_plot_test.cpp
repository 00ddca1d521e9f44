// The plot drawn at the screen's device pixel ratio: the backing image holds ratio device
// pixels per logical pixel, while user units, the mouse mapping and the readouts stay
// those of the logical plot. ctest runs this binary once more on an offscreen screen of
// ratio 2 (offscreen_dpr2.json), naming the ratio in LUMENTRACE_TEST_DEVICE_PIXEL_RATIO.

#include <QLabel>
#include <QRegularExpression>
#include <cmath>
#include <vector>

#include "mainwindow/qt/qimage_surface.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

const QSize kPlot(497, 137); // Picture1 in logical pixels
const QColor kDotWhite(255, 255, 255);

QPoint Device(QPointF logical, qreal ratio)
{
    return {static_cast<int>(std::floor(logical.x() * ratio)),
            static_cast<int>(std::floor(logical.y() * ratio))};
}

// The bounding box of the white device pixels within 2 logical pixels of a dot's centre:
// the dot alone, since its neighbours lie 5 logical pixels away and the polyline is grey.
QRect WhiteAround(const QImage& image, QPointF dot, qreal ratio)
{
    QRect box;
    const QPoint c = Device(dot, ratio);
    const int reach = static_cast<int>(std::ceil(2 * ratio));
    for (int y = std::max(0, c.y() - reach); y <= std::min(image.height() - 1, c.y() + reach); ++y)
        for (int x = std::max(0, c.x() - reach); x <= std::min(image.width() - 1, c.x() + reach);
             ++x)
            if (image.pixelColor(x, y) == kDotWhite) box |= QRect(x, y, 1, 1);
    return box;
}

class SurfaceAtRatio : public ::testing::TestWithParam<qreal> {};

TEST_P(SurfaceAtRatio, DrawsInDevicePixelsWhereTheLogicalMappingPutsIt)
{
    const qreal ratio = GetParam();
    QImageSurface reference(kPlot, Qt::black);
    QImageSurface surface(kPlot, Qt::black, ratio);
    for (QImageSurface* s : {&reference, &surface})
        s->SetScale(0, 1000, 95, 200);

    const QImage& blank = surface.Image();
    EXPECT_EQ(blank.size(), QSize(static_cast<int>(std::ceil(kPlot.width() * ratio)),
                                  static_cast<int>(std::ceil(kPlot.height() * ratio))));
    EXPECT_EQ(blank.devicePixelRatio(), ratio);
    EXPECT_EQ(surface.LogicalSize(), kPlot);
    EXPECT_EQ(surface.UserWidth(), 95);

    // The mapping is the logical one, to the last bit, whatever the ratio.
    for (const QPointF pixel : {QPointF(0, 0), QPointF(250.5, 60), QPointF(496, 136)}) {
        EXPECT_EQ(surface.ToUser(pixel), reference.ToUser(pixel));
        const QPointF user = reference.ToUser(pixel);
        EXPECT_EQ(surface.ToPixel(static_cast<float>(user.x()), static_cast<float>(user.y())),
                  reference.ToPixel(static_cast<float>(user.x()), static_cast<float>(user.y())));
    }

    // A sample dot (pen width 2) covers 2 logical pixels, that is 2 x ratio device pixels,
    // at ratio times its logical place.
    surface.SetPenWidth(2);
    surface.DrawPoint(40, 600, {255, 255, 255});
    const QImage& image = surface.Image();
    const QPointF dot = surface.ToPixel(40, 600);
    const QRect white = WhiteAround(image, dot, ratio);
    const int side = static_cast<int>(std::lround(2 * ratio));
    EXPECT_EQ(white.size(), QSize(side, side));
    EXPECT_TRUE(white.adjusted(-1, -1, 1, 1).contains(Device(dot, ratio)));
}

INSTANTIATE_TEST_SUITE_P(Ratios, SurfaceAtRatio, ::testing::Values(1.0, 1.5, 2.0));

TEST(SurfaceRatioChange, KeepsTheDrawingInItsLogicalPlace)
{
    QImageSurface surface(kPlot, Qt::black);
    surface.SetScale(0, 1000, 95, 200);
    surface.SetPenWidth(5);
    surface.DrawPoint(50, 500, {0, 255, 0});
    const QPointF dot = surface.ToPixel(50, 500);
    surface.SetDevicePixelRatio(2);
    EXPECT_EQ(surface.Image().size(), kPlot * 2);
    EXPECT_EQ(surface.ToPixel(50, 500), dot);
    EXPECT_EQ(surface.Image().pixelColor(Device(dot, 2)), QColor(0, 255, 0));
    surface.SetDevicePixelRatio(0); // not a ratio: ignored
    EXPECT_EQ(surface.DevicePixelRatio(), 2);
}

// The window at the ratio of this process's screen, as ctest names it (default 1).
class SharpPlotTest : public UiTest {
protected:
    static qreal ExpectedRatio()
    {
        bool ok = false;
        const double factor =
            qEnvironmentVariable("LUMENTRACE_TEST_DEVICE_PIXEL_RATIO").toDouble(&ok);
        return ok && factor > 0 ? factor : 1.0;
    }
};

TEST_F(SharpPlotTest, ThePointerNamesTheSampleWhoseDotIsDrawnUnderIt)
{
    const qreal ratio = ExpectedRatio();
    auto* plot = Find<QWidget>("Picture1");
    ASSERT_EQ(plot->devicePixelRatioF(), ratio);
    EnterExampleFolder();
    LoadThroughDialog("example.csv");
    ASSERT_EQ(Text("Label17"), "  example");
    EXPECT_EQ(window->Surface().DevicePixelRatio(), ratio);
    EXPECT_EQ(window->Surface().LogicalSize(), kPlot);

    ClickPlot({PixelOfSample(700), 60}); // zoom in: 96 samples across 497 pixels
    Form1& logic = window->Logic();
    ASSERT_EQ(logic.PlotWidth, 96);
    const QImage image = plot->grab().toImage();
    ASSERT_EQ(image.size(), kPlot * ratio);

    for (const int x : {3, 120, 251, 252, 400, 493}) {
        QTest::mouseMove(plot, {x, 60});
        // The nearest sample to the pointer in the logical plot: 95 user units over 497
        // pixels, halves going up.
        const int expected =
            static_cast<int>(std::floor(x * 95.0 / 497.0 + logic.PanValue() + 0.5));
        const QRegularExpressionMatch m = QRegularExpression(R"(^X (\d+): )").match(Text("Label9"));
        ASSERT_TRUE(m.hasMatch()) << Text("Label9").toStdString();
        const int sample = m.captured(1).toInt();
        EXPECT_EQ(sample, expected) << "pointer at " << x;

        // That sample's dot lies within half a sample's spacing of the pointer, and is
        // drawn at ratio times its logical place, 2 logical pixels wide.
        const QPointF dot = window->Surface().ToPixel(static_cast<float>(sample - logic.PanValue()),
                                                      logic.Work(sample));
        EXPECT_LE(std::fabs(dot.x() - x), 497.0 / 95.0 / 2 + 1e-9) << "pointer at " << x;
        const QRect white = WhiteAround(image, dot, ratio);
        EXPECT_EQ(white.size(), QSize(2, 2) * ratio) << "sample " << sample;
        EXPECT_TRUE(white.adjusted(-1, -1, 1, 1).contains(Device(dot, ratio)))
            << "sample " << sample;
    }
}

} // namespace
} // namespace lumentrace::ui::test
