#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rules/cp1252.h"
#include "rules/numeric.h"
#include "support/fixture.h"

namespace lumentrace {
namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(LUMENTRACE_TEST_DATA) + "/rules/data";
const std::string kPm(1, kPlusMinus);

// A fresh folder per test, for profiles written at test time.
fs::path TempFolder()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(testing::TempDir()) / ("lumentrace_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Writes pairs "i,value" with CR LF, as the extraction tools do.
void WriteProfile(const fs::path& path, int pairs, float first = 0, float step = 1)
{
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < pairs; ++i)
        out << i << ',' << first + step * static_cast<float>(i) << "\r\n";
}

struct LoadFixture : test::Fixture {
    bool LoadFile(const std::string& dir, const std::string& name)
    {
        return form.LoadFromDialog(dir, name);
    }
    std::vector<float> Column(float SampleRow::*series, int from, int to) const
    {
        std::vector<float> v;
        for (int i = from; i <= to; ++i) v.push_back(form.Samples[static_cast<size_t>(i)].*series);
        return v;
    }
};

// --- Profiles: one fixture file per case -------------------------------------------------

struct ProfileCase {
    const char* file;
    std::vector<float> intensities;  // empty: the file must be refused
    int refusedLine = 0;             // line named in the message; 0 for the file as a whole
    const char* messagePart = "";
};

class ProfileCases : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileCases, LoadOrRefuseWithTheLine)
{
    const ProfileCase& c = GetParam();
    LoadFixture f;
    // A loaded profile beforehand shows that a refusal keeps it.
    f.SetProfile({7, 8, 9, 10, 11}, "  before");
    const bool loaded = f.LoadFile(kData, c.file);

    if (!c.intensities.empty()) {
        ASSERT_TRUE(loaded) << (f.platform.messages.empty() ? "" : f.platform.messages[0]);
        EXPECT_TRUE(f.platform.messages.empty());
        const int last = static_cast<int>(c.intensities.size()) - 1;
        EXPECT_EQ(f.form.LastIndex, last);
        EXPECT_EQ(f.Column(&SampleRow::Raw, 0, last), c.intensities);
        EXPECT_EQ(f.Column(&SampleRow::Work, 0, last), c.intensities);
        return;
    }
    EXPECT_FALSE(loaded);
    ASSERT_EQ(f.platform.messages.size(), 1u);
    const std::string& msg = f.platform.messages[0];
    EXPECT_NE(msg.find(kData), std::string::npos) << msg;
    if (c.refusedLine > 0)
        EXPECT_NE(msg.find("Line " + std::to_string(c.refusedLine) + ":"), std::string::npos) << msg;
    else
        EXPECT_EQ(msg.find("Line "), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.messagePart), std::string::npos) << msg;
    EXPECT_EQ(f.form.LastIndex, 4);
    EXPECT_EQ(f.Column(&SampleRow::Raw, 0, 4), (std::vector<float>{7, 8, 9, 10, 11}));
    EXPECT_EQ(f.form.Label17.Caption(), "  before");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileCases,
    testing::Values(
        ProfileCase{"three_lines_crlf.csv", {10, 20, 30}},
        ProfileCase{"three_lines_lf.csv", {10, 20, 30}},
        ProfileCase{"three_lines_cr.csv", {10, 20, 30}},
        ProfileCase{"no_final_line_end.csv", {10, 20, 30}},
        ProfileCase{"index_items_ignored.csv", {10, 20}},
        ProfileCase{"header_line.csv", {10, 20, 30}},
        ProfileCase{"blank_lines_at_end.csv", {10, 20, 30}},
        ProfileCase{"blanks_and_quotes.csv", {10, 20, 30}},
        ProfileCase{"blank_separated.csv", {98, 97, 96}},
        ProfileCase{"tab_separated.csv", {98, 97, 96}},
        ProfileCase{"blanks_around_comma.csv", {98, 97, 96}},
        ProfileCase{"blank_line_inside.csv", {}, 2, "blank"},
        ProfileCase{"text_after_last_pair.csv", {}, 3, "\"end\" is not a number"},
        ProfileCase{"three_items_on_a_line.csv", {}, 2, "3 items"},
        ProfileCase{"intensity_not_a_number.csv", {}, 2, "\"2O\" is not a number"},
        // "10 20" is two number items, so the line holds three
        ProfileCase{"two_numbers_in_one_item.csv", {}, 2, "3 items"},
        ProfileCase{"intensity_beyond_single.csv", {}, 2, "too large"},
        ProfileCase{"intensity_below_smallest_double.csv", {10, 0, 30}},
        ProfileCase{"unclosed_quote.csv", {}, 2, "quote"},
        ProfileCase{"empty.csv", {}, 0, "empty"},
        ProfileCase{"run Export.csv", {}, 0, "exported report, not a profile"},
        ProfileCase{"no_such_profile.csv", {}, 0, "missing"}),
    [](const testing::TestParamInfo<ProfileCase>& p) {
        std::string n = p.param.file;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ProfileSize, FullTableLoadsAndOneMorePairIsRefusedAtItsLine)
{
    const fs::path dir = TempFolder();
    WriteProfile(dir / "full.csv", 4097, 100);
    WriteProfile(dir / "over.csv", 4098, 100);

    LoadFixture f;
    ASSERT_TRUE(f.LoadFile(dir.string(), "full.csv"));
    EXPECT_EQ(f.form.LastIndex, 4096);
    EXPECT_EQ(f.form.Samples[4096].Raw, 4196.0f);

    EXPECT_FALSE(f.LoadFile(dir.string(), "over.csv"));
    ASSERT_EQ(f.platform.messages.size(), 1u);
    EXPECT_NE(f.platform.messages[0].find("Line 4098:"), std::string::npos) << f.platform.messages[0];
    EXPECT_EQ(f.form.LastIndex, 4096);
    EXPECT_EQ(f.form.Label17.Caption(), "  full");
}

