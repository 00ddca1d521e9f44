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

// A form holding the analysis of the worked example: exposure 03:00:00.00 to 03:00:10.00,
// marks at 100, 300, 350 and 1100 without reference lines, both event uncertainties ±0.03,
// a 1200-sample profile at 20.7 with 19.5 at pixel 91; the report goes to a fresh folder.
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

        for (int i = 0; i <= 1199; ++i) form.Samples[static_cast<size_t>(i)].Work = 20.7f;
        form.Samples[91].Work = 19.5f;
        form.LastIndex = 1199;
        form.Label17.SetCaption("  run");
        form.ExportPath = target.string();
        form.EventDateText = "2018-11-05";
        form.StartTimeText = "03:00:00.00";
        form.EndTimeText = "03:00:10.00";
        form.TimingUncText = kPm + "0.01";
        SetMarks(form, 100, 300, 350, 1100);
        // Day numbers as the time conversion forms them: 1721026.5 + UT / 24, UT in hours,
        // and the inner marks interpolated at (mark - 100) / 1000 of the span.
        form.StartJD = 1721026.5 + (3.0 + 0.0 / 60 + 0.0 / 3600) / 24;
        form.EndJD = 1721026.5 + (3.0 + 0.0 / 60 + 10.0 / 3600) / 24;
        const double span = form.EndJD - form.StartJD;
        form.DisJD = form.StartJD + span * (200.0 / 1000.0);
        form.ReJD = form.StartJD + span * (250.0 / 1000.0);
        form.Duration = static_cast<float>((form.ReJD - form.DisJD) * 86400);
        form.Label10.SetCaption("03:00:02.00");
        form.Label11.SetCaption("03:00:02.50");
        form.Label13.SetCaption(kPm + "0.03");
        form.Label14.SetCaption(kPm + "0.03");
        form.FilterOn = 0;
        form.MarkCount = 4;
        TimesComputed();
    }

    // Declares the state set by hand the result of a complete event time computation for
    // the marks and boxes now in place, as SAVE DATA requires.
    void TimesComputed()
    {
        form.EventTimes = TimesStatus::Computed;
        form.EventTimesBasis = form.CurrentTimesBasis();
        // Such a computation also records the event readouts it showed.
        form.EventTimesShown = {form.Label10.Caption(), form.Label11.Caption(),
                                form.Label13.Caption(), form.Label14.Caption()};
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

    // The report's lines without their CR LF; fails when a line lacks it.
    std::vector<std::string> Lines() const
    {
        const std::string text = Read(target);
        std::vector<std::string> lines;
        size_t from = 0;
        while (from < text.size()) {
            const size_t end = text.find("\r\n", from);
            if (end == std::string::npos) {
                ADD_FAILURE() << "text after the last CR LF: " << text.substr(from);
                break;
            }
            lines.push_back(text.substr(from, end - from));
            from = end + 2;
        }
        return lines;
    }

    // Pixel indices of the data lines, in file order.
    std::vector<long> Pixels() const
    {
        std::vector<long> pixels;
        for (const std::string& l : Lines())
            if (!l.empty() && l[0] != '#') pixels.push_back(std::stol(l.substr(0, l.find(','))));
        return pixels;
    }

    // The data line of a pixel, or empty when there is none.
    std::string DataLine(long pixel) const
    {
        const std::string prefix = std::to_string(pixel) + ",";
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0) return l;
        return {};
    }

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

TEST_F(ExportTest, LineBreaksInCopiedTextsNeverSplitAHeaderLine)
{
    // Found by fuzzing: a quoted information-file item may hold a line break, and the
    // report copies the date and the exposure texts as they stand.
    form.EventDateText = "2018-11-05\r\nnight 2";
    form.StartTimeText = "03:00:00.00\n";
    form.Export_Click();
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[1], "#Event date UTC,2018-11-05  night 2");
    EXPECT_EQ(lines[2].rfind("#Camera exposure start,03:00:00.00 ", 0), 0u);
    for (size_t k = 0; k < 13; ++k) EXPECT_EQ(lines[k][0], '#') << k;
    EXPECT_EQ(lines[13].rfind("90,[", 0), 0u);
}

TEST_F(ExportTest, RunsSpanTheTrailAndMeetAtTheInnerMarks)
{
    struct Case {
        float startX, disX, reX, endX;
        long first, last;
    };
    // First pixel Floor(StartX - 9.5), last Floor(EndX + 10.5).
    const Case cases[] = {
        {100.0f, 300.0f, 350.0f, 1100.0f, 90, 1110},
        {100.6f, 300.4f, 350.7f, 1100.0f, 91, 1110},
        {100.4f, 300.5f, 350.5f, 1099.4f, 90, 1109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startX);
        SetMarks(form, c.startX, c.disX, c.reX, c.endX);
        TimesComputed();
        form.Export_Click();
        const std::vector<long> pixels = Pixels();
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels.front(), c.first);
        EXPECT_EQ(pixels.back(), c.last);
        // No gap and no pixel twice where the runs meet.
        for (size_t k = 1; k < pixels.size(); ++k) ASSERT_EQ(pixels[k], pixels[k - 1] + 1);
    }
}

TEST_F(ExportTest, IntensityRoundsHalfUp)
{
    const std::pair<float, const char*> cases[] = {
        {20.5f, "21"}, {20.49f, "20"}, {-0.5f, "0"}, {-0.6f, "-1"}};
    for (size_t k = 0; k < 4; ++k) form.Samples[200 + k].Work = cases[k].first;
    form.Export_Click();
    for (size_t k = 0; k < 4; ++k) {
        const std::string l = DataLine(200 + static_cast<long>(k));
        EXPECT_EQ(l.substr(l.rfind(',') + 1), cases[k].second) << cases[k].first;
    }
}

TEST_F(ExportTest, RunsStayInsideTheLoadedProfile)
{
    // Trail from 3 to 1195 of rows 0..1199: ten pixels either side would leave the profile.
    form.StartX = 3;
    form.EndX = 1195;
    TimesComputed();
    form.Export_Click();
    const std::vector<long> pixels = Pixels();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels.front(), 0);
    EXPECT_EQ(pixels.back(), 1199);
    EXPECT_EQ(pixels.size(), 1200u);
}

TEST_F(ExportTest, ZeroDivisorsLeaveOnlyDefinedValues)
{
    // Start and disappearance at the same pixel: the first stretch has no width, so its
    // times are undefined except at the mark itself; equal day numbers at reappearance and
    // end leave the last drift rate undefined and the times of that stretch constant.
    form.DisX = 100;
    form.EndJD = form.ReJD;
    TimesComputed();
    form.Export_Click();

    const std::vector<std::string> lines = Lines();
    ASSERT_GT(lines.size(), 13u);
    EXPECT_EQ(lines[3], "#Drift rate per second,0.000 pixels");
    EXPECT_EQ(lines[7], "#Drift rate per second,undefined");
    EXPECT_EQ(DataLine(99), "99,[undefined],21");
    EXPECT_EQ(DataLine(100), "100,[03:00:00.000],21");
    EXPECT_EQ(DataLine(1110), "1110,[03:00:02.500],21");
    const std::string text = Read(target);
    for (const char* bad : {"nan", "inf", "?"}) EXPECT_EQ(text.find(bad), std::string::npos) << bad;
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
