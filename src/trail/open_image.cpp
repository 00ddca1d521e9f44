// Reading an image through its one front door: see open_image.h.

#include "trail/open_image.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "trail/fits_bytes.h"
#include "trail/numbers.h"

// Decides from raw bytes whether an image is tile-compressed, normally reads it in process if not,
// and otherwise starts a child program and takes the image back from it. Code for both sides is
// here: the child writes progress and refusal lines to standard output and the image to a second
// descriptor, while the parent feeds the image bytes to a stream that fills the result in place.
// Writer and parser share one byte layout and must change together. The child's exit code and text
// are judged before the image is accepted, and an early return kills and reaps the child.
extern char** environ;

namespace lumentrace::trail {

namespace {

// Both tags end in a blank, so the number starts exactly strlen(tag) characters into the line.
constexpr const char* kProgressTag = "progress ";
constexpr const char* kRefusedTag = "refused ";
constexpr int kDataFd = 3;                      // the child's end of the hand-over
constexpr uint64_t kMagic = 0x314754494C4D554CULL; // "LUMLITG1", this build's layout

// compare() clamps the length to the text, so a text shorter than the tag is unequal rather than
// an error.
bool StartsWith(const std::string& text, const char* tag)
{
    return text.compare(0, std::strlen(tag), tag) == 0;
}

// --- The hand-over's layout: magic, header size, header, pixels, overview ---------------

void PutInt(std::string& out, int64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

// The length goes first and no terminator follows, so a text may be empty or hold any byte.
// ParseHeader's text() reads this form back.
void PutText(std::string& out, const std::string& text)
{
    PutInt(out, static_cast<int64_t>(text.size()));
    out += text;
}

// Nine 8-byte integers, then a key and a value per card. ParseHeader unpacks the integers in this
// same order, and the card count must stay last of them, just before the cards. Without cards this
// is 72 bytes; a card NAXIS = 2 adds 8 + 5 + 8 + 1 = 22.
std::string HeaderBytes(const Image& image)
{
    std::string out;
    for (int64_t v : {int64_t(image.width), int64_t(image.height), int64_t(image.bitpix),
                      int64_t(image.hdu), image.blankPixels, int64_t(image.overviewFactor),
                      int64_t(image.overviewWidth), int64_t(image.overviewHeight),
                      int64_t(image.header.size())})
        PutInt(out, v);
    for (const HeaderCard& card : image.header) {
        PutText(out, card.key);
        PutText(out, card.value);
    }
    return out;
}

// One write may take fewer bytes than asked, so this repeats until the block is out. On false,
// errno still tells the caller why; a size of 0 succeeds without a write.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The parent's side: takes the hand-over's bytes in order, each straight to its place.
class ImageStream {
public:
    // The stream keeps a reference and fills the image in place, so the image must outlive it.
    ImageStream(Image& image, int64_t maxPixels) : image_(image), maxPixels_(maxPixels) {}

    // Where the next bytes go and how many are wanted there; {nullptr, 0} when done.
    std::pair<char*, size_t> Room()
    {
        switch (phase_) {
        case Phase::Prefix: return {prefix_ + filled_, sizeof prefix_ - filled_};
        case Phase::Header: return {header_.data() + filled_, header_.size() - filled_};
        case Phase::Pixels:
            // filled_ counts bytes, not elements, hence the view as char before it is added.
            return {reinterpret_cast<char*>(image_.pixels.data()) + filled_,
                    image_.pixels.size() * sizeof(float) - filled_};
        case Phase::Overview:
            return {reinterpret_cast<char*>(image_.overview.data()) + filled_,
                    image_.overview.size() * sizeof(double) - filled_};
        default: return {nullptr, 0};
        }
    }
    // `n` bytes have arrived at Room(); false when they make no image.
    bool Took(size_t n)
    {
        // A phase ends as soon as its last byte is in, without waiting for more. The loop also
        // steps through a phase that wants no bytes: a header size of 0 goes straight on to
        // ParseHeader, which refuses it.
        filled_ += n;
        while (phase_ != Phase::Done && phase_ != Phase::Bad && Room().second == 0)
            Next();
        return phase_ != Phase::Bad;
    }
    bool Done() const { return phase_ == Phase::Done; }
    bool Bad() const { return phase_ == Phase::Bad; }

private:
    // Prefix to Done follow the order of RunReadChild's writes. Done and Bad are final: Room()
    // offers nothing in either.
    enum class Phase { Prefix, Header, Pixels, Overview, Done, Bad };

    void Next()
    {
        filled_ = 0;
        // The sizes below come from the child's bytes. A failed allocation becomes Bad, which the
        // caller reports as a refusal, instead of an exception leaving the read.
        try {
            if (phase_ == Phase::Prefix) {
                uint64_t magic = 0, size = 0;
                std::memcpy(&magic, prefix_, 8);
                std::memcpy(&size, prefix_ + 8, 8);
                // The header size is capped at 1 GiB before it is used to allocate.
                if (magic != kMagic || size > (uint64_t(1) << 30)) return Fail();
                header_.resize(size);
                phase_ = Phase::Header;
            } else if (phase_ == Phase::Header) {
                if (!ParseHeader()) return Fail();
                // The cast comes before the product, so the multiplication is done in size_t and
                // not in int. ParseHeader has already held width times height to maxPixels_.
                image_.pixels.resize(static_cast<size_t>(image_.width) * image_.height);
                image_.overview.resize(static_cast<size_t>(image_.overviewWidth) *
                                       image_.overviewHeight);
                phase_ = Phase::Pixels;
            } else if (phase_ == Phase::Pixels) {
                phase_ = Phase::Overview;
            } else if (phase_ == Phase::Overview) {
                phase_ = Phase::Done;
            }
        } catch (const std::bad_alloc&) {
            Fail();
        }
    }
    void Fail() { phase_ = Phase::Bad; }

    // Decodes header_ into the image's fields and cards. It runs once the whole header has arrived
    // and before the pixel arrays are sized, since their sizes come from here.
    bool ParseHeader()
    {
        size_t at = 0;
        // `at` never passes the end of header_, so the subtraction cannot wrap.
        auto get = [&](int64_t& v) {
            if (header_.size() - at < 8) return false;
            std::memcpy(&v, header_.data() + at, 8);
            at += 8;
            return true;
        };
        auto text = [&](std::string& out) {
            int64_t n = 0;
            // A negative length is turned away before the cast would make it huge, and the
            // comparison is with the bytes left, so no sum can overflow.
            if (!get(n) || n < 0 || static_cast<uint64_t>(n) > header_.size() - at) return false;
            out.assign(header_.data() + at, static_cast<size_t>(n));
            at += static_cast<size_t>(n);
            return true;
        };
        int64_t f[9] = {};
        for (int64_t& v : f)
            if (!get(v)) return false;
        const auto [width, height, bitpix, hdu, blanks, factor, ow, oh, cards] = f;
        // Each side is limited to INT32_MAX first, so width * height fits in 64 bits when it is
        // compared. The overview's sides must be the image's divided by the factor and rounded up:
        // width 10 with factor 4 gives (10 + 3) / 4 = 3.
        if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
            width * height > maxPixels_ || factor < 1 || ow < 1 || oh < 1 ||
            ow != (width + factor - 1) / factor || oh != (height + factor - 1) / factor ||
            cards < 0 || blanks < 0 || blanks > width * height)
            return false;
        image_.width = static_cast<int>(width);
        image_.height = static_cast<int>(height);
        image_.bitpix = static_cast<int>(bitpix);
        image_.hdu = static_cast<int>(hdu);
        image_.blankPixels = blanks;
        image_.overviewFactor = static_cast<int>(factor);
        image_.overviewWidth = static_cast<int>(ow);
        image_.overviewHeight = static_cast<int>(oh);
        // The count is not used to reserve memory. Each card takes at least 16 bytes, so a count
        // too large for the header fails at the first card that runs past its end.
        for (int64_t c = 0; c < cards; ++c) {
            HeaderCard card;
            if (!text(card.key) || !text(card.value)) return false;
            image_.header.push_back(std::move(card));
        }
        // Bytes left over mean that the count and the contents disagree, which is refused too.
        return at == header_.size();
    }

    Image& image_;
    const int64_t maxPixels_;
    Phase phase_ = Phase::Prefix;
    // The magic and the header size, 8 bytes each, as RunReadChild's prefix array lays them out.
    char prefix_[16] = {};
    std::string header_;
    // Bytes received in the current phase; Next() sets it back to 0.
    size_t filled_ = 0;
};

// --- The child ----------------------------------------------------------------------------

int RunReadChild(const std::filesystem::path& path, int64_t maxPixels)
{
    ReadOptions options;
    options.maxPixels = maxPixels;
    // No real percentage is -1, so 0 % is reported as well.
    int lastPercent = -1;
    options.progress = [&](double fraction) {
        // Progress is thinned to whole percents: 0.121 and 0.128 both give 12, and the second
        // prints nothing.
        const int percent = static_cast<int>(fraction * 100);
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stdout, "%s%.2f\n", kProgressTag, fraction);
        // Standard output is a pipe here and would be buffered in blocks. Without the flush the
        // lines would arrive late, and the parent could take a working child for a hung one.
        std::fflush(stdout);
    };
    // JudgeChild takes the problem from a single line, so line breaks within it become blanks. The
    // result is the exit code for a refusal.
    auto refuse = [](ProblemKind kind, std::string line) {
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stdout, "%s%d %s\n", kRefusedTag, static_cast<int>(kind), line.c_str());
        std::fflush(stdout);
        return 1;
    };
    const ReadResult read = ReadImage(path, options);
    if (!read.ok) return refuse(read.kind, read.problem);
    const Image& image = read.image;
    const std::string header = HeaderBytes(image);
    const uint64_t prefix[2] = {kMagic, header.size()};
    // The order must match ImageStream's phases. The first failed write ends the chain, and its
    // errno goes into the message.
    if (!WriteAll(kDataFd, prefix, sizeof prefix) ||
        !WriteAll(kDataFd, header.data(), header.size()) ||
        !WriteAll(kDataFd, image.pixels.data(), image.pixels.size() * sizeof(float)) ||
        !WriteAll(kDataFd, image.overview.data(), image.overview.size() * sizeof(double)))
        // Most likely the shared memory ran out.
        return refuse(ProblemKind::TooLarge,
                      image.name + ": the image was read but cannot be handed back (" +
                          std::strerror(errno) + ")");
    return 0;
}

