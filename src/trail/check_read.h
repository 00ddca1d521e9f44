#pragma once
// Tile-compressed images are read in a child process first. cfitsio 4.2.0's tile decoders
// (Rice among them) can run off their buffers on damaged compressed data and crash; in the
// child that ends only the child, and the file is refused with a message. Only after the
// child has read the image cleanly does the caller read it in its own process. The child
// is the program itself started with kCheckReadOption; the command starts it with
// CheckReadInChild, the picker window with a QProcess, and both judge it with
// JudgeCheckRead, so the two give the same messages.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace lumentrace::trail {

// Internal option of lumentrace-trail, not for users: `--check-read IMAGE` reads IMAGE with
// ReadImage and exits, 0 when read, 1 with the refusal written (see RunCheckRead).
inline constexpr const char* kCheckReadOption = "--check-read";

// True when the image ReadImage takes from the file (the primary array, or the first
// extension after an empty primary) is tile-compressed. Only headers are read. False when
// the file cannot be opened as FITS: the reader itself then says why.
bool IsTileCompressedImage(const std::filesystem::path& path);

// The same for a FITS file held in memory, as ReadImageFromMemory reads it.
bool IsTileCompressedImage(const void* data, size_t size);

// The child's work: reads the image and writes "progress F" lines (F 0..1) as it goes and,
// when refused, one line "refused " + the problem, all to `out`. Returns the exit code:
// 0 read, 1 refused.
int RunCheckRead(const std::filesystem::path& path, std::FILE* out);

struct CheckResult {
    bool ok = false;
    bool cancelled = false;
    std::string problem; // one line naming the file and what is wrong, when !ok
};

// What a finished child means. `name` stands for the file, as ReadImage names it;
// `exited` is false when the child died by a signal; `output` is its standard output.
// Anything but a clean exit 0 or a refusal (exit 1 and a refusal line) counts as damaged
// data: a sanitizer's report in a checked build ends the child in the same way.
CheckResult JudgeCheckRead(const std::string& name, bool exited, int exitCode,
                           const std::string& output);

// The message for an image whose compressed data crashed the child.
std::string DamagedCompressedMessage(const std::string& name);

// Collects the child's standard output as it arrives, passing each progress line on.
class CheckReadOutput {
public:
    explicit CheckReadOutput(std::function<void(double fraction)> progress = {})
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

// Starts `program` with kCheckReadOption and the image (posix_spawn; Linux), waits for it
// and judges it. Its standard output is read through a pipe, its standard error goes to
// /dev/null (a crash report there is not for the user). Progress is the child's, 0..1.
// When *cancel becomes true the child is killed and the result says cancelled.
CheckResult CheckReadInChild(const std::filesystem::path& program,
                             const std::filesystem::path& image,
                             const std::function<void(double fraction)>& progress = {},
                             const std::atomic<bool>* cancel = nullptr);

} // namespace lumentrace::trail
