// The check of compressed images in a child: which images take it, and what the child's
// end means. The child itself runs in the command's tests.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "trail/check_read.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

TEST(CheckRead, OnlyTileCompressedImagesAreChecked)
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

TEST(CheckRead, OnlyACleanExitOrARefusalIsBelieved)
{
    const std::string damaged =
        "a.fz: the compressed image data are damaged and cannot be decompressed";
    struct Case {
        const char* what;
        bool exited;
        int exitCode;
        const char* output;
        bool ok;
        std::string problem;
    };
    const Case cases[] = {
        {"read", true, 0, "progress 0.50\nprogress 1.00\n", true, ""},
        {"refused", true, 1, "progress 0.50\nrefused a.fz: cannot read the pixels (x)\n", false,
         "a.fz: cannot read the pixels (x)"},
        // A sanitizer's report ends the child with exit code 1 and nothing on standard output.
        {"exit 1 without a refusal", true, 1, "progress 0.50\n", false, damaged},
        {"refusal cut off", true, 1, "refused a.fz: cann", false, damaged},
        {"signal", false, -1, "progress 0.50\n", false, damaged},
        {"other exit code", true, 23, "", false, damaged},
    };
    for (const Case& c : cases) {
        const CheckResult r = JudgeCheckRead("a.fz", c.exited, c.exitCode, c.output);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.problem, c.problem) << c.what;
        EXPECT_FALSE(r.cancelled) << c.what;
    }
}

TEST(CheckRead, ProgressLinesArePassedOnAsTheyArrive)
{
    std::vector<double> seen;
    CheckReadOutput output([&](double f) { seen.push_back(f); });
    for (const char* piece : {"progress 0.2", "5\nprogr", "ess 1.00\nrefused x: y\nprogress 7\n"})
        output.Add(piece, std::strlen(piece));
    EXPECT_EQ(seen, (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(output.Text(), "progress 0.25\nprogress 1.00\nrefused x: y\nprogress 7\n");
}

} // namespace
} // namespace lumentrace::trail::test
