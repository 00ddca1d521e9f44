// The lumentrace-trail command: what it writes, that the main program loads it with the
// times in their boxes and finds the edges where the truth has them, and its refusals.

#include <fitsio.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "rules/cp1252.h"
#include "support/fixture.h"
#include "trail/damaged_images.h"
#include "trail/trail_fixture.h"

namespace lumentrace::trail::test {
namespace {

using synthetic::FitsWriteOptions;
using synthetic::MakeTrailImage;
using synthetic::SyntheticImage;
using synthetic::TrailScene;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t to = text.find("\r\n", from);
        if (to == std::string::npos) {
            lines.push_back(text.substr(from) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(from, to - from));
        from = to + 2;
    }
    return lines;
}

FitsWriteOptions WithTimes()
{
    FitsWriteOptions f;
    f.cards = {{"DATE-OBS", "'2026-03-04T23:59:40.5'"}, {"EXPTIME", "60.0"}};
    return f;
}

TEST(Command, WritesProfileAndInformationThatTheMainProgramLoads)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    TrailScene scene;
    scene.tiltDeg = 2;
    const SyntheticImage image = MakeTrailImage(scene);
    WriteImage(dir, "run 7.fits", image, WithTimes());
    const CommandRun run = RunCommand(dir, {"run 7.fits", "--uncertainty", "0.02"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("FWHM"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(from DATE-OBS, EXPTIME)"), std::string::npos) << run.out;
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"run 7.csv", "run 7.fits", "run 7.txt"}));

    // The profile: "column,intensity" with CR LF, columns in FITS counting.
    const std::vector<std::string> rows = Lines(Slurp(dir / "run 7.csv"));
    ASSERT_EQ(rows.size(), 961u); // columns 120 .. 1080
    EXPECT_EQ(rows.front().substr(0, 4), "120,");
    EXPECT_EQ(rows.back().substr(0, 5), "1080,");
    EXPECT_EQ(Slurp(dir / "run 7.txt"), "2026-03-04\r\n23:59:40.50\r\n00:00:40.50\r\n0.02\r\n");

    // Loaded by the main program's own LOAD, with the times in their boxes.
    lumentrace::test::Fixture f;
    ASSERT_TRUE(f.form.LoadFromDialog(dir.string(), "run 7.csv"))
        << (f.platform.messages.empty() ? "" : f.platform.messages[0]);
    EXPECT_EQ(f.form.LastIndex, 960);
    EXPECT_EQ(f.form.EventDate.Text(), "2026-03-04");
    EXPECT_EQ(f.form.Text1.Text(), "23:59:40.50");
    EXPECT_EQ(f.form.Text2.Text(), "00:00:40.50");
    EXPECT_EQ(f.form.Text3.Text(), std::string(1, kPlusMinus) + "0.02");

    // Row i of the table is image column 120 + i: RefineEdge puts each edge of the bright
    // trail within 0.15 pixel of where the truth has it.
    for (double edge : {scene.startX, scene.gapStartX, scene.gapEndX, scene.endX}) {
        const double found = 120 + f.form.RefineEdge(edge - 120);
        RecordProperty("edge_" + std::to_string(static_cast<int>(edge)),
                       std::to_string(found - edge));
        std::printf("[ edge     ] true %.2f found %.3f (error %+.3f px)\n", edge, found,
                    found - edge);
        EXPECT_NEAR(found, edge, 0.15) << edge;
    }
}

TEST(Command, OutBaseReverseAndPicture)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    const SyntheticImage image = MakeTrailImage(TrailScene{});
    WriteImage(dir, "night.fits.gz", image);
    fs::create_directories(dir / "out");
    const CommandRun run =
        RunCommand(dir, {"night.fits.gz", "--out", "out/profile", "--reverse", "--picture",
                         "out/night.png", "--bin", "2", "--method", "aperture"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("none in the header"), std::string::npos) << run.out;
    EXPECT_EQ(FolderNames(dir / "out"),
              (std::vector<std::string>{"night.png", "profile.csv", "profile.txt"}));
    const std::vector<std::string> rows = Lines(Slurp(dir / "out/profile.csv"));
    ASSERT_EQ(rows.size(), 480u);
    // Each bin of two columns is written at its middle, time running toward lower columns.
    EXPECT_EQ(rows.front().substr(0, 7), "1079.5,");
    EXPECT_EQ(rows[1].substr(0, 7), "1077.5,");
    EXPECT_EQ(Slurp(dir / "out/profile.txt"), "\r\n00:00:00.00\r\n00:00:00.00\r\n0.01\r\n");
    EXPECT_EQ(Slurp(dir / "out/night.png").substr(1, 3), "PNG");
}

