// `lumentrace PROFILE.csv`: the profile named at start opens exactly as LOAD opens it, with
// its information file, and a bad file gets LOAD's own message.

#include <QFile>
#include <QLineEdit>

#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

class OpenAtStartTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        EnterExampleFolder();
    }
    // What a loaded profile shows: the name, the time boxes and the plot.
    struct Shown {
        QString name, date, start, end, uncertainty;
        int lastIndex = 0;
        QImage plot;
    };
    Shown Readouts()
    {
        return {Text("Label17"),
                Find<QLineEdit>("EventDate")->text(),
                Find<QLineEdit>("Text1")->text(),
                Find<QLineEdit>("Text2")->text(),
                Find<QLineEdit>("Text3")->text(),
                window->Logic().LastIndex,
                Find<QWidget>("Picture1")->grab().toImage()};
    }
    // The message LOAD shows for a file chosen in its dialog, on a fresh window.
    QStringList MessagesThroughDialog(const QString& name)
    {
        window = std::make_unique<MainWindow>();
        window->Start();
        return AnswerMessages([&] { LoadThroughDialog(name); });
    }
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder->filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(OpenAtStartTest, TheProfileShowsWithItsTimesAsLoadShowsIt)
{
    // A name relative to the working directory, as a shell passes it.
    ASSERT_TRUE(window->OpenAtStart("example.csv"));
    const Shown atStart = Readouts();
    EXPECT_EQ(atStart.name, "  example");
    EXPECT_EQ(atStart.date, "2018-11-05");
    EXPECT_EQ(atStart.start, "03:14:10.00");
    EXPECT_EQ(atStart.end, "03:14:22.00");
    EXPECT_EQ(atStart.uncertainty, QString::fromUtf8(u8"\u00B10.01"));
    EXPECT_EQ(atStart.lastIndex, 1499);
    EXPECT_EQ(window->Logic().InfoLoaded, 1); // the reference lines were read too
    EXPECT_TRUE(Find<QWidget>("Picture1")->isEnabled());

    window = std::make_unique<MainWindow>();
    window->Start();
    LoadThroughDialog("example.csv");
    QApplication::processEvents();
    const Shown loaded = Readouts();
    EXPECT_EQ(loaded.name, atStart.name);
    EXPECT_EQ(loaded.date, atStart.date);
    EXPECT_EQ(loaded.start, atStart.start);
    EXPECT_EQ(loaded.end, atStart.end);
    EXPECT_EQ(loaded.uncertainty, atStart.uncertainty);
    EXPECT_EQ(loaded.lastIndex, atStart.lastIndex);
    EXPECT_EQ(loaded.plot, atStart.plot);
}

TEST_F(OpenAtStartTest, ABadFileGetsLoadsMessageAndTheWindowStaysEmpty)
{
    WriteFile("broken.csv", "0,10\r\n\r\n1,20\r\n"); // a blank line among the pairs
    struct Case {
        const char* name;
        bool inDialog; // the dialog lists it, so LOAD's message can be compared
    };
    for (const Case c : {Case{"broken.csv", true}, Case{"missing.csv", false}}) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<MainWindow>();
        window->Start();
        bool opened = true;
        const QStringList messages = AnswerMessages(
            [&] { opened = window->OpenAtStart(folder->filePath(c.name).toStdString()); });
        EXPECT_FALSE(opened);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.front().contains(c.name)) << messages.front().toStdString();
        EXPECT_EQ(Text("Label17"), "");
        if (c.inDialog) {
            EXPECT_EQ(MessagesThroughDialog(c.name), messages);
        }
    }
}

} // namespace
} // namespace lumentrace::ui::test
