// lumentrace-fit run as a child on the small profiles in data/: the truth of each within
// its intervals, JSON Lines in the order given whatever runs in parallel, the failures
// named on standard error with the others still fitted, and refusals before any work.
//
// The profiles (400 samples, made by a Gaussian blur of sigma 1 integrated over each
// sample, white noise of 30 on a trail of 1000): trail 40.3 to 360.7, a total event from
// 180.6 to 201.2; clear.txt and midnight.txt time the trail start at 03:00:00.00 and
// 23:59:50.00, 0.1 s per sample. flat.csv has no event, notrail.csv no trail, bad.csv
// breaks the format on line 3, noinfo.csv has no information file.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Few simulations keep the sanitized build quick; the tail fit covers what they miss.
const std::vector<std::string> kQuick = {"--simulations", "300", "--interval-simulations", "60"};

struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A fresh folder holding copies of the fixtures, named for the running test.
fs::path Folder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::temp_directory_path() / "lumentrace_fit_command" /
                         (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(LUMENTRACE_FIT_DATA))
        fs::copy_file(entry.path(), dir / entry.path().filename());
    return dir;
}

// prefix: a command that runs the program, such as "timeout -s INT 1".
CommandRun RunFit(const fs::path& folder, std::vector<std::string> args, bool quick = true,
                  const std::string& prefix = "")
{
    if (quick) args.insert(args.begin(), kQuick.begin(), kQuick.end());
    const fs::path out = folder.string() + ".stdout", err = folder.string() + ".stderr";
    std::string command = "cd " + Quote(folder.string()) + " && " + prefix + " " + Quote(LUMENTRACE_FIT_COMMAND);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    CommandRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

QJsonObject Object(const std::string& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return doc.object();
}

double At(const QJsonArray& a, int i) { return a[i].toDouble(); }

// Absolute intervals nested around the value, and the truth within four sigma of it (the
// coverage itself is the fit library's to prove, over many profiles).
void ExpectNear(const QJsonObject& estimate, double truth, const std::string& what)
{
    const double value = estimate["seconds"].isDouble() ? estimate["seconds"].toDouble()
                                                        : estimate["position"].toDouble();
    const double sigma = estimate["sigma"].toDouble();
    EXPECT_GT(sigma, 0) << what;
    EXPECT_NEAR(value, truth, 4 * sigma) << what;
    double low = value, high = value;
    for (const char* name : {"interval_68", "interval_95", "interval_99.7"}) {
        const QJsonArray i = estimate[name].toArray();
        EXPECT_LE(At(i, 0), low) << what << " " << name;
        EXPECT_GE(At(i, 1), high) << what << " " << name;
        low = At(i, 0);
        high = At(i, 1);
    }
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FitCommand, JsonLinesInOrderWithFailuresNamed)
{
    const fs::path dir = Folder();
    const std::vector<std::string> profiles = {"clear.csv",  "bad.csv",     "midnight.csv",
                                               "noinfo.csv", "notrail.csv", "flat.csv"};
    std::vector<std::string> args = {"--json", "--jobs", "3"};
    args.insert(args.end(), profiles.begin(), profiles.end());
    const CommandRun run = RunFit(dir, args);
    EXPECT_EQ(run.exitCode, 1) << "two profiles failed\n" << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), profiles.size()) << run.out;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(Object(lines[i])["profile"].toString().toStdString(), profiles[i]);

    const QJsonObject clear = Object(lines[0]);
    EXPECT_TRUE(clear["ok"].toBool());
    EXPECT_TRUE(clear["event"].toObject()["found"].toBool());
    const QJsonObject edges = clear["edges"].toObject();
    ExpectNear(edges["start"].toObject(), 40.3, "start");
    ExpectNear(edges["disappearance"].toObject(), 180.6, "disappearance");
    ExpectNear(edges["reappearance"].toObject(), 201.2, "reappearance");
    ExpectNear(edges["end"].toObject(), 360.7, "end");
    // The first field holds image columns from 101.
    EXPECT_NEAR(edges["disappearance"].toObject()["image_column"].toDouble(),
                edges["disappearance"].toObject()["position"].toDouble() + 101, 1e-6);
    const QJsonObject times = clear["times"].toObject();
    ExpectNear(times["disappearance"].toObject(), 3 * 3600 + 14.03, "D time");
    ExpectNear(times["reappearance"].toObject(), 3 * 3600 + 16.09, "R time");
    ExpectNear(times["duration"].toObject(), 2.06, "duration");
    EXPECT_EQ(times["disappearance"].toObject()["utc"].toString().left(10), "03:00:14.0");

    const QJsonObject bad = Object(lines[1]);
    EXPECT_FALSE(bad["ok"].toBool());
    EXPECT_TRUE(Has(bad["problem"].toString().toStdString(), "bad.csv"));
    EXPECT_TRUE(Has(bad["problem"].toString().toStdString(), "Line 3"));
    EXPECT_FALSE(bad.contains("edges"));

    // Past midnight the seconds run on beyond 86400.
    const QJsonObject midnight = Object(lines[2])["times"].toObject();
    ExpectNear(midnight["disappearance"].toObject(), 86400 + 4.03, "D after midnight");
    EXPECT_EQ(midnight["disappearance"].toObject()["utc"].toString().left(10), "00:00:04.0");
    // Each time carries its own date: D past midnight is the next day's.
    EXPECT_EQ(midnight["disappearance"].toObject()["date"].toString(), "2026-03-05");
    EXPECT_EQ(Object(lines[0])["times"].toObject()["mid"].toObject()["date"].toString(), "2026-03-04");

    const QJsonObject noinfo = Object(lines[3]);
    EXPECT_TRUE(noinfo["ok"].toBool());
    EXPECT_FALSE(noinfo.contains("times"));
    ExpectNear(noinfo["edges"].toObject()["disappearance"].toObject(), 180.6, "no info D");

    const QJsonObject notrail = Object(lines[4]);
    EXPECT_FALSE(notrail["ok"].toBool()) << "no trail is an error, not an event";
    EXPECT_TRUE(Has(notrail["problem"].toString().toStdString(), "notrail.csv"));

    const QJsonObject flat = Object(lines[5])["event"].toObject();
    EXPECT_FALSE(flat["found"].toBool());
    EXPECT_GT(flat["false_alarm_probability"].toDouble(), 1e-3);

    // Each failure once on standard error, naming its file.
    const std::vector<std::string> errors = Lines(run.err);
    ASSERT_EQ(errors.size(), 2u) << run.err;
    EXPECT_TRUE(Has(errors[0], "bad.csv")) << errors[0];
    EXPECT_TRUE(Has(errors[1], "notrail.csv")) << errors[1];

    // One at a time gives the same lines: the results do not depend on the threads.
    args[2] = "1";
    EXPECT_EQ(RunFit(dir, args).out, run.out);
}

