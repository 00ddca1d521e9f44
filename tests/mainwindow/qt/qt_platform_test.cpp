// The desktop services behind the logic: message box, fault guard, icon and pointer.

#include <QFile>
#include <QMessageBox>
#include <stdexcept>

#include "rules/cp1252.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

using PlatformTest = UiTest;

TEST_F(PlatformTest, MessagesShowWindows1252TextWithOneOkButton)
{
    QMessageBox::StandardButtons buttons;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&buttons] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            buttons = box->standardButtons();
    });
    probe.start(5);
    const QStringList texts = AnswerMessages(
        [&] { window->Logic().Services().ShowMessage(std::string("Scatter ") + kPlusMinus + "0.02"); });
    EXPECT_EQ(texts, QStringList({QString::fromUtf8("Scatter \u00B10.02")}));
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

TEST_F(PlatformTest, AFaultInAHandlerBecomesAMessageAndTheWindowGoesOn)
{
    const QStringList texts = AnswerMessages(
        [&] { window->Guard([] { throw std::out_of_range("row 4100 outside the table"); }); });
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front().contains("row 4100 outside the table"));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PlatformTest, TheIconFileIsUsedWhenPresentAndTheBuiltInOneOtherwise)
{
    folder = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(folder->path());
    Platform& platform = window->Logic().Services();
    const qint64 builtIn = window->windowIcon().cacheKey();
    EXPECT_FALSE(platform.LoadWindowIcon("Lumentrace.ico"));
    EXPECT_EQ(window->windowIcon().cacheKey(), builtIn);
    {
        QFile junk(folder->filePath("Lumentrace.ico"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not an icon");
    }
    EXPECT_FALSE(platform.LoadWindowIcon("Lumentrace.ico"));
    QFile::remove(folder->filePath("Lumentrace.ico"));
    ASSERT_TRUE(QFile::copy(QString(LUMENTRACE_TEST_DATA) + "/../app/lumentrace.ico",
                            folder->filePath("Lumentrace.ico")));
    EXPECT_TRUE(platform.LoadWindowIcon("Lumentrace.ico"));
    EXPECT_NE(window->windowIcon().cacheKey(), builtIn);
}

TEST_F(PlatformTest, TheHourglassCoversTheWindowUntilTheDefaultPointerReturns)
{
    window->Logic().Form1Window.SetPointer(WindowPointer::Hourglass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window->Logic().Form1Window.SetPointer(WindowPointer::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace lumentrace::ui::test
