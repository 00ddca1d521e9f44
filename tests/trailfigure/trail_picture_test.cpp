// The report picture marks the columns whose pixels saturated: shaded behind the profile.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>

#include "synthetic_trail.h"
#include "trailfigure/profile_drawing.h"
#include "trailfigure/trail_picture.h"

namespace lumentrace::trail {
namespace {

using trailfigure::RenderTrailPicture;

// The image as the library reads it from a file, with a SATURATE card when one is given.
Image Read(const synthetic::SyntheticImage& s, const char* name, const char* saturate)
{
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / name;
    synthetic::FitsWriteOptions file;
    if (saturate) file.cards = {{"SATURATE", saturate}};
    EXPECT_EQ(synthetic::WriteFits(path, s, file), "");
    ReadResult read = ReadImage(path);
    EXPECT_TRUE(read.ok) << read.problem;
    std::filesystem::remove(path);
    return std::move(read.image);
}

// Pixels of the shading's tint (red and blue well above green) in the picture's lower half,
// where the profile plot is.
int ShadedPixels(const QImage& picture)
{
    int shaded = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            shaded += c.red() > c.green() + 30 && c.blue() > c.green() + 30 ? 1 : 0;
        }
    return shaded;
}

TEST(TrailPicture, SaturatedColumnsAreShadedInTheProfile)
{
    synthetic::TrailScene scene; // trail from 150 to 1050
    scene.saturation = 5000;
    const Image saturatedImage =
        Read(synthetic::MakeTrailImage(scene), "lumentrace_picture_saturated.fits", "5000.");
    const TrailResult saturated = MakeTrailProfile(saturatedImage);
    ASSERT_TRUE(saturated.ok) << saturated.problem;
    ASSERT_FALSE(saturated.extraction.saturatedColumns.empty());
    scene.saturation = 0;
    const Image plainImage =
        Read(synthetic::MakeTrailImage(scene), "lumentrace_picture_plain.fits", nullptr);
    const TrailResult plain = MakeTrailProfile(plainImage);
    ASSERT_TRUE(plain.ok) << plain.problem;
    ASSERT_TRUE(plain.extraction.saturatedColumns.empty());

    // The trail spans about three quarters of the plot's width, shaded over its height.
    EXPECT_GT(ShadedPixels(RenderTrailPicture(saturatedImage, saturated, 1200)), 50000);
    // Without saturation only the odd blended pixel where lines of other colours cross.
    EXPECT_LT(ShadedPixels(RenderTrailPicture(plainImage, plain, 1200)), 1000);
}

// The picker's comparison lane scales to the comparison's light on the trail: a cloud's 3 %
// dip drops its curve by many pixels, not by the two that a scale down to the sky gives.
TEST(ProfileDrawing, AComparisonsDipFillsItsLane)
{
    trailfigure::ProfileCurve curve;
    curve.start = 150;
    curve.end = 1050;
    for (int a = 100; a <= 1100; ++a) {
        const bool lit = a >= 150 && a <= 1050;
        curve.along.push_back(a);
        curve.intensity.push_back(lit && !(a > 500 && a < 540) ? 9000 : lit ? 0 : 3);
        curve.beneathAlong.push_back(a);
        const double dip = a > 500 && a < 540 ? 0.97 : 1.0;
        curve.beneath.push_back(lit ? 4000 * dip + 8 * std::sin(a * 2.3) : 0);
    }
    QImage picture(1000, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const QRectF target(0, 0, 1000, 400);
    trailfigure::DrawProfile(painter, target, curve);
    painter.end();
    const QRectF area = trailfigure::ProfileArea(target, QFontMetricsF(painter.font()));
    const auto x = [&](double a) { return static_cast<int>(area.left() + (a - 100) / 1000 * area.width()); };
    // The lane's magenta, per column, its mean height on screen.
    auto meanY = [&](int x0, int x1) {
        double sum = 0;
        int count = 0;
        for (int px = x0; px < x1; ++px)
            for (int py = 0; py < picture.height(); ++py) {
                const QColor c = picture.pixelColor(px, py);
                if (c.red() > c.green() + 100 && c.blue() > c.green() + 100) sum += py, ++count;
            }
        return count ? sum / count : -1.0;
    };
    const double inside = meanY(x(505), x(535)), outside = meanY(x(700), x(1000));
    ASSERT_GT(inside, 0);
    ASSERT_GT(outside, 0);
    EXPECT_GT(inside - outside, 10);
}

} // namespace
} // namespace lumentrace::trail