// --- The parent's side of the child -------------------------------------------------------

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // A copy would close the same descriptor number twice, the second time perhaps one that had
    // since been given to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    // May be called more than once: after the first call fd is -1 and the destructor has nothing
    // left to close.
    void Close()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The child, killed and reaped on every way out that has not waited for it.
struct Child {
    // -1 means there is no child to end. ReadInChild sets it back once the child is reaped,
    // because the system may then reuse the number.
    pid_t pid = -1;
    ~Child()
    {
        // kill() takes 0 as the caller's process group and -1 as every process it may signal, so
        // neither may reach it.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        // SIGKILL alone would leave a zombie; the wait removes it and is repeated when a signal
        // interrupts it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
};

// Builds a fresh result, so none of a partly filled image reaches the caller. A cancelled read has
// kind None whatever `kind` says.
ReadResult Refused(const std::string& name, const std::string& problem, ProblemKind kind,
                   bool cancelled = false)
{
    ReadResult r;
    r.problem = problem;
    r.kind = cancelled ? ProblemKind::None : kind;
    r.cancelled = cancelled;
    r.image.name = name;
    return r;
}

ReadResult ReadInChild(const std::filesystem::path& path, const OpenOptions& options)
{
    const std::string name = path.string();
    const std::string program = options.program.string();
    // The error number is a parameter because posix_spawn returns it, while the other calls here
    // leave it in errno.
    auto notStarted = [&](int error) {
        return Refused(name, name + ": cannot be read (" + program + " does not start: " +
                                 std::strerror(error) + ")",
                       ProblemKind::CannotOpen);
    };
    int out[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of the child, which gets just the copies made by
    // the dup2 actions below.
    if (::pipe2(out, O_CLOEXEC) != 0) return notStarted(errno);
    Fd outRead(out[0]), outWrite(out[1]);
    Fd dataRead, dataWrite;
    if (options.handover == Handover::SharedMemory) {
        const int memory = ::memfd_create("lumentrace-image", MFD_CLOEXEC);
        if (memory < 0) return notStarted(errno);
        dataRead.fd = memory;
        // A second number for the same memory, so each Fd closes its own. Both share one file
        // offset, which the child's writes move; the parent therefore reads with pread from 0.
        dataWrite.fd = ::fcntl(memory, F_DUPFD_CLOEXEC, 0);
        if (dataWrite.fd < 0) return notStarted(errno);
    } else {
        int data[2] = {-1, -1};
        if (::pipe2(data, O_CLOEXEC) != 0) return notStarted(errno);
        dataRead.fd = data[0];
        dataWrite.fd = data[1];
        ::fcntl(dataRead.fd, F_SETPIPE_SZ, 1 << 20); // bytes; fewer wake-ups per image
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, dataWrite.fd, kDataFd);
    // A crash report on the child's standard error is not for the user.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv wants writable char pointers, so the arguments are held in local strings that live past
    // the spawn. Their count and order are what RunReadChildIfAsked tests.
    std::string option = kReadChildOption;
    std::string image = name;
    std::string limit = std::to_string(options.read.maxPixels);
    std::string programText = program;
    char* argv[] = {programText.data(), option.data(), image.data(), limit.data(), nullptr};
    Child child;
    const int spawned = ::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before the loop: while one is open, the pipe never reports
    // its end, even after the child has exited.
    outWrite.Close();
    dataWrite.Close();
    if (spawned != 0) {
        child.pid = -1;
        return notStarted(spawned);
    }

    ReadResult result;
    result.image.name = name;
    ImageStream stream(result.image, options.read.maxPixels);
    ChildOutput output(options.read.progress);
    // Shared memory gives no end of file to wait for, so the loop then watches standard output
    // alone and the image is read after the child's exit.
    const bool piped = options.handover == Handover::Pipe;
    using Clock = std::chrono::steady_clock;
    // Any read from either pipe renews this, so the stall limit bounds the silence and not the
    // whole reading time.
    auto lastSign = Clock::now();
    bool outputOpen = true, dataOpen = piped;
    char buffer[4096];
    while (outputOpen || dataOpen) {
        // Returning from inside the loop is enough to stop the child: Child's destructor kills and
        // reaps it.
        if (options.read.cancel && options.read.cancel->load())
            return Refused(name, name + ": reading was cancelled", ProblemKind::None, true);
        if (Clock::now() - lastSign > std::chrono::duration<double>(options.stallSeconds))
            return Refused(name, name + ": reading stopped after " +
                                     std::to_string(static_cast<int>(options.stallSeconds)) +
                                     " s without progress; the image may be damaged",
                           ProblemKind::Damaged);
        // poll() skips an entry whose descriptor is -1 and leaves its revents at 0, which is how a
        // finished pipe drops out.
        pollfd p[2] = {{outputOpen ? outRead.fd : -1, POLLIN, 0},
                       {dataOpen ? dataRead.fd : -1, POLLIN, 0}};
        const int ready = ::poll(p, 2, 100); // ms, so that a cancel is seen soon
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Any event counts, not just POLLIN: a closed pipe may report a hang-up alone, and the
        // read that then returns 0 marks its end.
        if (p[0].revents) {
            const ssize_t n = ::read(outRead.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) outputOpen = false;
            else output.Add(buffer, static_cast<size_t>(n));
            lastSign = Clock::now();
        }
        if (p[1].revents) {
            const auto [where, room] = stream.Room();
            // A complete image ends here too: Room() is empty once the stream is done, so the
            // pipe's closing brings the loop to this branch.
            if (!where) {
                dataOpen = false; // more than an image: judged below
                continue;
            }
            // Reads straight into the header buffer or the image's arrays, at most up to the end
            // of the current phase, so pixels need no second copy.
            const ssize_t n = ::read(dataRead.fd, where, room);
            if (n < 0 && errno == EINTR) continue;
            // Bytes that make no image: the child is stopped rather than left blocked on a
            // pipe no one reads.
            if (n > 0 && !stream.Took(static_cast<size_t>(n)))
                return Refused(name, DamagedCompressedMessage(name), ProblemKind::Damaged);
            if (n <= 0) dataOpen = false;
            lastSign = Clock::now();
        }
    }
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Reaped: the destructor must not signal this number any more.
    child.pid = -1;
    // A child ended by a signal has no exit code; JudgeChild then gets false and -1.
    const bool exited = waited >= 0 && WIFEXITED(status);
    // The verdict comes before the check of the stream, so a child that refused is reported in its
    // own words and not as an incomplete image.
    const ChildVerdict verdict =
        JudgeChild(name, exited, exited ? WEXITSTATUS(status) : -1, output.Text());
    if (!verdict.ok) return Refused(name, verdict.problem, verdict.kind);

    if (!piped) {
        uint64_t at = 0;
        while (!stream.Done() && !stream.Bad()) {
            const auto [where, room] = stream.Room();
            // Memory that ends too early gives 0 here; the loop stops and the check below refuses
            // the image.
            const ssize_t n = ::pread(dataRead.fd, where, room, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !stream.Took(static_cast<size_t>(n))) break;
            at += static_cast<uint64_t>(n);
        }
    }
    // Exit code 0 is not enough: an image cut short leaves the stream before Done.
    if (!stream.Done()) return Refused(name, DamagedCompressedMessage(name), ProblemKind::Damaged);
    result.ok = true;
    return result;
}

} // namespace

bool IsTileCompressedImage(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bool failed = false;
    const bool compressed =
        fitsbytes::MayBeTileCompressed([&file, &failed](uint64_t offset, char* out, size_t size) {
            file.clear();
            file.seekg(static_cast<std::streamoff>(offset));
            if (!file) return size_t(0);
            file.read(out, static_cast<std::streamsize>(size));
            if (file.bad()) failed = true;
            return static_cast<size_t>(file.gcount());
        });
    // A header that could not be read to its end is not known to be safe.
    return compressed || failed;
}

bool IsWrappedFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char magic[4] = {};
    file.read(reinterpret_cast<char*>(magic), sizeof magic);
    const auto got = file.gcount();
    if (got < 2) return false;
    // gzip, Unix compress and pack, then bzip2 and zip: cfitsio unwraps each on its own.
    if (magic[0] == 0x1f && (magic[1] == 0x8b || magic[1] == 0x9d || magic[1] == 0x1e)) return true;
    if (got >= 3 && magic[0] == 'B' && magic[1] == 'Z' && magic[2] == 'h') return true;
    return got == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

bool IsTileCompressedImage(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    return fitsbytes::MayBeTileCompressed([bytes, size](uint64_t offset, char* out, size_t n) {
        // This test comes first so that size - offset below cannot wrap. With 2880 bytes, a
        // request for 200 at 2800 gets 80.
        if (offset >= size) return size_t(0);
        const size_t got = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
        std::memcpy(out, bytes + offset, got);
        return got;
    });
}

ReadResult OpenImage(const std::filesystem::path& path, const OpenOptions& options)
{
    // The image is opened more than once (the byte tests, then cfitsio): a pipe would be
    // read in pieces and a device without end, so neither is taken.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return Refused(path.string(),
                       path.string() + ": not a file but a device or a pipe; give the image file itself",
                       ProblemKind::CannotOpen);
    if (!options.childForAll && !IsWrappedFile(path) && !IsTileCompressedImage(path)) {
        ReadOptions inProcess = options.read;
        inProcess.refuseCompressed = true;
        ReadResult read = ReadImage(path, inProcess);
        if (!read.compressed) return read;
    }
    return ReadInChild(path, options);
}

