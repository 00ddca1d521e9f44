// The picker's image mapping and contrast stretch, without a window.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "picker/image_view.h"
#include "trailfigure/stretch.h"

namespace lumentrace::picker {
namespace {

using trailfigure::ContrastStretch;
using trailfigure::MeasureLevels;
using trailfigure::StretchLevels;

TEST(ImageViewTest, FitsTheImageCentredWithRowOneAtTheBottom)
{
    ImageView view;
    view.Reset(1200, 160, 900, 400);
    EXPECT_DOUBLE_EQ(view.Scale(), 0.75);
    // Column 1's outer edge at the left, the last row's outer edge at the top.
    const Point topLeft = view.ToWidget({0.5, 160.5});
    EXPECT_DOUBLE_EQ(topLeft.x, 0);
    EXPECT_DOUBLE_EQ(topLeft.y, (400 - 160 * 0.75) / 2);
    const Point bottomRight = view.ToWidget({1200.5, 0.5});
    EXPECT_DOUBLE_EQ(bottomRight.x, 900);
    EXPECT_DOUBLE_EQ(bottomRight.y, 400 - topLeft.y);

    int column = 0, row = 0;
    ASSERT_TRUE(view.PixelAt(view.ToWidget({1, 1}), column, row));
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
    // Just inside pixel 7's right edge still counts as 7.
    ASSERT_TRUE(view.PixelAt(view.ToWidget({7.49, 160.4}), column, row));
    EXPECT_EQ(column, 7);
    EXPECT_EQ(row, 160);
    EXPECT_FALSE(view.PixelAt({450, topLeft.y - 1}, column, row));
}

TEST(ImageViewTest, ZoomKeepsThePointUnderThePointerAndStaysWithinLimits)
{
    ImageView view;
    view.Reset(1000, 1000, 800, 600);
    const Point anchor{123, 456};
    const Point under = view.ToImage(anchor);
    for (double factor : {1.25, 1.25, 3.0, 0.5, 1.1}) {
        view.ZoomAt(anchor, factor);
        const Point now = view.ToWidget(under);
        EXPECT_NEAR(now.x, anchor.x, 1e-9);
        EXPECT_NEAR(now.y, anchor.y, 1e-9);
    }
    EXPECT_FALSE(view.IsFitted());

    for (int i = 0; i < 100; ++i)
        view.ZoomAt(anchor, 2);
    EXPECT_DOUBLE_EQ(view.Scale(), ImageView::kMaxScale);
    for (int i = 0; i < 100; ++i)
        view.ZoomAt(anchor, 0.5);
    EXPECT_DOUBLE_EQ(view.Scale(), 0.6 * ImageView::kMinFitFraction);
    view.ZoomAt(anchor, NAN);
    view.ZoomAt(anchor, 0);
    EXPECT_DOUBLE_EQ(view.Scale(), 0.6 * ImageView::kMinFitFraction);
}

TEST(ImageViewTest, PanMovesTheImageButNeverLosesIt)
{
    ImageView view;
    view.Reset(1000, 1000, 800, 600);
    view.ZoomAt({400, 300}, 4);
    const Point before = view.ToImage({400, 300});
    view.Pan(40, -30);
    const Point after = view.ToImage({440, 270});
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);

    view.Pan(1e7, 1e7);
    // A quarter of the widget still shows the image's top-left part.
    EXPECT_DOUBLE_EQ(view.Origin().x, 600);
    EXPECT_DOUBLE_EQ(view.Origin().y, 450);
    view.Pan(-1e9, -1e9);
    const Point right = view.ToWidget({1000.5, 0.5});
    EXPECT_DOUBLE_EQ(right.x, 200);
    EXPECT_DOUBLE_EQ(right.y, 150);

    // A resize keeps the centre's image point at the centre; a fitted view refits.
    const Point centre = view.ToImage({400, 300});
    view.Resize(1000, 700);
    const Point moved = view.ToWidget(centre);
    EXPECT_NEAR(moved.x, 500, 1e-9);
    EXPECT_NEAR(moved.y, 350, 1e-9);
    view.Fit();
    view.Resize(500, 2000);
    EXPECT_TRUE(view.IsFitted());
    EXPECT_DOUBLE_EQ(view.Scale(), 0.5);
}

TEST(ContrastStretchTest, SkyShowsDarkAndTheTrailBrightAtEverySetting)
{
    // Sky of 1300 with noise 10, and a bright trail on 0.2% of the pixels.
    std::mt19937 random(3);
    std::normal_distribution<float> sky(1300, 10);
    std::vector<float> pixels(200000);
    for (float& v : pixels)
        v = sky(random);
    for (size_t i = 0; i < pixels.size(); i += 500)
        pixels[i] = 9000;
    pixels[7] = NAN;

    const StretchLevels levels = MeasureLevels(pixels);
    EXPECT_NEAR(levels.sky, 1300, 1);
    EXPECT_NEAR(levels.noise, 10, 0.5);
    EXPECT_LT(levels.black, 1300);
    EXPECT_NEAR(levels.white, 9000, 1);

    int previousSky = -1;
    for (int slider : {0, 25, 50, 75, 100}) {
        const ContrastStretch stretch(levels, slider);
        EXPECT_EQ(stretch.Grey(9000), 255) << slider;
        EXPECT_EQ(stretch.Grey(-1e30f), 0) << slider;
        EXPECT_EQ(stretch.Grey(NAN), 0) << slider;
        EXPECT_LT(stretch.Grey(1300), 160) << slider;
        // A higher setting lifts the faint end.
        EXPECT_GE(stretch.Grey(1330), previousSky) << slider;
        previousSky = stretch.Grey(1330);
    }
    EXPECT_GT(previousSky, 60);

    // A flat or empty image gives a usable stretch rather than a division by zero.
    const ContrastStretch flat(MeasureLevels(std::vector<float>(100, 5.0f)), 50);
    EXPECT_EQ(flat.Grey(4), 0);
    EXPECT_EQ(flat.Grey(6), 255);
    const ContrastStretch none(MeasureLevels({}), 50);
    EXPECT_EQ(none.Grey(0), 0);
}

} // namespace
} // namespace lumentrace::picker
