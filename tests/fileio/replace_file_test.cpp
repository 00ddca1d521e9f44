// Replacing a file: the target ends up with all of the new bytes or keeps its earlier ones,
// and no temporary file is left beside it either way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fileio/replace_file.h"

namespace lumentrace::fileio {
namespace {

namespace fs = std::filesystem;

struct ReplaceFileTest : ::testing::Test {
    fs::path folder;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("lumentrace-fileio-" + std::string(info->name()) +
                                              "-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    size_t Entries() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
};

TEST_F(ReplaceFileTest, ReplacesAnEarlierFileWholly)
{
    const fs::path target = folder / "run.csv";
    Write(target, "earlier, longer bytes\r\n");
    EXPECT_EQ(WriteReplacing(target, "new\r\n"), "");
    EXPECT_EQ(Read(target), "new\r\n");
    EXPECT_EQ(Entries(), 1u);
}

// A file of the user's that has the temporary's name is neither reused nor removed.
TEST_F(ReplaceFileTest, LeavesAFileNamedLikeTheTemporaryAlone)
{
    const fs::path target = folder / "run.csv";
    const fs::path taken = folder / "~run.csv.0.tmp";
    Write(taken, "the user's");
    const Temporary written = WriteBeside(target, "new");
    ASSERT_FALSE(written.path.empty()) << written.reason;
    EXPECT_NE(written.path, taken);
    EXPECT_EQ(Read(taken), "the user's");
    EXPECT_EQ(MoveOver(written.path, target), "");
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(ReplaceFileTest, AFailureSaysWhyAndLeavesNothing)
{
    // A folder where the file should go: the rename fails after the bytes are written.
    const fs::path inTheWay = folder / "run.csv";
    fs::create_directory(inTheWay);
    Write(inTheWay / "kept", "x");
    EXPECT_NE(WriteReplacing(inTheWay, "new"), "");
    EXPECT_EQ(Read(inTheWay / "kept"), "x");
    EXPECT_EQ(Entries(), 1u);
    // A folder that does not exist: not even the temporary can be made.
    EXPECT_NE(WriteBeside(folder / "missing" / "run.csv", "new").reason, "");
}

} // namespace
} // namespace lumentrace::fileio
