#pragma once
// One front door for reading an image, for the command and the picker window alike.
//
// cfitsio 4.2.0 (Debian 12) can crash on a damaged tile-compressed image: in its header
// parser (an integer keyword of 29 characters or more, ZTILEn = 0) and in its tile decoders.
// So whether an image is tile-compressed is decided from the raw header bytes, without
// cfitsio, and a compressed image is read entirely in a child process: the program itself
// started with kReadChildOption, which hands the pixels, the overview and the header back
// through a pipe. A crash, a sanitizer's exit or a hang there ends only the child;
// the caller gets a message naming the file. Uncompressed images are read in process,
// with a guard that refuses a compressed header the byte test might have missed.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "trail/trail.h"

namespace lumentrace::trail {

// Internal option, not for users: `PROGRAM --read-in-child IMAGE MAX_PIXELS` reads IMAGE,
// writes "progress F" lines (F 0..1) and, when refused, "refused KIND " + the problem (KIND
// the ProblemKind's number) to standard output, and the image to file descriptor 3. Exit
// code 0 read, 1 refused.
inline constexpr const char* kReadChildOption = "--read-in-child";

// How the child hands the image back: a pipe read while the child writes, or shared memory
// (a memfd the child writes and the parent reads after the child's exit). The pipe is the
// quicker of the two (trail_bench's BM_ChildRead): the parent's copy overlaps the child's.
enum class Handover { Pipe, SharedMemory };

struct OpenOptions {
    ReadOptions read; // limits, progress (0..1) and cancel; refuseCompressed is OpenImage's
    // The executable that answers kReadChildOption: this program itself by default.
    std::filesystem::path program = "/proc/self/exe";
    double stallSeconds = 60; // seconds without a sign from the child before it counts as hung
    bool childForAll = false; // uncompressed images through the child as well (benchmark)
    Handover handover = Handover::Pipe;
};

// Reads the image of a FITS file: tile-compressed images, files wrapped in gzip, bzip2,
// compress or zip (the byte test cannot see through them) and headers the byte test
// cannot read to their end in a child; others in process.
ReadResult OpenImage(const std::filesystem::path& path, const OpenOptions& options = {});

// For the start of main(): when the arguments ask for the child's read, does it and gives
// the exit code; otherwise nothing.
std::optional<int> RunReadChildIfAsked(int argc, char** argv);

// True when cfitsio would parse a tile-compressed header on its way to the image ReadImage
// takes (the first extension is a BINTABLE with ZIMAGE = T, or the file begins with one),
// judged from the raw bytes; also true when the first extension cannot be located or a
// header cannot be read to its end. False when the file cannot be opened or does not begin
// as FITS: the reader then says why.
bool IsTileCompressedImage(const std::filesystem::path& path);

// The same for a FITS file held in memory, as ReadImageFromMemory reads it.
bool IsTileCompressedImage(const void* data, size_t size);

// True when the file's first bytes are those of a gzip, bzip2, compress, pack or zip
// stream, which cfitsio unwraps before it parses the header inside.
bool IsWrappedFile(const std::filesystem::path& path);

struct ChildVerdict {
    bool ok = false;
    std::string problem; // one line naming the file and what is wrong, when !ok
    ProblemKind kind = ProblemKind::Damaged;
};

// What a finished child means. `name` stands for the file, as ReadImage names it;
// `exited` is false when the child died by a signal; `output` is its standard output.
// Anything but a clean exit 0 or a refusal (exit 1 and a refusal line) counts as damaged
// data: a sanitizer's report in a checked build ends the child in the same way.
ChildVerdict JudgeChild(const std::string& name, bool exited, int exitCode,
                        const std::string& output);

// The message for an image whose reading crashed the child.
std::string DamagedCompressedMessage(const std::string& name);

// Collects the child's standard output as it arrives, passing each progress line on.
class ChildOutput {
public:
    explicit ChildOutput(std::function<void(double fraction)> progress = {})
        : progress_(std::move(progress))
    {
    }
    void Add(const char* data, size_t size);
    const std::string& Text() const { return text_; }

private:
    std::function<void(double)> progress_;
    std::string text_;
    size_t scanned_ = 0; // bytes of text_ already split into lines
};

} // namespace lumentrace::trail
