#include "mainwindow/qt/ui_fixture.h"

#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Fontconfig keeps its caches until the process ends; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace lumentrace::ui::test {

namespace {

int argc = 1;
char name[] = "ui_tests";
char* argv[] = {name, nullptr};
QApplication* app = nullptr;

// The application outlives every test and is taken down after the last one.
class AppEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete app;
        app = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

QApplication& App()
{
    if (!app) app = new QApplication(argc, argv);
    return *app;
}

void UiTest::SetUp()
{
    App();
    previousDirectory = QDir::currentPath();
    window = std::make_unique<MainWindow>();
    window->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Without a window manager (a bare X server) nothing activates the window by itself.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

void UiTest::TearDown()
{
    // For looking at the window as each test leaves it.
    const QString shots = qEnvironmentVariable("LUMENTRACE_SCREENSHOT_DIR");
    if (!shots.isEmpty() && window) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Grab().save(QDir(shots).filePath(QString("%1.png").arg(info->name())));
        if (window->Dialog())
            window->Dialog()->grab().save(QDir(shots).filePath(QString("%1-dialog.png").arg(info->name())));
    }
    window.reset();
    QDir::setCurrent(previousDirectory);
    folder.reset();
}

void UiTest::EnterExampleFolder()
{
    folder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(folder->isValid());
    for (const char* name : {"example.csv", "example.txt"})
        ASSERT_TRUE(QFile::copy(QString(LUMENTRACE_EXAMPLES) + "/" + name, folder->filePath(name)));
    QDir::setCurrent(folder->path());
}

void UiTest::LoadThroughDialog(const QString& fileName)
{
    QTest::mouseClick(Find<QPushButton>("Load"), Qt::LeftButton);
    LoadDialog* dialog = window->Dialog();
    ASSERT_NE(dialog, nullptr);
    auto* files = dialog->findChild<QListWidget*>("File1");
    const QList<QListWidgetItem*> found = files->findItems(fileName, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << fileName.toStdString();
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualItemRect(found.front()).center());
    QTest::mouseClick(dialog->findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

void UiTest::ClickPlot(QPoint pixel, Qt::MouseButton button)
{
    auto* plot = Find<QWidget>("Picture1");
    QTest::mouseMove(plot, pixel);
    QTest::mouseClick(plot, button, {}, pixel);
}

int UiTest::PixelOfSample(double sample)
{
    const double view = sample - window->Logic().PanValue();
    return static_cast<int>(std::lround(window->Surface().ToPixel(static_cast<float>(view), 0).x()));
}

QStringList UiTest::AnswerMessages(const std::function<void()>& action)
{
    QStringList texts;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer.start();
    action();
    return texts;
}

}  // namespace lumentrace::ui::test
