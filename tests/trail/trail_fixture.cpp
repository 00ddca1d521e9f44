#include "trail/trail_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace lumentrace::trail::test {

fs::path TempFolder()
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
#ifdef LUMENTRACE_TEST_SCRATCH
    const fs::path root = LUMENTRACE_TEST_SCRATCH;
#else
    const fs::path root = testing::TempDir();
#endif
    const fs::path dir = root / ("lumentrace_trail_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path WriteImage(const fs::path& folder, const std::string& name,
                    const synthetic::SyntheticImage& image,
                    const synthetic::FitsWriteOptions& options)
{
    const fs::path path = folder / name;
    const std::string problem = synthetic::WriteFits(path, image, options);
    EXPECT_EQ(problem, "") << name;
    return path;
}

TrailResult RunOnFile(const fs::path& path, const TrailOptions& options)
{
    ReadResult read = ReadImage(path);
    EXPECT_TRUE(read.ok) << read.problem;
    if (!read.ok) return {};
    TrailResult result = MakeTrailProfile(read.image, options);
    EXPECT_TRUE(result.ok) << result.problem;
    return result;
}

namespace {

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

CommandRun RunCommand(const fs::path& folder, const std::vector<std::string>& arguments)
{
    // Captured outside the folder, so that the folder holds only what the command wrote.
    const fs::path out = folder.parent_path() / (folder.filename().string() + ".stdout");
    const fs::path err = folder.parent_path() / (folder.filename().string() + ".stderr");
    std::string command = "cd " + Quote(folder.string()) + " && " + Quote(LUMENTRACE_TRAIL_COMMAND);
    for (const std::string& a : arguments)
        command += " " + Quote(a);
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    CommandRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::vector<std::string> FolderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double SampleCentre(const Extraction& ex, const Sample& s)
{
    const double half = (ex.bin - 1) / 2.0;
    return ex.reverse ? s.column - half : s.column + half;
}

double TrueSampleFlux(const synthetic::SyntheticImage& image, const Extraction& ex, const Sample& s)
{
    double sum = 0;
    for (int i = 0; i < ex.bin; ++i) {
        const int a = ex.reverse ? s.column - i : s.column + i;
        if (a >= 1 && a <= static_cast<int>(image.trueFlux.size()))
            sum += image.trueFlux[static_cast<size_t>(a - 1)];
    }
    return sum;
}

std::vector<Sample> SamplesWithin(const Extraction& ex, double from, double to)
{
    std::vector<Sample> out;
    for (const Sample& s : ex.samples) {
        const int lo = ex.reverse ? s.column - ex.bin + 1 : s.column;
        const int hi = ex.reverse ? s.column : s.column + ex.bin - 1;
        if (lo >= from && hi <= to) out.push_back(s);
    }
    return out;
}

} // namespace lumentrace::trail::test
