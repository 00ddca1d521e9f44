// The child-process check of tile-compressed images: see check_read.h.

#include "trail/check_read.h"

#include <fcntl.h>
#include <fitsio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "trail/numbers.h"
#include "trail/trail.h"

extern char** environ;

namespace lumentrace::trail {

namespace {

constexpr const char* kProgressTag = "progress ";
constexpr const char* kRefusedTag = "refused ";

bool StartsWith(const std::string& text, const char* tag)
{
    return text.compare(0, std::strlen(tag), tag) == 0;
}

// The pipe's read end and the child, released on every way out.
struct ChildHandles {
    int readEnd = -1;
    pid_t pid = -1;
    ~ChildHandles()
    {
        if (readEnd >= 0) ::close(readEnd);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

// Whether the image ReadImage takes from an open file is tile-compressed; closes the file.
bool ChosenImageIsCompressed(fitsfile* fits)
{
    int status = 0;
    int naxis = 0;
    fits_get_img_dim(fits, &naxis, &status);
    int type = 0;
    if (!status && naxis == 0) fits_movabs_hdu(fits, 2, &type, &status);
    const bool compressed = !status && fits_is_compressed_image(fits, &status);
    status = 0;
    fits_close_file(fits, &status);
    fits_clear_errmsg();
    return compressed;
}

} // namespace

bool IsTileCompressedImage(const std::filesystem::path& path)
{
    std::string literal = path.string();
    // As ReadImage opens it: the name literally, a leading '-' is not standard input.
    if (!literal.empty() && literal[0] == '-') literal = "./" + literal;
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_diskfile(&fits, literal.c_str(), READONLY, &status)) {
        fits_clear_errmsg();
        return false;
    }
    return ChosenImageIsCompressed(fits);
}

bool IsTileCompressedImage(const void* data, size_t size)
{
    // Padded to whole 2880-byte blocks and one more, as ReadImageFromMemory gives it to
    // cfitsio, whose memory driver reads the last block whole.
    std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    copy.resize((size + 2879) / 2880 * 2880 + 2880, '\0');
    void* buffer = copy.data();
    size_t bufferSize = copy.size();
    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_open_memfile(&fits, "probe", READONLY, &buffer, &bufferSize, 0, nullptr, &status)) {
        fits_clear_errmsg();
        return false;
    }
    return ChosenImageIsCompressed(fits);
}

int RunCheckRead(const std::filesystem::path& path, std::FILE* out)
{
    ReadOptions options;
    int lastPercent = -1;
    options.progress = [&](double fraction) {
        const int percent = static_cast<int>(fraction * 100);
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(out, "%s%.2f\n", kProgressTag, fraction);
        std::fflush(out);
    };
    const ReadResult read = ReadImage(path, options);
    if (read.ok) return 0;
    std::string line = read.problem;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(out, "%s%s\n", kRefusedTag, line.c_str());
    std::fflush(out);
    return 1;
}

std::string DamagedCompressedMessage(const std::string& name)
{
    return name + ": the compressed image data are damaged and cannot be decompressed";
}

CheckResult JudgeCheckRead(const std::string& name, bool exited, int exitCode,
                           const std::string& output)
{
    CheckResult result;
    if (exited && exitCode == 0) {
        result.ok = true;
        return result;
    }
    if (exited && exitCode == 1) {
        size_t from = 0;
        while (from < output.size()) {
            size_t to = output.find('\n', from);
            if (to == std::string::npos) break; // a refusal line is whole or not one
            const std::string line = output.substr(from, to - from);
            if (StartsWith(line, kRefusedTag) && line.size() > std::strlen(kRefusedTag)) {
                result.problem = line.substr(std::strlen(kRefusedTag));
                return result;
            }
            from = to + 1;
        }
    }
    result.problem = DamagedCompressedMessage(name);
    return result;
}

void CheckReadOutput::Add(const char* data, size_t size)
{
    text_.append(data, size);
    for (;;) {
        const size_t end = text_.find('\n', scanned_);
        if (end == std::string::npos) return;
        const std::string line = text_.substr(scanned_, end - scanned_);
        scanned_ = end + 1;
        if (progress_ && StartsWith(line, kProgressTag)) {
            const char* stop = nullptr;
            const std::string number = line.substr(std::strlen(kProgressTag));
            const double f = ParseNumberC(number.c_str(), &stop);
            if (stop && *stop == '\0' && f >= 0 && f <= 1) progress_(f);
        }
    }
}

CheckResult CheckReadInChild(const std::filesystem::path& program,
                             const std::filesystem::path& image,
                             const std::function<void(double)>& progress,
                             const std::atomic<bool>* cancel)
{
    const std::string name = image.string();
    CheckResult notStarted;
    notStarted.problem = name + ": the compressed image cannot be checked (" + program.string() +
                         " does not start: ";

    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        notStarted.problem += std::strerror(errno) + std::string(")");
        return notStarted;
    }
    ChildHandles child;
    child.readEnd = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string programText = program.string();
    std::string option = kCheckReadOption;
    std::string imageText = name;
    char* argv[] = {const_cast<char*>(programText.c_str()), option.data(), imageText.data(),
                    nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        notStarted.problem += std::strerror(spawned) + std::string(")");
        return notStarted;
    }
    child.pid = pid;

    CheckReadOutput output(progress);
    char buffer[4096];
    for (;;) {
        if (cancel && cancel->load()) {
            CheckResult cancelled;
            cancelled.cancelled = true;
            cancelled.problem = name + ": reading was cancelled";
            return cancelled; // the handles kill and reap the child
        }
        pollfd p{child.readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100); // ms, so that a cancel is seen soon
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(child.readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of output: the child has ended or closed it
        output.Add(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    if (waited < 0) return JudgeCheckRead(name, false, -1, output.Text());
    return JudgeCheckRead(name, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                          output.Text());
}

} // namespace lumentrace::trail
