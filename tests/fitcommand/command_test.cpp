// lumentrace-fit run as a child on the small profiles in data/: the truth of each within
// its intervals, JSON Lines in the order given whatever runs in parallel, the failures
// named on standard error with the others still fitted, and refusals before any work.
//
// The profiles (400 samples, made by a Gaussian blur of sigma 1 integrated over each
// sample, white noise of 30 on a trail of 1000): trail 40.3 to 360.7, a total event from
// 180.6 to 201.2; clear.txt and midnight.txt time the trail start at 03:00:00.00 and
// 23:59:50.00, 0.1 s per sample. flat.csv has no event, notrail.csv no trail, bad.csv
// breaks the format on line 3, noinfo.csv has no information file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// True once process `pid` catches both SIGINT and SIGTERM (its SigCgt mask in /proc).
bool CatchesInterrupts(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            const auto caught = [&](int s) { return (mask >> (s - 1)) & 1ULL; };
            return caught(SIGINT) && caught(SIGTERM);
        }
    return false;
}

// The command in `folder` with `args` (no quick options), sent `signal` one second after it
// catches the interrupts.
CommandRun RunFitSignalled(const fs::path& folder, const std::vector<std::string>& args, int signal)
{
    const std::string program = LUMENTRACE_FIT_COMMAND;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = folder.string() + ".stdout", err = folder.string() + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    CommandRun run;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0) return run;
    for (int i = 0; i < 6000 && !CatchesInterrupts(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(CatchesInterrupts(pid)) << "the program never caught the interrupts";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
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

// Every file under `dir` with its bytes.
std::map<fs::path, std::string> Contents(const fs::path& dir)
{
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path()] = Slurp(entry.path());
    return files;
}

TEST(FitCommand, RefusesBeforeAnyWork)
{
    const fs::path dir = Folder();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(dir / "clear.csv", dir / "a/run.csv");
    fs::copy_file(dir / "clear.csv", dir / "b/run.csv");
    // A profile named otherwise than .csv, an information file found by its other case,
    // and a second name (a hard link) of an information file.
    fs::copy_file(dir / "clear.csv", dir / "run.dat");
    fs::create_directories(dir / "blind");
    fs::copy_file(dir / "clear.csv", dir / "blind/run.csv");
    fs::copy_file(dir / "clear.txt", dir / "blind/RUN.TXT");
    fs::create_hard_link(dir / "clear.txt", dir / "also.txt");
    const std::map<fs::path, std::string> before = Contents(dir);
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
        {{"--report", "clear.csv", "clear.csv"}, "clear.csv: the report would be written over the profile clear.csv"},
        {{"--picture", "clear.csv", "clear.csv"}, "the picture clear.csv would be written over the profile"},
        {{"--report", "run.dat", "run.dat"}, "run.dat: the report would be written over the profile run.dat"},
        {{"--report", "blind/RUN.TXT", "blind/run.csv"},
         "the report would be written over the information file blind/RUN.TXT"},
        {{"--picture", "blind/RUN.TXT", "blind/run.csv"}, "would be written over the information file blind/RUN.TXT"},
        {{"--report", "also.txt", "clear.csv"}, "also.txt: the report would be written over the information file clear.txt"},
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
    EXPECT_EQ(Contents(dir), before) << "every input unchanged, nothing written";
}

// Outputs onto what is not a file: a device takes the bytes and stays a device, a pipe no
// one reads and a full device or standard output are errors, a name that is not UTF-8 is
// written as given.
TEST(FitCommand, OutputsOntoDevicesPipesAndOddNames)
{
    const fs::path dir = Folder();
    std::string toFull = "cd " + Quote(dir.string()) + " && " + Quote(LUMENTRACE_FIT_COMMAND);
    for (const std::string& a : kQuick) toFull += " " + a;
    toFull += " clear.csv >/dev/full 2>" + Quote(dir.string() + ".stderr");
    const int status = std::system(toFull.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(Has(Slurp(dir.string() + ".stderr"), "the standard output cannot be written"));

    const fs::path device = dir / "device";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const CommandRun run = RunFit(dir, {"clear.csv", "--report", "device", "--picture", "device"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_character_file(device));
        // Several profiles' pictures all go to the device, and no name is made from it.
        const CommandRun two = RunFit(dir, {"clear.csv", "flat.csv", "--picture", "device"});
        EXPECT_EQ(two.exitCode, 0) << two.err;
        EXPECT_FALSE(fs::exists(dir / "device-clear")) << "a file was made beside the device";
        EXPECT_FALSE(fs::exists(dir / "device-flat"));
        fs::remove(device);
    }
    // Standard output named as a file is written where it leads, after the tables.
    const CommandRun twice = RunFit(dir, {"clear.csv", "--report", "/dev/stdout"});
    EXPECT_EQ(twice.exitCode, 0) << twice.err;
    const std::string table = twice.out.substr(0, twice.out.size() / 2);
    EXPECT_TRUE(Has(table, "Profile clear.csv")) << twice.out;
    EXPECT_EQ(twice.out, table + table);

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const CommandRun unread = RunFit(dir, {"clear.csv", "--report", "pipe"});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_TRUE(Has(unread.err, "pipe: the report cannot be written there (no program reads from the pipe)"))
        << unread.err;
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    fs::remove(dir / "pipe");

    const std::string odd = "fit \xe9\xff.png";
    const CommandRun named = RunFit(dir, {"clear.csv", "--picture", odd});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(Slurp(dir / odd).substr(1, 3), "PNG");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              std::distance(fs::directory_iterator(LUMENTRACE_FIT_DATA), fs::directory_iterator()) + 1)
        << "no temporary left";
}

// Inputs that never end or never open: a device is refused within seconds, a pipe is read
// once, and a polite kill ends a read that blocks.
TEST(FitCommand, InputsThatNeverEnd)
{
    const fs::path dir = Folder();
    const auto started = std::chrono::steady_clock::now();
    const CommandRun zero = RunFit(dir, {"/dev/zero"});
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_TRUE(Has(zero.err, "/dev/zero: The file is longer than 16 MB")) << zero.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    fs::copy_file(dir / "clear.txt", dir / "pipe.txt");
    const CommandRun piped = RunFit(dir, {"--json", "pipe.csv"}, true, "{ cat clear.csv >pipe.csv & };");
    QJsonObject fromPipe = Object(piped.out), fromFile = Object(RunFit(dir, {"--json", "clear.csv"}).out);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    fromPipe.remove("profile");
    fromFile.remove("profile");
    EXPECT_EQ(fromPipe, fromFile);

    // A pipe whose writer never writes: the kill comes once the program is reading it (a
    // writer can open the pipe without waiting only then).
    const std::string program = LUMENTRACE_FIT_COMMAND, pipe = (dir / "pipe.csv").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(pipe.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errors = dir.string() + ".stderr";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int writer = -1;
    for (int i = 0; i < 3000 && writer < 0; ++i) {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(writer, 0) << "the program never opened the pipe";
    const auto killed = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(15));
    if (writer >= 0) ::close(writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_TRUE(Has(Slurp(errors), "interrupted")) << Slurp(errors);
}

// Exposure times before 0 h (legal by the time rule) still give clock times of the day.
TEST(FitCommand, ClockTimesFromNegativeExposureTimes)
{
    const fs::path dir = Folder();
    fs::copy_file(dir / "clear.csv", dir / "early.csv");
    std::ofstream(dir / "early.txt", std::ios::binary) << "2026-03-04\r\n-3:00:00.00\r\n-2:59:28.00\r\n0.01\r\n";
    const CommandRun run = RunFit(dir, {"--json", "early.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject times = Object(run.out)["times"].toObject();
    const std::regex clock("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}");
    for (const char* which : {"disappearance", "reappearance", "mid"})
        EXPECT_TRUE(std::regex_match(times[which].toObject()["utc"].toString().toStdString(), clock))
            << which << " " << run.out;
}

// Ctrl+C (or a polite kill) in a long run stops the fits soon, says so, writes no report
// and leaves nothing half-written; a profile fitted before it is still printed.
TEST(FitCommand, InterruptStopsSoonAndWritesNothing)
{
    const fs::path dir = Folder();
    for (const int signal : {SIGINT, SIGTERM}) {
        // A million noise-only searches take minutes; the signal comes a second after the
        // program has its handlers (a loaded machine can take longer than that to start it).
        const CommandRun run = RunFitSignalled(
            dir, {"--simulations", "1000000", "--report", "report.txt", "clear.csv"}, signal);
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
