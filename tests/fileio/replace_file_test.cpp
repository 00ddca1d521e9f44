// Replacing a file: the target ends up with all of the new bytes or keeps its earlier ones,
// and no temporary file is left beside it either way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fileio/replace_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#endif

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

#ifndef _WIN32

// What is at the target decides: a device or a pipe takes the bytes in place and stays
// what it is; a folder, a link to nothing and a pipe no one reads are refused at once; a
// link to a file replaces the file and stays a link; a name that is not UTF-8 is kept.
TEST_F(ReplaceFileTest, OnlyRegularFilesAreReplaced)
{
    const fs::path device = folder / "null";
    const bool madeDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (madeDevice) {
        EXPECT_EQ(WriteReplacing(device, "through"), "");
        EXPECT_TRUE(fs::is_character_file(device));
    }
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(WriteReplacing(pipe, "nobody"), "no program reads from the pipe");
    std::future<std::string> reader = std::async(std::launch::async, [&pipe] { return Read(pipe); });
    // The reader may not have opened the pipe yet: try until it has.
    std::string why = "no program reads from the pipe";
    for (int i = 0; i < 500 && why == "no program reads from the pipe"; ++i) {
        why = WriteReplacing(pipe, "piped");
        if (!why.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(why, "");
    EXPECT_EQ(reader.get(), "piped");
    EXPECT_TRUE(fs::is_fifo(pipe));

    const fs::path inTheWay = folder / "folder";
    fs::create_directory(inTheWay);
    EXPECT_EQ(WriteReplacing(inTheWay, "x"), std::generic_category().message(EISDIR));
    const fs::path dangling = folder / "dangling";
    fs::create_symlink(folder / "missing", dangling);
    EXPECT_EQ(WriteReplacing(dangling, "x"), "the link leads to no file");
    EXPECT_TRUE(fs::is_symlink(dangling));

    const fs::path real = folder / "real.csv", link = folder / "link.csv";
    Write(real, "earlier");
    fs::create_symlink(real, link);
    EXPECT_EQ(WriteReplacing(link, "new"), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");

    const fs::path odd = folder / fs::path(std::string("caf\xe9 \xff.png"));
    EXPECT_EQ(WriteReplacing(odd, "png"), "");
    EXPECT_EQ(Read(odd), "png");
    EXPECT_EQ(Entries(), (madeDevice ? 1u : 0u) + 6u) << "no temporary left";
}

// Files committed together wait for another holder of the folder's lock; a device that
// fails is written first, so that no file has been replaced when it does.
TEST_F(ReplaceFileTest, FilesCommittedTogetherMoveInAsASet)
{
    const fs::path csv = folder / "run.csv", txt = folder / "run.txt";
    Write(csv, "old csv");
    Write(txt, "old txt");
    std::vector<Staged> staged = {Stage(csv, "new csv"), Stage(txt, "new txt")};
    std::future<std::string> committed;
    {
        const FolderLock other(folder);
        committed = std::async(std::launch::async, [&] { return CommitTogether(staged, folder); });
        EXPECT_EQ(committed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        EXPECT_EQ(Read(csv), "old csv");
    }
    EXPECT_EQ(committed.get(), "");
    EXPECT_EQ(Read(csv) + Read(txt), "new csvnew txt");

    std::vector<Staged> withFull = {Stage(csv, "newer csv"), Stage("/dev/full", "x")};
    size_t failed = 0;
    EXPECT_NE(CommitTogether(withFull, folder, &failed), "");
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(Read(csv), "new csv");
    EXPECT_EQ(Entries(), 2u);
}

#endif

} // namespace
} // namespace lumentrace::fileio