// --- Information files ---------------------------------------------------------------------

struct InfoCase {
    const char* file;  // empty: no information file
    int infoLoaded;
    const char* eventDate;  // the box; the field is checked only when the item was read
    const char* text1;
    const char* text2;
    const char* text3;  // Text4 shows the same
    std::vector<std::string> fields;  // EventDateText, StartTimeText, EndTimeText, TimingUncText
    std::vector<std::string> refLines;  // entries 1..4
};

class InfoCases : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoCases, ItemsStoredAndShown)
{
    const InfoCase& c = GetParam();
    const fs::path dir = TempFolder();
    WriteProfile(dir / "run.csv", 50);
    if (*c.file) fs::copy_file(fs::path(kData) / c.file, dir / "run.txt");

    LoadFixture f;
    // What an earlier load left: kept unless this file supplies the item.
    f.form.EventDate.SetText("earlier date");
    f.form.EventDateText = "earlier date";
    f.form.StartTimeText = "earlier start";
    f.form.EndTimeText = "earlier end";
    f.form.TimingUncText = "earlier unc";
    f.form.RefLine[2] = "earlier line";

    ASSERT_TRUE(f.LoadFile(dir.string(), "run.csv"));
    EXPECT_TRUE(f.platform.messages.empty());
    EXPECT_EQ(f.form.InfoLoaded, c.infoLoaded);
    EXPECT_EQ(f.form.EventDate.Text(), c.eventDate);
    EXPECT_EQ(f.form.Text1.Text(), c.text1);
    EXPECT_EQ(f.form.Text2.Text(), c.text2);
    EXPECT_EQ(f.form.Text3.Text(), kPm + c.text3);
    EXPECT_EQ(f.form.Text4.Text(), kPm + c.text3);
    EXPECT_EQ((std::vector<std::string>{f.form.EventDateText, f.form.StartTimeText,
                                        f.form.EndTimeText, f.form.TimingUncText}),
              c.fields);
    EXPECT_EQ((std::vector<std::string>{f.form.RefLine[1], f.form.RefLine[2], f.form.RefLine[3],
                                        f.form.RefLine[4]}),
              c.refLines);
}

