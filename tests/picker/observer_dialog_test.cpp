// Settings > Observer details: the image header's details shown where nothing is kept,
// every field read as the observer file reads it, and kept in the one settings file
// beside the cameras' calibrations, which stay as they were.

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "picker/observer_dialog.h"
#include "picker/picker_fixture.h"
#include "trail/camera_settings.h"

namespace lumentrace::picker::test {
namespace {

using PickerObserverTest = PickerTest;

TEST_F(PickerObserverTest, ShowsTheHeadersDetailsAndKeepsTheTypedOnes)
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder->filePath("config").toUtf8());
    const std::filesystem::path path = trail::CameraSettingsPath();
    std::filesystem::create_directories(path.parent_path());
    const char* camera = "[ST-8]\nstart_delay = 0.045\n";
    {
        QFile conf(QString::fromStdString(path.string()));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(camera);
    }
    synthetic::FitsWriteOptions file;
    file.cards = {{"DATE-OBS", "'2026-03-04T05:06:07.25'"}, {"EXPTIME", "60.0"},
                  {"OBSERVER", "'J. Doe'"}, {"SITELAT", "'+48 08 10'"}, {"INSTRUME", "'ST-8'"}};
    Open(WriteImage("camera.fits", TiltedTrail(), file));

    Find<QAction>("observerDetails")->trigger();
    auto* dialog = window->findChild<ObserverDialog*>("observerDialog");
    ASSERT_NE(dialog, nullptr);
    auto field = [&](const char* key) {
        return dialog->findChild<QLineEdit*>(QStringLiteral("observer_%1").arg(key));
    };
    EXPECT_EQ(field("observer")->text(), "");
    EXPECT_EQ(field("observer")->placeholderText(), "J. Doe");
    EXPECT_EQ(field("latitude")->placeholderText(), "48.136111")
        << field("latitude")->placeholderText().toStdString();

    // A value the observer file would refuse writes nothing and says what is wrong.
    field("observer")->setText("Jane Doe");
    field("altitude")->setText("12 km");
    EXPECT_FALSE(dialog->Keep());
    EXPECT_TRUE(dialog->findChild<QLabel*>("observerMessage")->text().startsWith(
        "altitude needs metres"));
    std::vector<std::string> problems;
    EXPECT_EQ(trail::ReadCameraSettings(path, problems).observer.observer, "");

    field("altitude")->setText("610");
    field("longitude")->setText("11 34 28 W");
    dialog->findChild<QComboBox*>("observer_time_source")->setCurrentIndex(1);
    dialog->findChild<QPushButton*>("keepObserver")->click();
    const trail::CameraSettings kept = trail::ReadCameraSettings(path, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(kept.observer.observer, "Jane Doe");
    EXPECT_EQ(kept.observer.altitude, 610);
    EXPECT_NEAR(*kept.observer.longitude, -(11 + 34 / 60.0 + 28 / 3600.0), 1e-12);
    EXPECT_EQ(kept.observer.timeSource, forms::TimeSource::Gps);
    EXPECT_FALSE(kept.observer.latitude);  // the header's, shown, is not kept
    EXPECT_EQ(kept.cameras.at("ST-8").startDelay, 0.045);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Opened again, it shows what it keeps.
    Find<QAction>("observerDetails")->trigger();
    dialog = window->findChild<ObserverDialog*>("observerDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(field("observer")->text(), "Jane Doe");
    EXPECT_EQ(field("altitude")->text(), "610");
    EXPECT_EQ(dialog->findChild<QComboBox*>("observer_time_source")->currentIndex(), 1);
    dialog->close();
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
} // namespace lumentrace::picker::test
