// SAVE DATA after sequences that used to leave event times of something else on screen:
// each writes no report (or leaves the earlier one as it was) and says what to do; once the
// times are typed and Enter pressed, the report is the one the times typed first give.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.h"
#include "mainwindow/timing.h"

namespace lumentrace::test {
namespace {

namespace fs = std::filesystem;

// Edges of the example profile as tools/make_example.cpp generates it, in samples.
const double kEdges[] = {180.4, 702.6, 771.3, 1320.7};

// Profile a has the example's information file (03:14:10.00 to 03:14:22.00, with reference
// lines); profile b is the same trail without one.
struct SaveSequence : ::testing::Test {
    fs::path folder;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("lumentrace-save-" + std::string(info->name()) + "-" +
                                              std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        const fs::path examples(LUMENTRACE_EXAMPLES);
        fs::copy_file(examples / "example.csv", folder / "a.csv");
        fs::copy_file(examples / "example.txt", folder / "a.txt");
        fs::copy_file(examples / "example.csv", folder / "b.csv");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void Load(Form1& form, const char* name)
    {
        ASSERT_TRUE(form.LoadFromDialog(folder, name)) << name;
    }
    // Each mark from the full view: a click there zooms in around the edge, the next places it.
    static void PlaceFourMarks(Form1& form)
    {
        for (double edge : kEdges) {
            form.Picture1_MouseDown(kRightButton, 0, 0, 0);
            form.Picture1_MouseDown(kLeftButton, 0, static_cast<float>(edge), 0);
            form.Picture1_MouseDown(kLeftButton, 0, static_cast<float>(edge - form.PanValue()), 0);
        }
        ASSERT_EQ(form.MarkCount, 4);
    }
    std::optional<std::string> Report(const char* base) const
    {
        std::ifstream in(folder / (std::string(base) + " Export.csv"), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Profile a loaded, marked and saved in full: the report that later steps must leave
    // as it is until a save from current times replaces it.
    void SaveProfileA(Fixture& f, std::optional<std::string>& report)
    {
        ASSERT_NO_FATAL_FAILURE(Load(f.form, "a.csv"));
        ASSERT_NO_FATAL_FAILURE(PlaceFourMarks(f.form));
        ASSERT_TRUE(Save(f).empty());
        report = Report("a");
        ASSERT_TRUE(report.has_value());
    }
    // Presses SAVE DATA and returns the messages it showed.
    static std::vector<std::string> Save(Fixture& f)
    {
        f.platform.messages.clear();
        f.form.Export.Click();
        return f.platform.messages;
    }

    // The report of a fresh start that types the texts first, then loads, marks and saves;
    // the file is removed again so that the sequence under test starts without it.
    std::string TypedFirst(const char* profile, const char* base,
                           const std::vector<std::pair<TextBox Form1::*, const char*>>& typed,
                           const std::vector<std::pair<TextBox Form1::*, const char*>>& before = {})
    {
        Fixture f;
        for (const auto& [box, text] : before)
            (f.form.*box).SetText(text);
        Load(f.form, profile);
        for (const auto& [box, text] : typed)
            (f.form.*box).SetText(text);
        PlaceFourMarks(f.form);
        EXPECT_TRUE(Save(f).empty());
        const std::optional<std::string> report = Report(base);
        EXPECT_TRUE(report.has_value());
        fs::remove(folder / (std::string(base) + " Export.csv"));
        return report.value_or("");
    }

    static bool Mentions(const std::vector<std::string>& messages, const char* words)
    {
        return messages.size() == 1 && messages[0].find(words) != std::string::npos;
    }
    static void ExpectEventReadouts(const Form1& form, std::string_view times)
    {
        EXPECT_EQ(form.Label10.Caption(), times);
        EXPECT_EQ(form.Label11.Caption(), times);
        for (const Label* l : {&form.Label13, &form.Label14, &form.Label15})
            EXPECT_EQ(l->Caption(), "");
    }
};

TEST_F(SaveSequence, ProfileWithoutInformationAfterOneWithIt)
{
    // The event date box keeps what it showed, so the fresh start has it typed as well.
    const std::string expected =
        TypedFirst("b.csv", "b", {{&Form1::Text1, "03:14:10.00"}, {&Form1::Text2, "03:14:22.00"}},
                   {{&Form1::EventDate, "2018-11-05"}});

    Fixture f;
    std::optional<std::string> first;
    ASSERT_NO_FATAL_FAILURE(SaveProfileA(f, first));

    Load(f.form, "b.csv");
    PlaceFourMarks(f.form);
    ExpectEventReadouts(f.form, kEnterTimesText);
    EXPECT_TRUE(Mentions(Save(f), "Type the exposure start and end times"));
    EXPECT_FALSE(Report("b").has_value());

    f.form.Text1.SetText("03:14:10.00");
    f.form.Text2.SetText("03:14:22.00");
    f.form.TimeBoxCommitted();
    EXPECT_TRUE(Save(f).empty());
    EXPECT_EQ(Report("b"), expected);
}

TEST_F(SaveSequence, IllegalTimeAfterASavedReport)
{
    const std::string expected = TypedFirst("a.csv", "a", {{&Form1::Text1, "03:14:11.00"}});

    Fixture f;
    std::optional<std::string> earlier;
    ASSERT_NO_FATAL_FAILURE(SaveProfileA(f, earlier));
    ASSERT_NE(earlier, expected);

    f.form.Text1.SetText("12:34");
    f.form.TimeBoxCommitted();
    EXPECT_EQ(f.platform.messages, std::vector<std::string>{"Illegal Time Entry!"});
    ExpectEventReadouts(f.form, "");
    EXPECT_TRUE(Mentions(Save(f), "not a legal time"));
    EXPECT_EQ(Report("a"), earlier);

    f.form.Text1.SetText("03:14:11.00");
    f.form.TimeBoxCommitted();
    EXPECT_TRUE(Save(f).empty());
    EXPECT_EQ(Report("a"), expected);
}

TEST_F(SaveSequence, FifthClickThenBack)
{
    Fixture f;
    std::optional<std::string> earlier;
    ASSERT_NO_FATAL_FAILURE(SaveProfileA(f, earlier));

    f.form.Picture1_MouseDown(kLeftButton, 0, 40, 0);
    ASSERT_EQ(f.form.MarkCount, 5);
    EXPECT_TRUE(Mentions(Save(f), "BACK removes the last click"));
    EXPECT_EQ(Report("a"), earlier);

    f.form.Back_Click();
    ASSERT_EQ(f.form.MarkCount, 4);
    EXPECT_TRUE(Mentions(Save(f), "Press Enter"));
    EXPECT_EQ(Report("a"), earlier);

    // Enter in a box with the texts as the information file left them.
    f.form.TimeBoxCommitted();
    EXPECT_TRUE(Save(f).empty());
    EXPECT_EQ(Report("a"), earlier);
}

TEST_F(SaveSequence, TimesTypedAfterTheMarks)
{
    const std::string expected =
        TypedFirst("b.csv", "b", {{&Form1::Text1, "03:14:10.00"}, {&Form1::Text2, "03:14:22.00"}});

    Fixture f;
    Load(f.form, "b.csv");
    PlaceFourMarks(f.form);
    ExpectEventReadouts(f.form, kEnterTimesText);
    EXPECT_TRUE(Mentions(Save(f), "Type the exposure start and end times"));
    EXPECT_FALSE(Report("b").has_value());

    // Typed but not yet entered: nothing is computed and nothing saved.
    f.form.Text1.SetText("03:14:10.00");
    f.form.Text2.SetText("03:14:22.00");
    ExpectEventReadouts(f.form, kEnterTimesText);
    EXPECT_TRUE(Mentions(Save(f), "press Enter"));
    EXPECT_FALSE(Report("b").has_value());

    f.form.TimeBoxCommitted();
    EXPECT_EQ(f.form.Label10.Caption().rfind("03:14:", 0), 0u) << f.form.Label10.Caption();
    EXPECT_TRUE(Save(f).empty());
    EXPECT_EQ(Report("b"), expected);
}

TEST_F(SaveSequence, ABoxChangedAfterTheTimesKeepsTheEarlierReport)
{
    Fixture f;
    std::optional<std::string> earlier;
    ASSERT_NO_FATAL_FAILURE(SaveProfileA(f, earlier));

    f.form.Text4.SetText("\xB1"
                         "0.05");
    EXPECT_TRUE(Mentions(Save(f), "Press Enter in it"));
    EXPECT_EQ(Report("a"), earlier);
    f.form.TimeBoxCommitted();
    EXPECT_TRUE(Save(f).empty());
    EXPECT_NE(Report("a"), earlier);
}

TEST_F(SaveSequence, WithoutFourMarksTheMessageSaysWhatIsMissing)
{
    Fixture f;
    EXPECT_TRUE(Save(f).empty());  // idle before a load, like every other handler
    Load(f.form, "a.csv");
    EXPECT_TRUE(Mentions(Save(f), "placed so far: 0"));
    EXPECT_FALSE(Report("a").has_value());
    EXPECT_FALSE(f.form.LastSavedReport.has_value());
}

TEST_F(SaveSequence, ASuccessfulSaveIsRecordedWithItsPathAndClock)
{
    Fixture f;
    f.platform.wallClock = 3600.5;
    Load(f.form, "a.csv");
    PlaceFourMarks(f.form);
    EXPECT_TRUE(f.form.SaveReport());
    ASSERT_TRUE(f.form.LastSavedReport.has_value());
    EXPECT_EQ(f.form.LastSavedReport->path, folder / "a Export.csv");
    EXPECT_EQ(f.form.LastSavedReport->secondsSinceMidnight, 3600.5);

    // A refused save leaves the record of the last one written.
    f.form.Back_Click();
    EXPECT_FALSE(f.form.SaveReport());
    EXPECT_EQ(f.form.LastSavedReport->path, folder / "a Export.csv");
}

} // namespace
} // namespace lumentrace::test
