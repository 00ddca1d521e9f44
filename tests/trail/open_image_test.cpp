// The check of compressed images in a child: which images take it, and what the child's
// end means. The child itself runs in the command's tests.

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>

#include "trail/open_image.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

TEST(OpenImage, OnlyTileCompressedImagesAreChecked)
{
    const fs::path dir = TempFolder();
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(synthetic::TrailScene{});
    struct Case {
        const char* name;
        const char* compression;
        bool imageInExtension;
        bool compressed;
    };
    const Case cases[] = {
        {"plain.fits", "", false, false},
        {"extension.fits", "", true, false},
        {"whole_file.fits.gz", "", false, false}, // gzip of the whole file: no tiles
        {"rice.fits.fz", "rice", false, true},
        {"gzip_tiles.fits", "gzip_1", false, true},
    };
    for (const Case& c : cases) {
        synthetic::FitsWriteOptions f;
        f.compression = c.compression;
        f.imageInExtension = c.imageInExtension;
        const fs::path path = WriteImage(dir, c.name, image, f);
        EXPECT_EQ(IsTileCompressedImage(path), c.compressed) << c.name;
        const std::string bytes = Slurp(path);
        EXPECT_EQ(IsTileCompressedImage(bytes.data(), bytes.size()), c.compressed)
            << c.name << " in memory";
    }
    std::ofstream(dir / "notes.fits") << "not FITS\n";
    EXPECT_FALSE(IsTileCompressedImage(dir / "notes.fits"));
    EXPECT_FALSE(IsTileCompressedImage(dir / "missing.fits"));
    EXPECT_FALSE(IsTileCompressedImage("not FITS\n", 9));
    EXPECT_TRUE(
        IsTileCompressedImage(fs::path(LUMENTRACE_TRAIL_DATA) / "rice_damaged_heap.fits.fz"));
}

// Headers that crash cfitsio 4.2.0 while it parses them: the byte test takes each for
// compressed without cfitsio, and a reader told to refuse compressed images refuses them
// before cfitsio sees the header, also when the compressed table comes first in the file.
TEST(OpenImage, DamagedCompressedHeadersNeverReachCfitsioInProcess)
{
    const fs::path data = LUMENTRACE_TRAIL_DATA;
    ReadOptions refuse;
    refuse.refuseCompressed = true;
    for (const char* name : {"zbitpix-28-characters.fits", "zbitpix-29-characters.fits",
                             "ztile2-zero.fits", "zval2-complex-value.fits"}) {
        const std::string bytes = Slurp(data / name);
        ASSERT_EQ(bytes.size(), 5760u) << name;
        EXPECT_TRUE(IsTileCompressedImage(data / name)) << name;
        EXPECT_TRUE(IsTileCompressedImage(bytes.data(), bytes.size())) << name;
        const ReadResult onDisk = ReadImage(data / name, refuse);
        EXPECT_TRUE(onDisk.compressed && !onDisk.ok) << name;
        EXPECT_NE(onDisk.problem.find(name), std::string::npos) << onDisk.problem;
        EXPECT_TRUE(ReadImageFromMemory(bytes.data(), bytes.size(), name, refuse).compressed)
            << name;
        // The table alone, with no primary header before it.
        const std::string tableFirst = bytes.substr(2880);
        EXPECT_TRUE(IsTileCompressedImage(tableFirst.data(), tableFirst.size())) << name;
        EXPECT_TRUE(
            ReadImageFromMemory(tableFirst.data(), tableFirst.size(), name, refuse).compressed)
            << name;
    }
}

TEST(OpenImage, OnlyACleanExitOrARefusalIsBelieved)
{
    const std::string damaged =
        "a.fz: the compressed image data are damaged and cannot be decompressed";
    const std::string notFits = std::to_string(static_cast<int>(ProblemKind::NotFits));
    struct Case {
        const char* what;
        bool exited;
        int exitCode;
        std::string output;
        bool ok;
        std::string problem;
        ProblemKind kind = ProblemKind::Damaged; // when !ok
    };
    const Case cases[] = {
        {"read", true, 0, "progress 0.50\nprogress 1.00\n", true, ""},
        {"refused, with its kind", true, 1,
         "progress 0.50\nrefused " + notFits + " a.fz: the file holds no image\n", false,
         "a.fz: the file holds no image", ProblemKind::NotFits},
        // A sanitizer's report ends the child with exit code 1 and nothing on standard output.
        {"exit 1 without a refusal", true, 1, "progress 0.50\n", false, damaged},
        {"refusal cut off", true, 1, "refused " + notFits + " a.fz: cann", false, damaged},
        {"refusal without a kind", true, 1, "refused a.fz: the file holds no image\n", false,
         damaged},
        {"signal", false, -1, "progress 0.50\n", false, damaged},
        {"other exit code", true, 23, "", false, damaged},
    };
    for (const Case& c : cases) {
        const ChildVerdict r = JudgeChild("a.fz", c.exited, c.exitCode, c.output);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.problem, c.problem) << c.what;
        if (!c.ok) {
            EXPECT_EQ(r.kind, c.kind) << c.what;
        }
    }
}

TEST(OpenImage, ProgressLinesArePassedOnAsTheyArrive)
{
    std::vector<double> seen;
    ChildOutput output([&](double f) { seen.push_back(f); });
    for (const char* piece : {"progress 0.2", "5\nprogr", "ess 1.00\nrefused x: y\nprogress 7\n"})
        output.Add(piece, std::strlen(piece));
    EXPECT_EQ(seen, (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(output.Text(), "progress 0.25\nprogress 1.00\nrefused x: y\nprogress 7\n");
}

} // namespace
} // namespace lumentrace::trail::test

