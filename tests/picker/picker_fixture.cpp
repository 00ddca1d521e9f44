#include "picker/picker_fixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <cmath>

// Fontconfig keeps its caches until the process ends; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace lumentrace::picker::test {

namespace {

int argc = 1;
char name[] = "picker_tests";
char* argv[] = {name, nullptr};
QApplication* app = nullptr;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app = new QApplication(argc, argv); }
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

} // namespace

void PickerTest::SetUp()
{
    folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder->isValid());
    window = std::make_unique<PickerWindow>(desktop);
    // Compressed images are read in a child; this test program is not that child.
#ifdef LUMENTRACE_TRAIL_COMMAND
    window->SetReadChildProgram(LUMENTRACE_TRAIL_COMMAND);
#else
    window->SetReadChildProgram("/no-lumentrace-trail-in-this-build");
#endif
    window->SetFitOptions(FewSimulations());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

void PickerTest::TearDown()
{
    const QString shots = qEnvironmentVariable("LUMENTRACE_SCREENSHOT_DIR");
    if (!shots.isEmpty() && window) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QCoreApplication::processEvents(); // pending layouts first, as a screen shows them
        window->grab().save(QDir(shots).filePath(QString("%1.png").arg(info->name())));
    }
    window.reset();
    folder.reset();
}

eventfit::FitOptions PickerTest::FewSimulations()
{
    eventfit::FitOptions options;
    options.falseAlarmSimulations = 300;
    options.intervalSimulations = 60;
    options.seed = 3;
    return options;
}

synthetic::TrailScene PickerTest::TiltedTrail()
{
    synthetic::TrailScene scene;
    scene.width = 1200;
    scene.height = 160;
    scene.centreY = 80;
    scene.tiltDeg = 2.0;
    scene.seed = 14;
    return scene;
}

QString PickerTest::WriteImage(const QString& fileName, const synthetic::TrailScene& scene,
                               const synthetic::FitsWriteOptions& options)
{
    const QString path = folder->filePath(fileName);
    const std::string problem =
        synthetic::WriteFits(path.toStdString(), synthetic::MakeTrailImage(scene), options);
    EXPECT_EQ(problem, "");
    return path;
}

void PickerTest::Open(const QString& path)
{
    QSignalSpy loaded(window.get(), &PickerWindow::imageLoaded);
    window->OpenImage(path);
    ASSERT_TRUE(loaded.wait(20000)) << path.toStdString();
    EXPECT_FALSE(window->IsLoading());
}

QPoint PickerTest::WidgetPoint(Point image)
{
    const Point w = window->ImageArea().View().ToWidget(image);
    return {static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y))};
}

void PickerTest::ClickImage(Point image, Qt::KeyboardModifiers modifiers)
{
    const QPoint at = WidgetPoint(image);
    QTest::mouseMove(&window->ImageArea(), at);
    QTest::mouseClick(&window->ImageArea(), Qt::LeftButton, modifiers, at);
}

QString PickerTest::Text(const char* label)
{
    return Find<QLabel>(label)->text();
}

} // namespace lumentrace::picker::test