// --- Refusals: one line naming the file, a non-zero exit, nothing written ---------------

void WriteEmptyPrimary(const fs::path& path)
{
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, FLOAT_IMG, 0, nullptr, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

void WritePlanes(const fs::path& path, long planes)
{
    fitsfile* f = nullptr;
    int status = 0;
    long axes[3] = {64, 48, planes};
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, FLOAT_IMG, 3, axes, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
}

// A header that announces 20000 x 10001 pixels over a sparse file.
void WriteHugeHeader(const fs::path& path)
{
    std::string header;
    auto card = [&](const std::string& text) {
        std::string c = text;
        c.resize(80, ' ');
        header += c;
    };
    card("SIMPLE  =                    T");
    card("BITPIX  =                    8");
    card("NAXIS   =                    2");
    card("NAXIS1  =                20000");
    card("NAXIS2  =                10001");
    card("END");
    header.resize(2880, ' ');
    {
        std::ofstream out(path, std::ios::binary);
        out << header;
    }
    fs::resize_file(path, 2880 + 20000ull * 10001ull + 2000);
}

struct Refusal {
    const char* name;
    std::function<void(const fs::path& dir)> make; // writes the input "in.fits"
    std::vector<std::string> extra;                // more arguments
    const char* message;                           // after "lumentrace-trail: <path>: "
};

void Trail(const fs::path& dir)
{
    WriteImage(dir, "in.fits", MakeTrailImage(TrailScene{}));
}

FitsWriteOptions Rice16()
{
    FitsWriteOptions f;
    f.bitpix = 16;
    f.bzero = 32768;
    f.compression = "rice";
    return f;
}

// Writes a copy of a fixture file as the input.
std::function<void(const fs::path&)> CopyOfData(const char* name)
{
    return [name](const fs::path& d) {
        fs::copy_file(fs::path(LUMENTRACE_TRAIL_DATA) / name, d / "in.fits");
    };
}

const Refusal kRefusals[] = {
    {"not_fits",
     [](const fs::path& d) { std::ofstream(d / "in.fits") << "column,intensity\r\n1,2\r\n"; },
     {},
     "not a FITS file"},
    {"missing", [](const fs::path&) {}, {}, "the file does not exist"},
    {"pipe",
     [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "in.fits").c_str(), 0600), 0); },
     {},
     "not a file but a device or a pipe; give the image file itself"},
    {"no_image",
     [](const fs::path& d) { WriteEmptyPrimary(d / "in.fits"); },
     {},
     "the file holds no image"},
    {"colour",
     [](const fs::path& d) { WritePlanes(d / "in.fits", 3); },
     {},
     "this is a colour image (three planes); convert it to one plane"},
    {"cube",
     [](const fs::path& d) { WritePlanes(d / "in.fits", 5); },
     {},
     "this is a data cube with 5 planes; only a single image can be measured"},
    {"too_many_pixels",
     [](const fs::path& d) { WriteHugeHeader(d / "in.fits"); },
     {},
     "the image has 20000 x 10001 pixels, more than the 200000000 that can be measured"},
    {"no_trail_near_the_point",
     Trail,
     {"--near", "600,20"},
     "the strongest line near 600.0,20.0 has S/N 2.0 over 1200 columns; no trail there (give a "
     "point on the trail, FITS pixels as ds9 shows them)"},
    {"point_outside",
     Trail,
     {"--near", "1300,20"},
     "the point 1300.0,20.0 is outside the image (1..1200, 1..160)"},
    {"no_trail_at_all",
     [](const fs::path& d) {
         TrailScene s;
         s.flux = 0;
         s.neighbourOffset = 0;
         WriteImage(d, "in.fits", MakeTrailImage(s));
     },
     {},
     "the strongest line has S/N 3.4 over 160 rows; no star trail found in the image"},
    // The remedy in the command's own words.
    {"too_many_samples",
     [](const fs::path& d) {
         WriteImage(d, "in.fits", MakeTrailImage(synthetic::LongTrailScene()));
     },
     {},
     "the trail gives 4461 samples, more than the 4097 a profile can hold; use --bin 2"},
    // Rice-compressed, one heap byte overwritten: cfitsio's decoder crashes on it (in the
    // child that reads compressed images), the command refuses it.
    {"rice_damaged_heap",
     CopyOfData("rice_damaged_heap.fits.fz"),
     {},
     "the compressed image data are damaged and cannot be decompressed"},
    // Damaged compressed headers that crash cfitsio as it parses them; the control, one
    // character shorter, is refused by the child in its own words.
    {"zbitpix_29_characters",
     CopyOfData("zbitpix-29-characters.fits"),
     {},
     "the compressed image data are damaged and cannot be decompressed"},
    {"ztile2_zero",
     CopyOfData("ztile2-zero.fits"),
     {},
     "the compressed image data are damaged and cannot be decompressed"},
    {"zval2_complex_value",
     CopyOfData("zval2-complex-value.fits"),
     {},
     "the compressed image data are damaged and cannot be decompressed"},
    {"zbitpix_28_characters",
     CopyOfData("zbitpix-28-characters.fits"),
     {},
     "cannot read the image header (bad string to int conversion)"},
    // A compressed file cut short: the child's own refusal is the command's.
    {"compressed_cut_short",
     [](const fs::path& d) {
         WriteImage(d, "in.fits", MakeTrailImage(TrailScene{}), Rice16());
         fs::resize_file(d / "in.fits", 4 * 2880);
     },
     {},
     "cannot read the pixels (tried to move past end of file)"},
    {"picture_folder_missing", Trail, {"--picture", "nowhere/p.png"}, ""},
    {"out_folder_missing", Trail, {"--out", "nowhere/base"}, ""},
    // A folder where the picture would go: refused before the profile is written.
    {"picture_is_a_folder",
     [](const fs::path& d) {
         Trail(d);
         fs::create_directories(d / "nowhere/p.png");
     },
     {"--picture", "nowhere/p.png"},
     ""},
    {"picture_over_the_image",
     Trail,
     {"--picture", "in.fits"},
     "the picture would be written over the image"},
    {"picture_over_the_profile",
     [](const fs::path& d) {
         Trail(d);
         fs::create_directory(d / "nowhere");
     },
     {"--out", "nowhere/p", "--picture", "nowhere/./p.csv"},
     ""},
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, OneLineNonZeroExitNothingWritten)
{
    SKIP_WITHOUT_COMMAND();
    const Refusal& c = GetParam();
    const fs::path dir = TempFolder();
    c.make(dir);
    const std::vector<std::string> before = FolderNames(dir);
    std::vector<std::string> args = {"in.fits"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CommandRun run = RunCommand(dir, args);
    EXPECT_NE(run.exitCode, 0);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err; // one line
    if (*c.message)
        EXPECT_EQ(run.err, std::string("lumentrace-trail: in.fits: ") + c.message + "\n");
    else
        EXPECT_NE(run.err.find("nowhere/"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FolderNames(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Command, Refusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& p) {
                             return std::string(p.param.name);
                         });

// Damaged compressed headers where the byte test cannot see them, inside gzip or bzip2 or
// behind a header of 10,001 blocks: each is read in the child and refused there, exit 1
// and no signal (a crash in this process would make the shell's exit 128 + signal).
TEST(Command, DamagedHeadersAreRefusedWhateverWrapsThem)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    const fs::path data = LUMENTRACE_TRAIL_DATA;
    std::vector<DamagedImage> cases = WrappedDamagedImages();
    for (const DamagedImage& c : cases) fs::copy_file(data / c.file, dir / c.file);
    WriteBehindHugeHeader(data / "ztile2-zero.fits", dir / "long-header.fits");
    cases.push_back({"long-header.fits", cases.front().problem});
    const std::vector<std::string> before = FolderNames(dir);
    for (const DamagedImage& c : cases) {
        const CommandRun run = RunCommand(dir, {c.file});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.err, "lumentrace-trail: " + c.file + ": " + c.problem + "\n");
    }
    EXPECT_EQ(FolderNames(dir), before);
}

// Runs writing one BASE at the same time: whichever finishes last, BASE.csv and BASE.txt
// are a pair from one image, never one file from each.
TEST(Command, ConcurrentRunsOnOneBaseNeverMixTheirFiles)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    TrailScene faint;
    faint.flux = 12000;
    WriteImage(dir, "a.fits", MakeTrailImage(TrailScene{}));
    WriteImage(dir, "b.fits", MakeTrailImage(faint));
    // Each alone first: the pair each image gives.
    std::map<std::string, std::string> pairOf; // profile -> its information file
    for (const auto& [image, uncertainty] : {std::pair{"a.fits", "0.01"}, std::pair{"b.fits", "0.02"}}) {
        ASSERT_EQ(RunCommand(dir, {image, "--out", "one", "--uncertainty", uncertainty}).exitCode, 0);
        pairOf[Slurp(dir / "one.csv")] = Slurp(dir / "one.txt");
    }
    ASSERT_EQ(pairOf.size(), 2u);
    std::string runs = "cd " + dir.string() + " && (";
    for (int i = 0; i < 8; ++i)
        runs += "'" + std::string(LUMENTRACE_TRAIL_COMMAND) + "' " +
                (i % 2 ? "b.fits --uncertainty 0.02" : "a.fits --uncertainty 0.01") +
                " --out one >/dev/null 2>&1 & ";
    runs += "wait)";
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(std::system(runs.c_str()), 0);
        const auto pair = pairOf.find(Slurp(dir / "one.csv"));
        ASSERT_NE(pair, pairOf.end()) << "round " << round;
        EXPECT_EQ(Slurp(dir / "one.txt"), pair->second) << "round " << round;
    }
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"a.fits", "b.fits", "one.csv", "one.txt"}));
}

