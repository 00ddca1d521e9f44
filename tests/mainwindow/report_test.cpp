#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "rules/cp1252.h"
#include "mainwindow/form1.h"
#include "support/recording_surface.h"
#include "support/fake_platform.h"
#include "support/fixture.h"
#include "support/report_lines.h"
#include "support/worked_report.h"

namespace lumentrace::test {
namespace {

namespace fs = std::filesystem;

const std::string kPm = "\xB1";  // plus-minus, Windows-1252

// Remembers the window's pointer whenever the export waits or shows a message.
class WatchingPlatform : public FakePlatform {
public:
    const WindowModel* window = nullptr;
    std::vector<WindowPointer> pointerAtWait;
    std::vector<WindowPointer> pointerAtMessage;
    void Wait(double seconds) override
    {
        pointerAtWait.push_back(window->Pointer());
        FakePlatform::Wait(seconds);
    }
    void ShowMessage(const std::string& text) override
    {
        pointerAtMessage.push_back(window->Pointer());
        FakePlatform::ShowMessage(text);
    }
};

// A form holding the analysis of the worked example (support/worked_report.h); the report
// goes to a fresh folder.
struct ExportTest : ::testing::Test {
    RecordingSurface surface;
    WatchingPlatform platform;
    Form1 form{surface, platform};
    fs::path folder;
    fs::path target;

    void SetUp() override
    {
        platform.window = &form.Form1Window;
        form.Form1_Load();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 ("lumentrace-export-" + std::string(info->name()) + "-" +
                  std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        target = folder / "run Export.csv";
        form.ExportPath = target.string();
        SetAnalysis(form, WorkedReport());
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const fs::path& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary) << text;
    }

    std::vector<std::string> Lines() const { return ReportLines(Read(target)); }
    std::vector<long> Pixels() const { return ReportPixels(Lines()); }
    std::string DataLine(long pixel) const { return ReportDataLine(Lines(), pixel); }

    std::vector<fs::path> FolderEntries() const
    {
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path());
        return entries;
    }
};

TEST_F(ExportTest, WorkedExampleHeaderAndRunEnds)
{
    form.Export_Click();

    const std::vector<std::string> expected = {
        "#Lumentrace drift-scan data",
        "#Event date UTC,2018-11-05",
        "#Camera exposure start,03:00:00.00" + kPm + "0.01,Pixel 100.00",
        "#Drift rate per second,100.000 pixels",
        "#Occultation disappearance,03:00:02.00" + kPm + "0.03,Pixel 300.00",
        // 50 pixels over a day-number difference a little under 0.5 s: 100.0005... px/s.
        "#Drift rate per second,100.001 pixels",
        "#Occultation reappearance,03:00:02.50" + kPm + "0.03,Pixel 350.00",
        "#Drift rate per second,100.000 pixels",
        "#Camera exposure end,03:00:10.00" + kPm + "0.01,Pixel 1100.00",
        "#Occultation duration,0.50s",
        "#Gaussian filter,Off",
        "#",
        "#Pixel,UTC,Intensity",
        "90,[02:59:59.900],21",
        "91,[02:59:59.910],20",
    };
    std::string head;
    for (const std::string& l : expected) head += l + "\r\n";
    const std::string text = Read(target);
    EXPECT_EQ(text.substr(0, head.size()), head);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // Run 1 ends at the disappearance mark with its time, run 3 ten pixels past the end.
    EXPECT_EQ(DataLine(300), "300,[03:00:02.000],21");
    EXPECT_EQ(DataLine(350), "350,[03:00:02.500],21");
    EXPECT_EQ(DataLine(1110), "1110,[03:00:10.100],21");
    const std::vector<long> pixels = Pixels();
    ASSERT_EQ(pixels.size(), 1110u - 90u + 1u);
    for (size_t k = 0; k < pixels.size(); ++k) ASSERT_EQ(pixels[k], 90 + static_cast<long>(k));

    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(form.Form1Window.Pointer(), WindowPointer::Default);
}

TEST_F(ExportTest, WithoutFourMarksNothingIsWrittenOrTouched)
{
    Write(target, "earlier report\r\n");
    for (int16_t marks : std::initializer_list<int16_t>{0, 3, 5}) {
        SCOPED_TRACE(marks);
        form.MarkCount = marks;
        form.Export_Click();
        EXPECT_EQ(Read(target), "earlier report\r\n");
        EXPECT_EQ(FolderEntries().size(), 1u);
        EXPECT_EQ(form.Form1Window.Pointer(), WindowPointer::Default);
        EXPECT_EQ(platform.waited, 0);
    }
}

TEST_F(ExportTest, ExactlyOneFilterLineForTheFilterState)
{
    for (const auto& [filterOn, expected] :
         {std::pair<int16_t, const char*>{0, "#Gaussian filter,Off"},
          std::pair<int16_t, const char*>{1, "#Gaussian filter,On"}}) {
        form.FilterOn = filterOn;
        form.Export_Click();
        int filterLines = 0;
        for (const std::string& l : Lines())
            if (l.rfind("#Gaussian filter", 0) == 0) {
                ++filterLines;
                EXPECT_EQ(l, expected);
            }
        EXPECT_EQ(filterLines, 1);
    }
}

TEST_F(ExportTest, RunsStayInsideTheLoadedProfile)
{
    // The window hands the report rows 0..LastIndex only: a trail from 3 to 1195 of rows
    // 0..1199 would reach ten pixels past both ends.
    form.StartX = 3;
    form.EndX = 1195;
    DeclareTimesComputed(form);
    form.Export_Click();
    const std::vector<long> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels.front(), 0);
    EXPECT_EQ(pixels.back(), 1199);
    EXPECT_EQ(pixels.size(), 1200u);
}

