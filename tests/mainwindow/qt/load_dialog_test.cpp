// LOAD and the load-profile dialog on the real widgets, loading from a copy of the example.

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "mainwindow/qt/colours.h"
#include "mainwindow/qt/load_dialog.h"
#include "mainwindow/qt/text.h"
#include "mainwindow/qt/ui_fixture.h"

namespace lumentrace::ui::test {
namespace {

class LoadDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        EnterExampleFolder();
    }
    LoadDialog* Open()
    {
        QTest::mouseClick(Find<QPushButton>("Load"), Qt::LeftButton);
        return window->Dialog();
    }
    static QListWidget* Files(LoadDialog* d) { return d->findChild<QListWidget*>("File1"); }
    static QPushButton* Button(LoadDialog* d, const char* name)
    {
        return d->findChild<QPushButton*>(name);
    }
    static QStringList Names(QListWidget* list)
    {
        QStringList names;
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->text().trimmed();
        return names;
    }
    void ClickItem(QListWidget* list, const QString& name, bool twice = false)
    {
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchEndsWith);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        const QPoint at = list->visualItemRect(found.front()).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(LoadDialogTest, OpensInTheWorkingDirectoryWithThePlotDisabled)
{
    LoadDialog* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Load profile");
    EXPECT_EQ(dialog->Directory(), QDir(folder->path()).canonicalPath());
    EXPECT_EQ(dialog->findChild<QLabel*>("Label2")->text(), "");
    EXPECT_FALSE(Find<QWidget>("Picture1")->isEnabled());
    // A second LOAD brings the same dialog forward instead of opening another.
    EXPECT_EQ(Open(), dialog);
    EXPECT_EQ(window->findChildren<LoadDialog*>().size(), 1);
}

TEST_F(LoadDialogTest, ListsNamesWithDotCsvInAnyCaseOnly)
{
    for (const char* name : {"b.CSV", "c.csv.bak", "d.txt", "e Export.csv", "fcsv"}) {
        QFile file(folder->filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    LoadDialog* dialog = Open();
    EXPECT_EQ(Names(Files(dialog)),
              QStringList({"b.CSV", "c.csv.bak", "e Export.csv", "example.csv"}));
    EXPECT_EQ(Files(dialog)->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(LoadDialogTest, LoadWithNothingSelectedKeepsTheDialogOpen)
{
    LoadDialog* dialog = Open();
    QTest::mouseClick(Button(dialog, "Command1"), Qt::LeftButton);
    EXPECT_EQ(window->Dialog(), dialog);
    EXPECT_EQ(Text("Label17"), "");
    EXPECT_FALSE(Find<QWidget>("Picture1")->isEnabled());
}

TEST_F(LoadDialogTest, ClickingAFileThenLoadLoadsItAndClosesTheDialog)
{
    window->Logic().Smooth.SetBackground(kFilterOnColour);
    LoadDialog* dialog = Open();
    ClickItem(Files(dialog), "example.csv");
    EXPECT_EQ(dialog->findChild<QLabel*>("Label2")->text(), "example.csv");
    QTest::mouseClick(Button(dialog, "Command1"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(window->Dialog(), nullptr);
    EXPECT_EQ(Text("Label17"), "  example");
    EXPECT_TRUE(Find<QWidget>("Picture1")->isEnabled());
    EXPECT_EQ(window->Logic().LastIndex, 1499);  // 1500 pairs in the example
    // The information file's times show in the boxes.
    EXPECT_EQ(Find<QLineEdit>("Text1")->text(), "03:14:10.00");
    EXPECT_EQ(Find<QPushButton>("Smooth")->palette().color(QPalette::Button),
              SystemColour(kSysScrollBar));
}

TEST_F(LoadDialogTest, DoubleClickingAFileLoadsItAtOnce)
{
    LoadDialog* dialog = Open();
    ClickItem(Files(dialog), "example.csv", true);
    QApplication::processEvents();
    EXPECT_EQ(window->Dialog(), nullptr);
    EXPECT_EQ(Text("Label17"), "  example");
    EXPECT_TRUE(Find<QWidget>("Picture1")->isEnabled());
}

TEST_F(LoadDialogTest, CancelAndTheCloseBoxLeaveTheStateAndEnableThePlot)
{
    LoadThroughDialog("example.csv");
    const int16_t lastIndex = window->Logic().LastIndex;
    for (bool closeBox : {false, true}) {
        LoadDialog* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        ClickItem(Files(dialog), "example.csv");
        if (closeBox)
            dialog->close();
        else
            QTest::mouseClick(Button(dialog, "Command2"), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(window->Dialog(), nullptr);
        EXPECT_EQ(Text("Label17"), "  example");
        EXPECT_EQ(window->Logic().LastIndex, lastIndex);
        EXPECT_TRUE(Find<QWidget>("Picture1")->isEnabled());
    }
}

TEST_F(LoadDialogTest, ARefusedProfileIsReportedAndTheDialogStaysOpen)
{
    {
        QFile broken(folder->filePath("broken.csv"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("0,10\r\n\r\n1,20\r\n");  // a blank line among the pairs
    }
    LoadDialog* dialog = Open();
    ClickItem(Files(dialog), "broken.csv");
    const QStringList messages =
        AnswerMessages([&] { QTest::mouseClick(Button(dialog, "Command1"), Qt::LeftButton); });
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(window->Dialog(), dialog);
    EXPECT_EQ(Text("Label17"), "");
}

TEST_F(LoadDialogTest, OpeningAFolderRefreshesTheFilesAndTheNextOpeningStartsAfresh)
{
    ASSERT_TRUE(QDir(folder->path()).mkdir("night2"));
    QFile::copy(folder->filePath("example.csv"), folder->filePath("night2/second.csv"));
    LoadDialog* dialog = Open();
    auto* dirs = dialog->findChild<QListWidget*>("Dir1");
    ClickItem(Files(dialog), "example.csv");
    ClickItem(dirs, "night2", true);
    EXPECT_EQ(dialog->Directory(), QDir(folder->filePath("night2")).canonicalPath());
    EXPECT_EQ(Names(Files(dialog)), QStringList({"second.csv"}));
    // The name shown stays until another file is chosen.
    EXPECT_EQ(dialog->findChild<QLabel*>("Label2")->text(), "example.csv");
    QTest::mouseClick(Button(dialog, "Command2"), Qt::LeftButton);
    QApplication::processEvents();

    dialog = Open();
    EXPECT_EQ(dialog->Directory(), QDir(folder->path()).canonicalPath());
    EXPECT_TRUE(dialog->findChild<QComboBox*>("Drive1")->count() >= 1);
}

TEST_F(LoadDialogTest, FoldersAndNamesOutsideWindows1252LoadAndTheReportKeepsTheirLetters)
{
    // These letters have no Windows-1252 byte: the readout shows '?' for each, but the
    // files open and the report goes beside them under the real name.
    struct Case {
        const char8_t* folder;
        const char8_t* base;
        const char* readout;
    };
    const Case cases[] = {
        {u8"\u0141\u00F3d\u017A", u8"\u0434\u0430\u043D\u043D\u044B\u0435", "  ??????"},  // Polish, Russian
        {u8"\u041D\u0430\u0431\u043B\u044E\u0434\u0435\u043D\u0438\u044F", u8"run", "  run"},  // Russian
        {u8"\u03A0\u03B1\u03C1\u03B1\u03C4\u03B7\u03C1\u03AE\u03C3\u03B5\u03B9\u03C2",
         u8"\u03AC\u03C3\u03C4\u03C1\u03BF 1", "  ????? 1"},  // Greek
    };
    for (const Case& c : cases) {
        const QString sub = QString::fromUtf8(reinterpret_cast<const char*>(c.folder));
        const QString base = QString::fromUtf8(reinterpret_cast<const char*>(c.base));
        SCOPED_TRACE((sub + "/" + base).toStdString());
        ASSERT_TRUE(QDir(folder->path()).mkdir(sub));
        for (const char* extension : {".csv", ".txt"})
            ASSERT_TRUE(QFile::copy(folder->filePath(QString("example") + extension),
                                    folder->filePath(sub + "/" + base + extension)));
        LoadDialog* dialog = Open();
        ClickItem(dialog->findChild<QListWidget*>("Dir1"), sub, true);
        ClickItem(Files(dialog), base + ".csv");
        QTest::mouseClick(Button(dialog, "Command1"), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(window->Dialog(), nullptr);
        EXPECT_EQ(Text("Label17").toStdString(), QString::fromLatin1(c.readout).toStdString());
        Form1& logic = window->Logic();
        EXPECT_EQ(logic.LastIndex, 1499);
        EXPECT_EQ(Find<QLineEdit>("Text1")->text(), "03:14:10.00");  // from the information file

        // SAVE DATA with four marks writes the report beside the profile.
        logic.StartX = 180.4f;
        logic.DisX = 702.6f;
        logic.ReX = 771.3f;
        logic.EndX = 1320.7f;
        logic.MarkCount = 4;
        logic.ComputeTimes();
        QTest::mouseClick(Find<QPushButton>("Export"), Qt::LeftButton);
        const QDir where(folder->filePath(sub));
        EXPECT_EQ(where.entryList(QDir::Files, QDir::Name),
                  QStringList({base + " Export.csv", base + ".csv", base + ".txt"}));
        QFile report(where.filePath(base + " Export.csv"));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        EXPECT_TRUE(report.readLine().startsWith("#Lumentrace drift-scan data"));
    }
}

}  // namespace
}  // namespace lumentrace::ui::test