// Outputs onto devices: written through, never replaced by a file; a full device and a
// full standard output are errors; names that are not UTF-8 are written as given.
TEST(Command, DevicesAreWrittenThroughAndAFullOneIsAnError)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    Trail(dir);
    const CommandRun odd = RunCommand(dir, {"in.fits", "--out", "caf\xe9", "--picture", "p\xff.png"});
    EXPECT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_EQ(FolderNames(dir),
              (std::vector<std::string>{"caf\xe9.csv", "caf\xe9.txt", "in.fits", "p\xff.png"}));
    for (const char* name : {"caf\xe9.csv", "caf\xe9.txt", "p\xff.png"}) fs::remove(dir / name);
    const CommandRun toNull = RunCommand(dir, {"in.fits", "--picture", "/dev/null"});
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    const CommandRun toFull = RunCommand(dir, {"in.fits", "--out", "full", "--picture", "/dev/full"});
    EXPECT_EQ(toFull.exitCode, 1);
    EXPECT_NE(toFull.err.find("/dev/full: cannot be written ("), std::string::npos) << toFull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_FALSE(fs::exists(dir / "full.csv")) << "the device is written before any file";
    const std::string summary = "cd " + dir.string() + " && '" + LUMENTRACE_TRAIL_COMMAND +
                                "' in.fits --out full >/dev/full 2>/dev/null";
    const int status = std::system(summary.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// A good compressed image passes the child's check and gives what the same pixels give
// uncompressed (16-bit Rice is lossless).
TEST(Command, CompressedImageGivesTheFilesOfThePlainOne)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    const SyntheticImage image = MakeTrailImage(TrailScene{});
    FitsWriteOptions plain = Rice16();
    plain.compression.clear();
    WriteImage(dir, "plain.fits", image, plain);
    WriteImage(dir, "rice.fits.fz", image, Rice16());
    for (const char* name : {"plain.fits", "rice.fits.fz"}) {
        const CommandRun run = RunCommand(dir, {name});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(run.err, "") << name;
    }
    EXPECT_EQ(Slurp(dir / "rice.csv"), Slurp(dir / "plain.csv"));
    EXPECT_EQ(Slurp(dir / "rice.txt"), Slurp(dir / "plain.txt"));
}

TEST(Command, ArgumentsThatMakeNoSenseAreRefusedBeforeReading)
{
    SKIP_WITHOUT_COMMAND();
    const fs::path dir = TempFolder();
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"a.fits", "--bin", "0"},
                                                 {"a.fits", "--method", "best"},
                                                 {"a.fits", "--near", "12"},
                                                 {"a.fits", "--horizontal", "--vertical"},
                                                 {"a.fits", "--frobnicate"},
                                                 {"a.fits", "b.fits"},
                                                 {"a.fits", "--gain", "-1"}}) {
        const CommandRun run = RunCommand(dir, args);
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args.back());
        EXPECT_EQ(run.err.rfind("lumentrace-trail: ", 0), 0u) << run.err;
    }
    EXPECT_TRUE(FolderNames(dir).empty());
}

} // namespace
} // namespace lumentrace::trail::test