namespace lumentrace::trail::test {
namespace {

// The command itself is the child that reads compressed images.
OpenOptions ThroughTheCommand()
{
    OpenOptions options;
    options.program = LUMENTRACE_TRAIL_COMMAND;
    return options;
}

// A stand-in child: a shell script in the test's folder.
fs::path Script(const fs::path& dir, const std::string& name, const std::string& body)
{
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// What the child hands back is what an in-process read gives, to the bit, by either way
// of handing it over; progress arrives and ends at 1.
TEST(OpenImage, ACompressedImageReadInTheChildIsTheImageReadInProcess)
{
    if (std::string(LUMENTRACE_TRAIL_COMMAND).empty()) GTEST_SKIP() << "no command built";
    synthetic::TrailScene scene;
    scene.cosmicRays = 3;
    const synthetic::SyntheticImage image = synthetic::MakeTrailImage(scene);
    synthetic::FitsWriteOptions f;
    f.bitpix = 16;
    f.bzero = 32768;
    f.compression = "rice";
    const fs::path path = WriteImage(TempFolder(), "rice.fits.fz", image, f);
    const ReadResult direct = ReadImage(path);
    ASSERT_TRUE(direct.ok) << direct.problem;
    for (Handover handover : {Handover::SharedMemory, Handover::Pipe}) {
        OpenOptions options = ThroughTheCommand();
        options.handover = handover;
        double last = -1;
        options.read.progress = [&](double fraction) { last = fraction; };
        const ReadResult read = OpenImage(path, options);
        ASSERT_TRUE(read.ok) << read.problem;
        const Image& a = read.image;
        const Image& b = direct.image;
        EXPECT_EQ(last, 1.0);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(std::tie(a.width, a.height, a.bitpix, a.hdu, a.blankPixels),
                  std::tie(b.width, b.height, b.bitpix, b.hdu, b.blankPixels));
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_EQ(std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)),
                  0);
        EXPECT_EQ(std::tie(a.overviewFactor, a.overviewWidth, a.overviewHeight),
                  std::tie(b.overviewFactor, b.overviewWidth, b.overviewHeight));
        EXPECT_TRUE(std::equal(a.overview.begin(), a.overview.end(), b.overview.begin(),
                               b.overview.end(), [](double x, double y) {
                                   return std::memcmp(&x, &y, sizeof x) == 0;
                               }));
        ASSERT_EQ(a.header.size(), b.header.size());
        for (size_t i = 0; i < a.header.size(); ++i)
            EXPECT_EQ(std::tie(a.header[i].key, a.header[i].value),
                      std::tie(b.header[i].key, b.header[i].value));
    }
}

// Whatever ends the child - a crash in cfitsio, a signal, a hang, a program that does not
// start - comes back as one line naming the file; the child's own refusal is passed on.
TEST(OpenImage, EveryEndOfTheChildIsAMessageNamingTheFile)
{
    if (std::string(LUMENTRACE_TRAIL_COMMAND).empty()) GTEST_SKIP() << "no command built";
    const fs::path data = LUMENTRACE_TRAIL_DATA;
    const fs::path dir = TempFolder();
    const fs::path rice = data / "rice_damaged_heap.fits.fz";
    struct Case {
        const char* what;
        fs::path image;
        fs::path program; // empty: the command
        std::string problem;
        ProblemKind kind = ProblemKind::Damaged;
    };
    const Case cases[] = {
        {"header overflow", data / "zbitpix-29-characters.fits", {}, "damaged"},
        {"complex value", data / "zval2-complex-value.fits", {}, "damaged"},
        {"zero tile", data / "ztile2-zero.fits", {}, "damaged"},
        {"damaged tiles", rice, {}, "damaged"},
        {"control", data / "zbitpix-28-characters.fits", {},
         "cannot read the image header (bad string to int conversion)"},
        {"killed", rice, Script(dir, "killed", "kill -9 $$"), "damaged"},
        {"hung", rice, Script(dir, "hung", "exec sleep 30"), "reading stopped after"},
        {"missing program", rice, dir / "no-such-program", "does not start",
         ProblemKind::CannotOpen},
    };
    for (const Case& c : cases) {
        OpenOptions options = ThroughTheCommand();
        if (!c.program.empty()) options.program = c.program;
        // Only the hung child waits out the stall limit; the others keep the default, so that
        // a child slow to start on a loaded machine is not taken for a hung one.
        if (std::string_view(c.what) == "hung") options.stallSeconds = 1;
        const ReadResult read = OpenImage(c.image, options);
        EXPECT_FALSE(read.ok) << c.what;
        EXPECT_FALSE(read.cancelled) << c.what;
        EXPECT_EQ(read.problem.rfind(c.image.string() + ": ", 0), 0u) << read.problem;
        const std::string expected =
            c.problem == "damaged" ? DamagedCompressedMessage(c.image.string()) : c.problem;
        EXPECT_NE(read.problem.find(expected), std::string::npos) << c.what << ": " << read.problem;
        EXPECT_EQ(read.kind, c.kind) << c.what;
    }
}

TEST(OpenImage, ACancelEndsTheChild)
{
    const fs::path dir = TempFolder();
    OpenOptions options;
    options.program = Script(dir, "slow", "exec sleep 30");
    std::atomic<bool> cancel{true};
    options.read.cancel = &cancel;
    const ReadResult read =
        OpenImage(fs::path(LUMENTRACE_TRAIL_DATA) / "rice_damaged_heap.fits.fz", options);
    EXPECT_TRUE(read.cancelled);
    EXPECT_FALSE(read.ok);
}

} // namespace
} // namespace lumentrace::trail::test