const std::vector<std::string> kEarlierFields{"earlier date", "earlier start", "earlier end",
                                              "earlier unc"};

INSTANTIATE_TEST_SUITE_P(
    Files, InfoCases,
    testing::Values(
        InfoCase{"", 0, "earlier date", "00:00:00.00", "00:00:00.00", "0.01", kEarlierFields,
                 {"", "", "", ""}},
        InfoCase{"info_complete.txt", 1, "2018-11-05", "03:14:10.00", "03:14:22.00", "0.01",
                 {"2018-11-05", "03:14:10.00", "03:14:22.00", "0.01"},
                 {"P 250.00   reference line  03:14:10.73", "P 560.00   reference line  03:14:14.01",
                  "P 910.00   reference line  03:14:17.70", "P1250.00   reference line  03:14:21.26"}},
        InfoCase{"info_four_items.txt", 0, "2018-11-06", "01:02:03.50", "01:02:15.25", "0.02",
                 {"2018-11-06", "01:02:03.50", "01:02:15.25", "0.02"}, {"", "", "", ""}},
        InfoCase{"info_seven_items.txt", 0, "2018-11-07", "04:00:00.00", "04:00:12.00", "0.03",
                 {"2018-11-07", "04:00:00.00", "04:00:12.00", "0.03"},
                 {"P 100.00   reference line  04:00:01.00", "P 200.00   reference line  04:00:02.00",
                  "P 300.00   reference line  04:00:03.00", ""}},
        // A blank line is an empty item, so the items keep their lines; trailing blanks
        // are dropped and lines after the eighth item are not read.
        InfoCase{"info_blank_line_and_trailing_blanks.txt", 1, "2018-11-08", "05:00:00.00", "",
                 "0.04", {"2018-11-08", "05:00:00.00", "", "0.04"},
                 {"P 100.00   reference line  05:00:01.00", "P 200.00   reference line  05:00:02.00",
                  "P 300.00   reference line  05:00:03.00", "P 400.00   reference line  05:00:04.00"}},
        // The boxes cut at 11 and 5 characters; the fields keep the items whole.
        InfoCase{"info_long_items_and_extra_items.txt", 1, "2018-11-09", "06:00:00.00", "06:00:12.00",
                 "0.00", {"2018-11-09", "06:00:00.000 UTC", "06:00:12.00", "0.005"},
                 {"P 100.00   reference line  06:00:01.00", "P 200.00   reference line  06:00:02.00",
                  "P 300.00   reference line  06:00:03.00", "P 400.00   reference line  06:00:04.00"}}),
    [](const testing::TestParamInfo<InfoCase>& p) {
        std::string n = *p.param.file ? p.param.file : "no_info_file";
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ReferenceLines, FixedColumnsReadBackAfterLeadingBlanksAreSkipped)
{
    const fs::path dir = TempFolder();
    WriteProfile(dir / "run.csv", 50);
    fs::copy_file(fs::path(kData) / "info_complete.txt", dir / "run.txt");
    LoadFixture f;
    ASSERT_TRUE(f.LoadFile(dir.string(), "run.csv"));

    // Positions and times as written in info_complete.txt; line 2 there starts with blanks.
    struct Expected {
        double position, hours, minutes, seconds;
    };
    const Expected expected[] = {
        {250, 3, 14, 10.73}, {560, 3, 14, 14.01}, {910, 3, 14, 17.70}, {1250, 3, 14, 21.26}};
    for (int k = 1; k <= 4; ++k) {
        const std::string& line = f.form.RefLine[static_cast<size_t>(k)];
        const Expected& e = expected[k - 1];
        EXPECT_DOUBLE_EQ(NumberValue(Mid(line, 2, 7)), e.position) << line;
        EXPECT_DOUBLE_EQ(NumberValue(Mid(line, 28, 2)), e.hours) << line;
        EXPECT_DOUBLE_EQ(NumberValue(Mid(line, 31, 2)), e.minutes) << line;
        EXPECT_DOUBLE_EQ(NumberValue(Mid(line, 34, 5)), e.seconds) << line;
    }
}

TEST(RealFiles, ExampleAndRecordedProfilesLoadWhole)
{
    LoadFixture f;
    ASSERT_TRUE(f.LoadFile(LUMENTRACE_EXAMPLES, "example.csv"));
    EXPECT_EQ(f.form.InfoLoaded, 1);
    EXPECT_EQ(f.form.Samples[0].Raw, 617.0f);  // first line of example.csv is "0,617"

    // Recorded profiles beside the checkout, where the machine has them.
    const fs::path real = LUMENTRACE_RECORDED;
    if (!fs::is_directory(real)) GTEST_SKIP() << "no recorded profiles on this machine";
    // Line counts from the folder's provenance notes; every line is one pair.
    const std::pair<const char*, int> files[] = {{"chariklo_20170622_onduruquea.csv", 2652},
                                                 {"chariklo_20170622_outeniqua.csv", 2450},
                                                 {"sora_example3_20180520_partial.csv", 338},
                                                 {"sora_example4_20200921_short.csv", 500}};
    for (const auto& [name, lines] : files) {
        if (!fs::exists(real / name)) continue;
        EXPECT_TRUE(f.LoadFile(real.string(), name)) << name;
        EXPECT_EQ(f.form.LastIndex, lines - 1) << name;
    }
    EXPECT_TRUE(f.platform.messages.empty());
}

// --- What a load sets and what it keeps -----------------------------------------------------

#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif

TEST(LoadState, PathsAndReadoutFromTheChosenName)
{
    const fs::path dir = TempFolder();
    WriteProfile(dir / "run.CSV", 10);
    LoadFixture f;
    // The last four characters go whatever they are: the other names are built on "run".
    ASSERT_TRUE(f.LoadFile(dir.string(), "run.CSV"));
    const std::string base = dir.string() + kSep + "run";
#ifdef _WIN32
    EXPECT_EQ(PathText(f.form.ProfilePath), base + ".csv");
#else
    // the file chosen, as case matters here
    EXPECT_EQ(PathText(f.form.ProfilePath), base + ".CSV");
#endif
    EXPECT_EQ(PathText(f.form.InfoPath), base + ".txt");
    EXPECT_EQ(PathText(f.form.ExportPath), base + " Export.csv");
    EXPECT_EQ(f.form.Label17.Caption(), "  run");
}

// Names that differ from the ones built on the base only in case, as profiles copied from
// Windows have them. On Windows the file system itself ignores case.
struct CaseNamesCase {
    const char* name;
    const char* folder;  // under the data folder; empty: built by the test
    const char* chosen;
    int lastIndex;
    int infoLoaded;
    const char* eventDate;  // as read from the info file; empty when none is read
    const char* infoName;   // last part of InfoPath
};

void PrintTo(const CaseNamesCase& c, std::ostream* out) { *out << c.name; }

class CaseNames : public testing::TestWithParam<CaseNamesCase> {};

TEST_P(CaseNames, ChosenProfileOpensAndItsInfoFileIsFound)
{
    const CaseNamesCase& c = GetParam();
    fs::path dir = fs::path(kData) / c.folder;
    if (!*c.folder) {
#ifdef _WIN32
        GTEST_SKIP() << "names that differ only in case cannot sit side by side here";
#endif
        dir = TempFolder();
        const fs::path upper = fs::path(kData) / "upper_case_names";
        fs::copy_file(upper / "RUN.CSV", dir / c.chosen);
        const std::string name = c.name;
        if (name == "exact_info_name_wins") {
            fs::copy_file(fs::path(kData) / "mixed_case_profile" / "run.txt", dir / "run.txt");
            fs::copy_file(upper / "RUN.TXT", dir / "RUN.TXT");
        } else {
            fs::copy_file(upper / "RUN.TXT", dir / "run.TXT");
            fs::copy_file(upper / "RUN.TXT", dir / "Run.txt");
        }
    }
    LoadFixture f;
    f.form.EventDate.SetText("");
    ASSERT_TRUE(f.LoadFile(dir.string(), c.chosen)) << testing::PrintToString(f.platform.messages);
    EXPECT_TRUE(f.platform.messages.empty());
    EXPECT_EQ(f.form.LastIndex, c.lastIndex);
    EXPECT_EQ(f.form.InfoLoaded, c.infoLoaded);
    EXPECT_EQ(f.form.EventDate.Text(), c.eventDate);
    const std::string base = dir.string() + kSep + std::string(c.chosen).substr(0, 3);
#ifdef _WIN32
    EXPECT_EQ(PathText(f.form.InfoPath), base + ".txt");
#else
    EXPECT_EQ(PathText(f.form.InfoPath), dir.string() + kSep + c.infoName);
#endif
    EXPECT_EQ(PathText(f.form.ExportPath), base + " Export.csv");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CaseNames,
    testing::Values(
        CaseNamesCase{"upper_case_names", "upper_case_names", "RUN.CSV", 2, 1, "2019-03-01", "RUN.TXT"},
        CaseNamesCase{"mixed_case_profile", "mixed_case_profile", "run.Csv", 3, 1, "2019-03-02",
                      "run.txt"},
        // run.txt exists, so RUN.TXT beside it is never looked at
        CaseNamesCase{"exact_info_name_wins", "", "run.CSV", 2, 1, "2019-03-02", "run.txt"},
        // run.TXT and Run.txt both match RUN.txt ignoring case: neither is read
        CaseNamesCase{"two_info_names_differing_in_case", "", "RUN.CSV", 2, 0, "", "RUN.txt"}),
    [](const testing::TestParamInfo<CaseNamesCase>& p) { return std::string(p.param.name); });

TEST(LoadState, FolderEndingInASeparatorGetsAnotherAndStillOpens)
{
    // A drive's root comes from the dialog with its separator ("C:\\"); one more is put in
    // front of the name all the same, and the doubled separator must still reach the files.
    const fs::path dir = TempFolder();
    WriteProfile(dir / "run.csv", 10);
    fs::copy_file(fs::path(kData) / "info_complete.txt", dir / "run.txt");
    LoadFixture f;
    const std::string folder = dir.string() + kSep;
    ASSERT_TRUE(f.LoadFile(folder, "run.csv"));
    EXPECT_EQ(PathText(f.form.ProfilePath), folder + kSep + "run.csv");
    EXPECT_EQ(f.form.InfoLoaded, 1);
    EXPECT_EQ(f.form.LastIndex, 9);
}

// Folders and names as the dialog lists them, made here under their real names. On Windows
// a narrow file call (ANSI code page) would miss them; a detour through Windows-1252 text
// would turn the letters outside it into '?' on every system.
struct NativeNameCase {
    const char* name;
    const char8_t* folder;
    const char8_t* base;           // the profile is base + ".csv"
    const char* readout;           // Label17, Windows-1252
    const char8_t* infoName;       // of the info file; a name differing in case is found
};

void PrintTo(const NativeNameCase& c, std::ostream* out) { *out << c.name; }

class NativeNames : public testing::TestWithParam<NativeNameCase> {};

TEST_P(NativeNames, ProfileInfoFileAndReportKeepTheLetters)
{
    const NativeNameCase& c = GetParam();
    const fs::path dir = TempFolder() / fs::path(c.folder);
    fs::create_directories(dir);
    const std::u8string base = c.base;
    WriteProfile(dir / fs::path(base + u8".csv"), 10);
    fs::copy_file(fs::path(kData) / "info_complete.txt", dir / fs::path(c.infoName));

    LoadFixture f;
    ASSERT_TRUE(f.form.LoadFromDialog(dir, fs::path(base + u8".csv")))
        << testing::PrintToString(f.platform.messages);
    EXPECT_TRUE(f.platform.messages.empty());
    EXPECT_EQ(f.form.LastIndex, 9);
    EXPECT_EQ(f.form.InfoLoaded, 1);
    EXPECT_EQ(f.form.EventDateText, "2018-11-05");
    EXPECT_EQ(f.form.Label17.Caption(), c.readout);
    const fs::path::string_type stem = (dir / fs::path(base)).native();
    EXPECT_TRUE(f.form.ProfilePath.native() == stem + fs::path(".csv").native());
#ifdef _WIN32
    EXPECT_TRUE(f.form.InfoPath.native() == stem + fs::path(".txt").native());
#else
    EXPECT_TRUE(f.form.InfoPath == dir / fs::path(c.infoName));
#endif
    const fs::path report = dir / fs::path(base + u8" Export.csv");
    EXPECT_TRUE(f.form.ExportPath == report);

    // SAVE DATA puts the report beside the profile under its real name, and nothing else.
    test::SetMarks(f.form, 2.5f, 4.5f, 5.5f, 7.5f);
    f.form.MarkCount = 4;
    f.form.ComputeTimes();
    f.form.Export_Click();
    EXPECT_TRUE(f.platform.messages.empty()) << testing::PrintToString(f.platform.messages);
    std::ifstream in(report, std::ios::binary);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "#Lumentrace drift-scan data\r");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 3u);  // the profile, the info file and the report
}

