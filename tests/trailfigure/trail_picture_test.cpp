// The report picture marks the columns whose pixels saturated: shaded behind the profile.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "synthetic_trail.h"
#include "trailfigure/trail_picture.h"

namespace lumentrace::trail {
namespace {

using trailpicture::RenderTrailPicture;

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

} // namespace
} // namespace lumentrace::trail
