// The picker's Exposure group: the time base shown (where time runs, the drift rates and
// their ratio, the clock), the camera's delays applied as they are typed, and kept in the
// settings file for the next image from the same camera.

#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>

#include "picker/picker_fixture.h"

namespace lumentrace::picker::test {
namespace {

using PickerExposureTest = PickerTest;

TEST_F(PickerExposureTest, ShowsTheTimeBaseAndKeepsTheCamerasDelays)
{
    // The settings file in the test's own folder, not the user's.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder->filePath("config").toUtf8());
    synthetic::FitsWriteOptions file;
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(TiltedTrail());
    file.cards = synthetic::SkyCards(image, synthetic::SkyHeader{synthetic::SkyStyle::CdMatrix, 150,
                                                                 20, 60.0});
    file.cards.insert(file.cards.end(), {{"DATE-OBS", "'2026-03-04T05:06:07.25'"},
                                         {"EXPTIME", "60.0"},
                                         {"INSTRUME", "'Test Cam'"}});
    Open(WriteImage("sky.fits", TiltedTrail(), file));
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());
    EXPECT_TRUE(Text("summaryDrift").contains("by the WCS")) << Text("summaryDrift").toStdString();
    EXPECT_TRUE(Text("summaryDrift").contains("ratio 1.00")) << Text("summaryDrift").toStdString();
    EXPECT_TRUE(Text("summaryClock").startsWith("time source not stated"));
    EXPECT_EQ(Text("summaryTimeWarnings"), "the drift and the times agree");

    // A delay the image does not have: the shutter's open time no longer fits the trail.
    Find<QDoubleSpinBox>("startDelay")->setValue(0.3);
    EXPECT_EQ(Text("summaryStart"), "05:06:07.55");
    EXPECT_TRUE(Text("summaryTimeWarnings").contains("camera's delays"))
        << Text("summaryTimeWarnings").toStdString();
    Find<QPushButton>("keepCalibration")->click();
    QFile kept(folder->filePath("config/lumentrace/cameras.conf"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(kept.readAll());
    EXPECT_TRUE(text.contains("[Test Cam]\nstart_delay = 0.3\n")) << text.toStdString();

    // The next image from the camera starts with its delay.
    Find<QDoubleSpinBox>("startDelay")->setValue(0);
    Open(folder->filePath("sky.fits"));
    EXPECT_EQ(Find<QDoubleSpinBox>("startDelay")->value(), 0.3);
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
} // namespace lumentrace::picker::test