INSTANTIATE_TEST_SUITE_P(
    Letters, NativeNames,
    testing::Values(
        // e acute and a right quote: "\xE9" and "\x92" in Windows-1252
        NativeNameCase{"inside_windows_1252", u8"r\u00E9sultats", u8"nuit d\u2019\u00E9t\u00E9",
                       "  nuit d\x92\xE9t\xE9", u8"nuit d\u2019\u00E9t\u00E9.txt"},
        // Polish and Cyrillic letters have no Windows-1252 byte: the readout shows '?' each
        NativeNameCase{"outside_windows_1252", u8"\u0141\u00F3d\u017A",
                       u8"\u0434\u0430\u043D\u043D\u044B\u0435", "  ??????",
                       u8"\u0434\u0430\u043D\u043D\u044B\u0435.TXT"},
        // a Cyrillic folder ("observations") holding run.csv
        NativeNameCase{"cyrillic_folder", u8"\u041D\u0430\u0431\u043B\u044E\u0434\u0435\u043D\u0438\u044F",
                       u8"run", "  run", u8"run.txt"},
        // a Greek folder ("observations"); the info file's name in small letters where the
        // profile's has capitals, one with tonos
        NativeNameCase{"greek_folder",
                       u8"\u03A0\u03B1\u03C1\u03B1\u03C4\u03B7\u03C1\u03AE\u03C3\u03B5\u03B9\u03C2",
                       u8"\u0386\u03A3\u03A4\u03A1\u039F 1", "  ????? 1",
                       u8"\u03AC\u03C3\u03C4\u03C1\u03BF 1.txt"}),
    [](const testing::TestParamInfo<NativeNameCase>& p) { return std::string(p.param.name); });