// Information files that give no times to go by: the fit stands, the note says why.
TEST(FitCommand, InformationWithoutTimes)
{
    const fs::path dir = Folder();
    struct Case {
        const char* name;
        const char* info;
        const char* note;
    } cases[] = {
        {"same", "2026-03-04\r\n00:00:00.00\r\n00:00:00.00\r\n0.01\r\n", "are the same"},
        {"illegal", "2026-03-04\r\n03:00\r\n03:00:32.04\r\n0.01\r\n", "is not a time"},
        {"short", "2026-03-04\r\n03:00:00.00\r\n", "ends before the exposure times"},
    };
    std::vector<std::string> args = {"--json"};
    for (const Case& c : cases) {
        fs::copy_file(dir / "noinfo.csv", dir / (std::string(c.name) + ".csv"));
        std::ofstream(dir / (std::string(c.name) + ".txt"), std::ios::binary) << c.info;
        args.push_back(std::string(c.name) + ".csv");
    }
    const CommandRun run = RunFit(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QJsonObject o = Object(lines[i]);
        EXPECT_TRUE(o["ok"].toBool()) << cases[i].name;
        EXPECT_FALSE(o.contains("times")) << cases[i].name;
        EXPECT_TRUE(Has(o["times_note"].toString().toStdString(), cases[i].note)) << lines[i];
    }
}