TEST_F(ExportTest, AnUnwritableFolderIsReportedAndLeavesNoFile)
{
    // A folder name that is a regular file stops even root from creating the report.
    Write(folder / "not a folder", "x");
    form.ExportPath = (folder / "not a folder" / "run Export.csv").string();
    form.Export_Click();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_NE(platform.messages[0].find(PathText(form.ExportPath)), std::string::npos);
    EXPECT_EQ(platform.pointerAtMessage, std::vector{WindowPointer::Default});
    EXPECT_EQ(form.Form1Window.Pointer(), WindowPointer::Default);
    EXPECT_EQ(FolderEntries(), std::vector{folder / "not a folder"});
}

TEST_F(ExportTest, AFailedWriteKeepsTheEarlierReport)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file-size limit to stand in for a full disk exists on POSIX only";
#else
    // A file-size limit stands in for a full disk: the write fails part way through.
    Write(target, "earlier report\r\n");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    form.Export_Click();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_NE(platform.messages[0].find(target.string()), std::string::npos);
    EXPECT_EQ(Read(target), "earlier report\r\n");
    EXPECT_EQ(FolderEntries(), std::vector{target});
    EXPECT_EQ(form.Form1Window.Pointer(), WindowPointer::Default);
#endif
}

TEST_F(ExportTest, AFolderInTheWayOfTheReportIsLeftAlone)
{
    // Renaming onto a folder fails after the whole report was written beside it.
    fs::create_directory(target);
    Write(target / "inside.txt", "kept");
    form.Export_Click();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(Read(target / "inside.txt"), "kept");
    EXPECT_EQ(FolderEntries(), std::vector{target});
}

#ifdef _WIN32
TEST_F(ExportTest, AnEarlierReportOpenElsewhereIsNamedAsTheCauseAndKept)
{
    // A spreadsheet holding the earlier report open without letting it be deleted, as
    // Windows programs commonly do, stops the replacement.
    Write(target, "earlier report\r\n");
    const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    form.Export_Click();
    ::CloseHandle(held);

    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_NE(platform.messages[0].find(target.string()), std::string::npos);
    EXPECT_NE(platform.messages[0].find("open in another program"), std::string::npos)
        << platform.messages[0];
    EXPECT_EQ(Read(target), "earlier report\r\n");
    EXPECT_EQ(FolderEntries(), std::vector{target});
}
#endif

TEST_F(ExportTest, ReplacingAnEarlierReportLeavesOnlyTheNewOne)
{
    // Longer than the new report, so a file rewritten in place would keep a stale tail.
    Write(target, std::string(200000, '\x01'));
    form.Export_Click();
    const std::string text = Read(target);
    EXPECT_EQ(text.rfind("#Lumentrace drift-scan data\r\n", 0), 0u);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    EXPECT_EQ(FolderEntries(), std::vector{target});
}

TEST_F(ExportTest, FolderAndNameOutsideWindows1252ReplaceTheEarlierReport)
{
    // Polish and Cyrillic letters have no Windows-1252 byte, so a path that went through the
    // program's text would name "????" instead; on Windows a narrow file call would miss the
    // folder as well.
    const fs::path folderOutside = folder / fs::path(u8"\u0141\u00F3d\u017A");
    const fs::path report =
        folderOutside / fs::path(u8"\u0434\u0430\u043D\u043D\u044B\u0435 Export.csv");
    fs::create_directories(folderOutside);
    Write(report, "earlier report\r\n");
    form.ExportPath = report;
    form.Export_Click();
    EXPECT_EQ(platform.messages, std::vector<std::string>{});
    const std::string text = Read(report);
    EXPECT_EQ(text.rfind("#Lumentrace drift-scan data\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n1110,[03:00:10.100],21\r\n"), std::string::npos);
    // The temporary report was renamed over the earlier one: nothing else is left.
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folderOutside)) entries.push_back(e.path());
    EXPECT_EQ(entries, std::vector{report});
}

TEST_F(ExportTest, HourglassHoldsOneSecondExceptJustBeforeMidnight)
{
    struct Case {
        double wallClock;  // seconds since midnight when the export starts
        double waited;
    };
    // The fake clocks stand still while the report is written, so a wait is the full second;
    // 86398.5 is 1.5 s before midnight.
    const Case cases[] = {{43200.0, 1.0}, {86398.0, 1.0}, {86398.5, 0.0}, {86399.9, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wallClock);
        platform.wallClock = c.wallClock;
        platform.waited = 0;
        platform.pointerAtWait.clear();
        form.Export_Click();
        EXPECT_DOUBLE_EQ(platform.waited, c.waited);
        if (c.waited > 0) {
            EXPECT_EQ(platform.pointerAtWait, std::vector{WindowPointer::Hourglass});
        }
        EXPECT_EQ(form.Form1Window.Pointer(), WindowPointer::Default);
        EXPECT_TRUE(fs::exists(target));
    }
}

}  // namespace
}  // namespace lumentrace::test
