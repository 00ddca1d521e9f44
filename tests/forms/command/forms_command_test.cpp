// --forms in both fit commands: from a camera's header and an observer file, Occult's
// record, SODIS, the light-curve file and the filled IOTA form beside the profile, with
// the times within their intervals of the truth; and the refusals of bad inputs, which
// name the file and the line, exit 1 and leave every earlier file as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <regex>
#include <sstream>

#include "forms/workbook_fixture.h"
#include "trail/trail_fixture.h"

namespace lumentrace::forms::test {
namespace {

namespace fs = std::filesystem;
using trail::test::CommandRun;
using trail::test::FolderNames;
using trail::test::Slurp;

// The default scene: the shutter open from x = 150 to 1050 over 36 s (25 px/s) from
// 03:00:00 UTC, the star hidden from x = 600.3 to 640.7.
constexpr double kTrueD = 3 * 3600 + (600.3 - 150) / 25;
constexpr double kTrueR = 3 * 3600 + (640.7 - 150) / 25;

void CameraImage(const fs::path& dir)
{
    synthetic::FitsWriteOptions f;
    f.cards = {{"DATE-OBS", "'2026-03-04T03:00:00.0'"}, {"EXPTIME", "36.0"},
               {"OBSERVER", "'J. Doe'"},              {"SITELAT", "'+48 08 10'"},
               {"SITELONG", "'+011 34 28'"},          {"SITEELEV", "520."},
               {"TELESCOP", "'Newtonian'"},           {"APTDIA", "200."},
               {"FOCALLEN", "1000."},                 {"INSTRUME", "'ST-8'"},
               {"OBJECT", "'(1234) Testia'"}};
    trail::test::WriteImage(dir, "in.fits", synthetic::MakeTrailImage(synthetic::TrailScene{}), f);
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// "hh mm ss.ss" as seconds.
double Seconds(const std::string& text)
{
    int h = 0, m = 0;
    double s = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d %d %lf", &h, &m, &s), 3) << text;
    return h * 3600 + m * 60 + s;
}

// The settings file the picker keeps, in a folder of the test's own rather than the user's.
// A short path: Debian 12's fontconfig, which the figure starts, leaks a longer one.
class ConfigFolder {
public:
    ConfigFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "lt-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        if (const char* before = std::getenv("XDG_CONFIG_HOME")) saved_ = before;
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~ConfigFolder()
    {
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    std::optional<std::string> saved_;
};

TEST(FormsCommand, TheCamerasHeaderAndTheObserverFileMakeEveryForm)
{
    SKIP_WITHOUT_COMMAND();
    const ConfigFolder config;  // nothing kept
    const fs::path dir = trail::test::TempFolder();
    CameraImage(dir);
    Write(dir / "me.txt", "observer = Jane Doe\ntime_source = gps\nstar = TYC 1234-00567-1\n");
    Write(dir / "form.xlsx", FormWorkbook());
    const CommandRun run = trail::test::RunCommand(
        dir, {"in.fits", "--fit", "--forms", "--observer", "me.txt", "--iota-form", "form.xlsx"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{
                                    "form.xlsx", "in-fit.json", "in-fit.png", "in-fit.txt",
                                    "in-iota.xlsx", "in-occult.txt", "in-sodis.txt",
                                    "in-vizier.dat", "in.csv", "in.fits", "in.txt", "me.txt"}));
    EXPECT_NE(run.out.find("Forms: Occult's record and SODIS give 3 sigma"), std::string::npos)
        << run.out;

    // The file's observer wins over the header's; the site and the method are there.
    const std::string occult = Slurp(dir / "in-occult.txt");
    EXPECT_NE(occult.find("<ID>1|Jane Doe|||||+011 34 28.0|+48 08 10.00|520|*|20|2|e|a</ID>"),
              std::string::npos)
        << occult;
    std::smatch d, r;
    ASSERT_TRUE(std::regex_search(occult, d, std::regex("<D>([0-9 .]+)\\|D\\|([0-9.]+)\\|\\|\\|</D>")))
        << occult;
    ASSERT_TRUE(std::regex_search(occult, r, std::regex("<R>([0-9 .]+)\\|R\\|([0-9.]+)\\|\\|\\|</R>")))
        << occult;
    // Each time within its 3-sigma accuracy of the truth (and the rounding to 0.01 s).
    EXPECT_LE(std::fabs(Seconds(d[1]) - kTrueD), std::stod(d[2]) + 0.005) << occult;
    EXPECT_LE(std::fabs(Seconds(r[1]) - kTrueR), std::stod(r[2]) + 0.005) << occult;

    const std::string sodis = Slurp(dir / "in-sodis.txt");
    for (const std::string& line : std::vector<std::string>{
             "#ObservingMethod: e", "#D: D" + std::string(d[1]).substr(0, 2) + ":",
             "#Acc_D: " + std::string(d[2]), "#Acc_R: " + std::string(r[2]), "#Camera: ST-8",
             "#Occultation: POSITIVE"})
        EXPECT_NE(sodis.find(line), std::string::npos) << line << "\n" << sodis;

    const std::string vizier = Slurp(dir / "in-vizier.dat");
    std::smatch v;
    ASSERT_TRUE(std::regex_search(
        vizier, v,
        std::regex("^Date: 2026 03 04 03 00 [0-9.]+ [0-9.]+ [0-9]+\r\nStar: TYC 1234-00567-1\r\n"
                   "Observer: Jane Doe\r\nObject: \\(1234\\) Testia\r\nValues: ([-0-9,]+)\r\n$")))
        << vizier;
    int peak = 0;
    std::istringstream values(v[1]);
    for (std::string value; std::getline(values, value, ',');) peak = std::max(peak, std::stoi(value));
    EXPECT_EQ(peak, 9524);

    // The IOTA copy: D9 and D's three half-widths, every other cell as given.
    const std::map<std::string, ZipEntry> entries = ZipEntries(Slurp(dir / "in-iota.xlsx"));
    ASSERT_EQ(entries.count("xl/worksheets/sheet2.xml"), 1u);
    const std::string sheet = entries.at("xl/worksheets/sheet2.xml").content;
    EXPECT_NE(sheet.find("<c r=\"D9\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Jane Doe</t>"),
              std::string::npos)
        << sheet;
    std::smatch n33;
    ASSERT_TRUE(std::regex_search(sheet, n33, std::regex("<c r=\"N33\" s=\"2\"><v>([0-9.]+)</v>"))) << sheet;
    EXPECT_NEAR(std::stod(n33[1]), std::stod(d[2]), 0.01);  // the same 3 sigma, to 1 ms
    std::smatch l33, m33;
    ASSERT_TRUE(std::regex_search(sheet, l33, std::regex("<c r=\"L33\" s=\"2\"><v>([0-9.]+)</v>")));
    ASSERT_TRUE(std::regex_search(sheet, m33, std::regex("<c r=\"M33\"><v>([0-9.]+)</v>")));
    EXPECT_LT(std::stod(l33[1]), std::stod(m33[1]));
    EXPECT_LT(std::stod(m33[1]), std::stod(n33[1]));
    if (PythonWithOpenpyxl().empty()) GTEST_SKIP() << "no python3 with openpyxl (Debian: python3-openpyxl)";
    // Read back independently: D9 and N33 hold them, only the form's cells may differ.
    std::vector<FormCell> expected = {{"D9", false, 0, "Jane Doe"}, {"N33", true, std::stod(n33[1]), {}}};
    for (const char* ref : {"D5", "K5", "P5", "E7", "K7", "S7", "X7", "E18", "J18", "N18", "R18",
                            "V18", "W18", "O23", "P25", "F32", "H32", "J32", "L33", "M33", "L35",
                            "M35", "N35", "F36", "H36", "J36", "W40", "D43"})
        expected.push_back({ref, false, 0, kAnyValue});
    EXPECT_EQ(CompareWorkbooks(dir / "form.xlsx", dir / "in-iota.xlsx", expected), "");
}

TEST(FormsCommand, BadInputsAreNamedAndWriteNothing)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = trail::test::TempFolder();
    CameraImage(dir);
    Write(dir / "in-occult.txt", "an earlier record");
    Write(dir / "bad.txt", "observer = Jane Doe\n# site\nlatitude = 48 61 00\n");
    Write(dir / "unknown.txt", "observer = Jane Doe\ncolour = red\n");
    Write(dir / "form.txt", "not a workbook");
    Write(dir / "sheet.xlsx", FormWorkbook("Sheet2"));
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    for (const Case& c :
         {Case{{"--observer", "bad.txt"}, "lumentrace-trail: bad.txt:3: latitude needs degrees"},
          Case{{"--observer", "unknown.txt"}, "lumentrace-trail: unknown.txt:2: unknown key \"colour\""},
          Case{{"--observer", "none.txt"}, "lumentrace-trail: none.txt: the observer file cannot be read"},
          Case{{"--iota-form", "form.txt"}, "lumentrace-trail: form.txt: not an xlsx workbook"},
          Case{{"--iota-form", "sheet.xlsx"}, "lumentrace-trail: sheet.xlsx: the workbook has no sheet named DATA"},
          Case{{"--iota-form", "in-iota.xlsx"}, "lumentrace-trail: in-iota.xlsx: the IOTA form cannot be read"},
          // A form in place of its own input, or a folder in a form's place.
          Case{{"--out", "missing/in"}, "lumentrace-trail: missing/in"}}) {
        SCOPED_TRACE(c.message);
        const std::vector<std::string> before = FolderNames(dir);
        std::vector<std::string> arguments = {"in.fits", "--fit", "--forms"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandRun run = trail::test::RunCommand(dir, arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(FolderNames(dir), before);
        EXPECT_EQ(Slurp(dir / "in-occult.txt"), "an earlier record");
    }
}

TEST(FormsCommand, TheKeptObserverComesBetweenTheHeaderAndTheObserverFile)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = trail::test::TempFolder();
    const ConfigFolder config;
    ASSERT_FALSE(config.Path().empty());
    const fs::path conf = config.Path() / "lumentrace" / "cameras.conf";
    fs::create_directories(conf.parent_path());
    CameraImage(dir);
    // The header says J. Doe at 520 m with 200 mm; the settings keep another name, 610 m,
    // 250 mm and NTP, and a latitude that does not read; the observer file names Jane Doe.
    Write(conf,
          "[[observer]]\nobserver = Kept Name\naltitude = 610\naperture_mm = 250\n"
          "latitude = 95\ntime_source = ntp\n");
    Write(dir / "me.txt", "observer = Jane Doe\n");
    const CommandRun run =
        trail::test::RunCommand(dir, {"in.fits", "--fit", "--forms", "--observer", "me.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: " + conf.string() + ", line 5: latitude needs degrees"),
              std::string::npos)
        << run.err;
    const std::string occult = Slurp(dir / "in-occult.txt");
    EXPECT_NE(occult.find("<ID>1|Jane Doe|||||+011 34 28.0|+48 08 10.00|610|*|25|2|e|b</ID>"),
              std::string::npos)
        << occult;
}

#ifdef LUMENTRACE_FIT_COMMAND
TEST(FormsCommand, LumentraceFitWritesTheFormsBesideEachProfile)
{
    const fs::path dir = trail::test::TempFolder();
    for (const char* ext : {".csv", ".txt"})
        fs::copy_file(fs::path(LUMENTRACE_EXAMPLES) / (std::string("example") + ext),
                      dir / (std::string("example") + ext));
    Write(dir / "me.txt", "observer = Jane Doe\ntime_source = ntp\nlatitude = -33 52 00\n");
    Write(dir / "bad.txt", "observer = Jane Doe\nlatitude = south\n");
    auto run = [&](const std::string& arguments) {
        const std::string command = "cd '" + dir.string() + "' && '" LUMENTRACE_FIT_COMMAND "' " +
                                    arguments + " >out.log 2>err.log";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("example.csv --forms --observer me.txt"), 0) << Slurp(dir / "err.log");
    const std::string occult = Slurp(dir / "example-occult.txt");
    EXPECT_NE(occult.find("<ID>1|Jane Doe||||||-33 52 00.00||*|||e|b</ID>"), std::string::npos) << occult;
    EXPECT_NE(occult.find("|D|"), std::string::npos);
    EXPECT_NE(Slurp(dir / "example-sodis.txt").find("#DATE: 2018-11-05\r\n"), std::string::npos);
    EXPECT_EQ(Slurp(dir / "example-vizier.dat").rfind("Date: 2018 11 05 03 14 ", 0), 0u);

    // A bad observer file stops the run before any fit: the earlier forms stay.
    EXPECT_EQ(run("example.csv --forms --observer bad.txt"), 1);
    EXPECT_EQ(Slurp(dir / "err.log"),
              "lumentrace-fit: bad.txt:2: latitude needs degrees from -90 to 90, as 48.136 or "
              "\"+48 08 10\", not \"south\"\n");
    EXPECT_EQ(Slurp(dir / "example-occult.txt"), occult);
    EXPECT_EQ(run("example.csv --observer me.txt"), 2);
    EXPECT_EQ(Slurp(dir / "err.log"), "lumentrace-fit: --observer needs --forms\n");
}
#endif

}  // namespace
}  // namespace lumentrace::forms::test