TEST(FitCommand, TableReportAndPictures)
{
    const fs::path dir = Folder();
    fs::create_directories(dir / "out");
    const CommandRun run = RunFit(dir, {"clear.csv", "flat.csv", "--report", "out/fit.txt", "--picture",
                                 "out/fit.png", "--threshold", "1e-4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Has(run.out, "Profile clear.csv: 400 samples, information file clear.txt"));
    EXPECT_TRUE(Has(run.out, "Edges in image columns"));
    EXPECT_TRUE(Has(run.out, "Significant event found"));
    EXPECT_TRUE(Has(run.out, "below 0.0001"));
    EXPECT_TRUE(Has(run.out, "No significant event")) << "flat.csv";
    EXPECT_TRUE(Has(run.out, "mid-time       2026-03-04 03:00:15.0"));
    EXPECT_EQ(Slurp(dir / "out/fit.txt"), run.out);
    for (const char* png : {"out/fit-clear.png", "out/fit-flat.png"})
        EXPECT_EQ(Slurp(dir / png).substr(1, 3), "PNG") << png;
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++files;
    EXPECT_EQ(files, 3u) << "no temporary file left";
}

TEST(FitCommand, RefusesBeforeAnyWork)
{
    const fs::path dir = Folder();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(dir / "clear.csv", dir / "a/run.csv");
    fs::copy_file(dir / "clear.csv", dir / "b/run.csv");
    const std::string before = Slurp(dir / "clear.txt");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no profile given"},
        {{"--threshold", "0", "clear.csv"}, "--threshold needs a probability above 0"},
        {{"--threshold", "0,5", "clear.csv"}, "--threshold needs a probability, not \"0,5\""},
        {{"--report", "clear.txt", "clear.csv"}, "clear.txt: the report would be written over the "
                                                 "information file clear.txt"},
        {{"--picture", "./clear.csv", "clear.csv"}, "would be written over the profile"},
        {{"--picture", "fit.png", "a/run.csv", "b/run.csv"}, "would both draw the picture fit-run.png"},
        {{"--report", "a", "clear.csv"}, "a: a folder of that name is in the way"},
        {{"--fix-blur", "clear.csv"}, "--fix-blur needs --blur FWHM"},
        {{"--jobs", "0", "clear.csv"}, "--jobs needs a whole number from 1 to 1024"},
        {{"--bogus", "clear.csv"}, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        const CommandRun run = RunFit(dir, c.args, false);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
    EXPECT_EQ(Slurp(dir / "clear.txt"), before);
    EXPECT_FALSE(fs::exists(dir / "fit-run.png"));
}

// Ctrl+C (or a polite kill) in a long run stops the fits soon, says so, writes no report
// and leaves nothing half-written; a profile fitted before it is still printed.
TEST(FitCommand, InterruptStopsSoonAndWritesNothing)
{
    const fs::path dir = Folder();
    for (const char* signal : {"INT", "TERM"}) {
        // A million noise-only searches take minutes; the signal comes after one second.
        const CommandRun run = RunFit(dir, {"--simulations", "1000000", "--report", "report.txt", "clear.csv"},
                                      false, std::string("timeout --preserve-status -k 60 -s ") + signal + " 1");
        EXPECT_EQ(run.exitCode, 130) << signal << run.err;
        EXPECT_TRUE(Has(run.err, "lumentrace-fit: interrupted after 0 of 1 profiles; the report was not written"))
            << run.err;
        EXPECT_EQ(run.out, "");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(std::count(left.begin(), left.end(), std::string("report.txt")), 0);
        EXPECT_EQ(left.size(), static_cast<size_t>(std::distance(fs::directory_iterator(LUMENTRACE_FIT_DATA),
                                                                 fs::directory_iterator())))
            << "a file was left behind";
    }
}

}  // namespace