std::optional<int> RunReadChildIfAsked(int argc, char** argv)
{
    // Program, option, image and limit make four; anything else is an ordinary start and gives
    // nullopt.
    if (argc != 4 || std::strcmp(argv[1], kReadChildOption) != 0) return std::nullopt;
    const char* end = nullptr;
    const double limit = ParseNumberC(argv[3], &end);
    // Written as a negated range so that NaN fails too. Up to 9e15, below 2^53, a double holds
    // every whole number exactly, so the limit survives the conversion. Exit code 2 is neither
    // success nor refusal, and JudgeChild counts it as damage.
    if (!end || *end != '\0' || !(limit >= 1 && limit <= 9e15)) return 2;
    return RunReadChild(argv[2], static_cast<int64_t>(limit));
}

std::string DamagedCompressedMessage(const std::string& name)
{
    return name + ": the compressed image data are damaged and cannot be decompressed";
}

ChildVerdict JudgeChild(const std::string& name, bool exited, int exitCode,
                        const std::string& output)
{
    ChildVerdict result;
    if (exited && exitCode == 0) {
        result.ok = true;
        return result;
    }
    if (exited && exitCode == 1) {
        // Progress lines may come before the refusal, so the lines are searched in turn and the
        // first well-formed refusal wins.
        size_t from = 0;
        while (from < output.size()) {
            size_t to = output.find('\n', from);
            if (to == std::string::npos) break; // a refusal line is whole or not one
            const std::string line = output.substr(from, to - from);
            // "refused KIND PROBLEM", KIND the ProblemKind's number.
            if (StartsWith(line, kRefusedTag)) {
                const char* text = line.c_str() + std::strlen(kRefusedTag);
                const char* end = nullptr;
                const double kind = ParseNumberC(text, &end);
                // The number must be whole and within the enum before it is cast, and a blank and
                // some text must follow. "refused 2.5 x" fails as a fraction, and a line that ends
                // after the number fails for want of a problem.
                if (end != text && *end == ' ' && end[1] != '\0' && kind == std::floor(kind) &&
                    kind > static_cast<int>(ProblemKind::None) &&
                    kind <= static_cast<int>(ProblemKind::Choice)) {
                    result.problem = end + 1;
                    result.kind = static_cast<ProblemKind>(static_cast<int>(kind));
                    return result;
                }
            }
            from = to + 1;
        }
    }
    // Reached by signals, other exit codes and an exit 1 without a usable line; the kind stays at
    // its default, Damaged.
    result.problem = DamagedCompressedMessage(name);
    return result;
}

// A read may end in the middle of a line, so scanned_ stays at the start of the unfinished one.
// "progress 0.2" reports nothing, and "5\n" after it reports 0.25. The text is kept whole because
// JudgeChild searches it after the exit.
void ChildOutput::Add(const char* data, size_t size)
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
            // Passed on when the number ends the line and lies within 0..1; NaN fails both
            // comparisons.
            if (stop && *stop == '\0' && f >= 0 && f <= 1) progress_(f);
        }
    }
}

} // namespace lumentrace::trail