TEST(LoadState, ShorterProfileAfterLongerKeepsTheRowsAbove)
{
    const fs::path dir = TempFolder();
    WriteProfile(dir / "long.csv", 200, 1000);
    WriteProfile(dir / "short.csv", 100, 0);
    LoadFixture f;
    ASSERT_TRUE(f.LoadFile(dir.string(), "long.csv"));
    f.form.Samples[150].Work = -5;  // a nudge on the first profile, undone by the reload
    ASSERT_TRUE(f.LoadFile(dir.string(), "short.csv"));

    EXPECT_EQ(f.form.LastIndex, 99);
    EXPECT_EQ(f.form.Samples[99].Raw, 99.0f);
    // Rows 100..199 hold the first profile's Raw values (1000 + row) in both series.
    for (int i = 100; i <= 199; ++i) {
        EXPECT_EQ(f.form.Samples[static_cast<size_t>(i)].Raw, 1000.0f + static_cast<float>(i)) << i;
        EXPECT_EQ(f.form.Samples[static_cast<size_t>(i)].Work, 1000.0f + static_cast<float>(i)) << i;
    }
    EXPECT_EQ(f.form.Samples[200].Raw, 0.0f);
}

TEST(LoadState, ReloadAfterFourMarksSetsWhatItOwnsAndKeepsTheRest)
{
    const fs::path dir = TempFolder();
    WriteProfile(dir / "run.csv", 300, 50);
    LoadFixture f;
    ASSERT_TRUE(f.LoadFile(dir.string(), "run.csv"));
    Form1& s = f.form;

    // A finished analysis with the filter on and a nudge.
    s.MarkCount = 4;
    s.FilterOn = 1;
    s.InfoLoaded = 1;
    s.WindowShift = 3;
    s.MarkMode = 2;
    test::SetMarks(s, 10.5f, 100.25f, 150.75f, 280.5f);
    s.StartLevel = 1, s.DisLevel = 2, s.ReLevel = 3, s.EndLevel = 4;
    s.HalfLevel = 5, s.BrightLevel = 6, s.DimLevel = 7, s.DropDepth = 8;
    s.StartJD = 1.5, s.DisJD = 2.5, s.ReJD = 3.5, s.EndJD = 4.5;
    s.Duration = 2.5f;
    s.WindowLen = 20, s.WindowStart = 200, s.WindowEnd = 219;
    s.Residual[7] = 0.25f;
    s.Samples[7].Scratch = 42;
    s.CursorIndex = 12, s.CursorValue = 13, s.ClickIndex = 14, s.ScrollSnapshot = 15;
    s.Samples[20].Work = 999;
    s.RefLine[1] = "old line";
    for (Label* l : {&s.Label5, &s.Label6, &s.Label7, &s.Label8, &s.Label10, &s.Label11, &s.Label13,
                     &s.Label14, &s.Label15, &s.Label9})
        l->SetCaption("shown");
    s.Label1.SetCaption("Star Bump");
    s.Label4.SetCaption("Star Bump");
    s.Picture5.SetBackground(kFilterOnColour);
    s.Smooth.SetBackground(kFilterOnColour);
    s.Text1.SetText("01:00:00.00");
    f.surface.Reset();

    ASSERT_TRUE(f.LoadFile(dir.string(), "run.csv"));

    // Set by the load.
    EXPECT_EQ(s.MarkCount, 0);
    EXPECT_EQ(s.FilterOn, 0);
    EXPECT_EQ(s.InfoLoaded, 0);
    EXPECT_EQ(s.WindowShift, 0);
    EXPECT_EQ(s.Samples[20].Work, 70.0f);
    EXPECT_EQ(s.RefLine[1], "");
    for (const Label* l : {&s.Label5, &s.Label6, &s.Label7, &s.Label8, &s.Label10, &s.Label11,
                           &s.Label13, &s.Label14, &s.Label15, &s.Label9})
        EXPECT_EQ(l->Caption(), "");
    EXPECT_EQ(s.Label1.Caption(), "Trail Start");
    EXPECT_EQ(s.Label4.Caption(), "Trail End");
    EXPECT_EQ(s.Picture5.Background(), kIndicatorColour);
    EXPECT_EQ(s.Smooth.Background(), kScrollBarColour);
    EXPECT_EQ(s.Text1.Text(), "00:00:00.00");
    EXPECT_GT(f.surface.clears, 0);  // drawn again

    // Kept from before.
    EXPECT_EQ(s.MarkMode, 2);
    EXPECT_EQ((std::vector<float>{s.StartX, s.DisX, s.ReX, s.EndX}),
              (std::vector<float>{10.5f, 100.25f, 150.75f, 280.5f}));
    EXPECT_EQ((std::vector<float>{s.StartLevel, s.DisLevel, s.ReLevel, s.EndLevel, s.HalfLevel,
                                  s.BrightLevel, s.DimLevel, s.DropDepth}),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ((std::vector<double>{s.StartJD, s.DisJD, s.ReJD, s.EndJD}),
              (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(s.Duration, 2.5f);
    EXPECT_EQ(s.WindowLen, 20);
    EXPECT_EQ(s.WindowStart, 200);
    EXPECT_EQ(s.WindowEnd, 219);
    EXPECT_EQ(s.Residual[7], 0.25f);
    EXPECT_EQ(s.Samples[7].Scratch, 42.0f);
    EXPECT_EQ(s.CursorIndex, 12);
    EXPECT_EQ(s.CursorValue, 13.0f);
    EXPECT_EQ(s.ClickIndex, 14.0);
    EXPECT_EQ(s.ScrollSnapshot, 15);
}

TEST(LoadState, RefusedProfileLeavesAFinishedAnalysisUntouched)
{
    LoadFixture f;
    f.SetProfile({1, 2, 3, 4, 5, 6}, "  kept");
    Form1& s = f.form;
    s.MarkCount = 4;
    s.FilterOn = 1;
    s.InfoLoaded = 1;
    s.WindowShift = 2;
    s.Samples[3].Work = 33;
    s.ProfilePath = "kept.csv";
    s.RefLine[1] = "kept line";
    s.Label6.SetCaption("X:  3.00");
    s.Label9.SetCaption("cursor");
    s.Label10.SetCaption("03:14:11.00");
    s.Text1.SetText("03:14:10.00");
    s.Smooth.SetBackground(kFilterOnColour);
    f.surface.Reset();

    EXPECT_FALSE(f.LoadFile(kData, "blank_line_inside.csv"));

    EXPECT_EQ(f.platform.messages.size(), 1u);
    EXPECT_EQ(s.Label17.Caption(), "  kept");
    EXPECT_EQ(s.MarkCount, 4);
    EXPECT_EQ(s.FilterOn, 1);
    EXPECT_EQ(s.InfoLoaded, 1);
    EXPECT_EQ(s.WindowShift, 2);
    EXPECT_EQ(s.LastIndex, 5);
    EXPECT_EQ(s.Samples[3].Work, 33.0f);
    EXPECT_EQ(s.Samples[3].Raw, 4.0f);
    EXPECT_EQ(PathText(s.ProfilePath), "kept.csv");
    EXPECT_EQ(s.RefLine[1], "kept line");
    EXPECT_EQ(s.Label6.Caption(), "X:  3.00");
    EXPECT_EQ(s.Label9.Caption(), "cursor");
    EXPECT_EQ(s.Label10.Caption(), "03:14:11.00");
    EXPECT_EQ(s.Text1.Text(), "03:14:10.00");
    EXPECT_EQ(s.Smooth.Background(), kFilterOnColour);
    EXPECT_TRUE(f.surface.calls.empty());  // nothing redrawn
}

TEST(LoadDialog, NothingSelectedDoesNothing)
{
    LoadFixture f;
    f.SetProfile({1, 2, 3}, "  kept");
    EXPECT_FALSE(f.LoadFile(kData, ""));
    EXPECT_EQ(f.form.Label17.Caption(), "  kept");
    EXPECT_TRUE(f.platform.messages.empty());
}

TEST(LoadDialog, LoadButtonDisablesThePlotAndOpensTheDialog)
{
    LoadFixture f;
    f.form.Load.Click();
    EXPECT_FALSE(f.form.Picture1.Enabled());
    EXPECT_EQ(f.platform.dialogsShown, 1);
}

}  // namespace
}  // namespace lumentrace
