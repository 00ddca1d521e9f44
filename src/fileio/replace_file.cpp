#include "fileio/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumentrace::fileio {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// The system's text for a Windows error code, as UTF-8, without its final period.
std::string WindowsErrorText(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string utf8;
    if (length > 0 && buffer) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length),
                                               nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            utf8.resize(static_cast<size_t>(size));
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), utf8.data(), size,
                                  nullptr, nullptr);
        }
    }
    if (buffer) ::LocalFree(buffer);
    while (!utf8.empty() &&
           (utf8.back() == '\r' || utf8.back() == '\n' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    if (utf8.empty()) return "Windows error " + std::to_string(error);
    return utf8;
}

// Opens a new file for binary writing; nullptr with errno EEXIST when the name is taken.
std::FILE* OpenNewFile(const fs::path& path)
{
    // The wide name: a narrow one would be read in the ANSI code page, so a folder with
    // accented letters would be looked up under the wrong name.
    const int fd =
        ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::_close(fd);
        ::_wremove(path.c_str());
        errno = error;
    }
    return file;
}

int SyncToDisk(std::FILE* file)
{
    return ::_commit(::_fileno(file));
}

// Said outright rather than left to the C++ library's rename, whose handling of an existing
// target has changed between versions and whose errno hides the real reason.
std::string Rename(const fs::path& temporary, const fs::path& target)
{
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = ::GetLastError();
    std::string reason = WindowsErrorText(error);
    std::error_code ignored;
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION) &&
        fs::is_regular_file(target, ignored))
        reason += " (the earlier file may be open in another program, or read-only)";
    return reason;
}

#else

std::FILE* OpenNewFile(const fs::path& path)
{
    return std::fopen(path.c_str(), "wbx");
}

int SyncToDisk(std::FILE* file)
{
    return ::fsync(::fileno(file));
}

std::string Rename(const fs::path& temporary, const fs::path& target)
{
    std::error_code error;
    fs::rename(temporary, target, error);
    return error ? error.message() : std::string();
}

#endif

std::string ErrnoText(int error)
{
    return std::generic_category().message(error);
}

// Creates a file beside target that did not exist before.
std::FILE* CreateFresh(const fs::path& target, fs::path& created, int& error)
{
    error = 0;
    for (int n = 0; n < 1000; ++n) {
        // Built from path pieces, so the name never passes through a narrow string.
        fs::path name("~");
        name += target.filename();
        name += "." + std::to_string(n) + ".tmp";
        created = target.parent_path() / name;
        errno = 0;
        if (std::FILE* file = OpenNewFile(created)) return file;
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

} // namespace

Temporary WriteBeside(const fs::path& target, std::string_view content)
{
    if (target.filename().empty()) return {{}, "the path names no file"};

    fs::path temporary;
    int error = 0;
    std::FILE* file = CreateFresh(target, temporary, error);
    if (!file)
        return {{},
                error == 0 ? "no temporary file name was free in its folder" : ErrnoText(error)};

    errno = 0;
    const size_t written = std::fwrite(content.data(), 1, content.size(), file);
    int writeError = written == content.size() ? 0 : (errno != 0 ? errno : EIO);
    // Through to the disk before it is renamed over a good file, so that a power cut never
    // leaves an empty or partial file in its place.
    errno = 0;
    if (writeError == 0 && (std::fflush(file) != 0 || SyncToDisk(file) != 0))
        writeError = errno != 0 ? errno : EIO;
    // A full disk may only show when the buffered rest is flushed at close.
    errno = 0;
    if (std::fclose(file) != 0 && writeError == 0) writeError = errno != 0 ? errno : EIO;

    if (writeError != 0) {
        Discard(temporary);
        return {{}, ErrnoText(writeError)};
    }
    return {temporary, {}};
}

std::string MoveOver(const fs::path& temporary, const fs::path& target)
{
    std::string reason = Rename(temporary, target);
    if (!reason.empty()) Discard(temporary);
    return reason;
}

void Discard(const fs::path& temporary)
{
    std::error_code ignored;
    if (!temporary.empty()) fs::remove(temporary, ignored);
}

namespace {

// What is at a target's place, and so how new bytes get there.
enum class Kind { NewFile, RegularFile, InPlace, Descriptor, Refused };

#ifdef _WIN32

// Windows has no device nodes in the folders a user picks: everything goes through the
// temporary and the rename, whose own message names a folder in the way.
Kind KindOf(const fs::path& target, fs::path& place, int&, std::string&)
{
    place = target;
    std::error_code error;
    return fs::exists(target, error) ? Kind::RegularFile : Kind::NewFile;
}

std::string WriteInPlace(const Staged&) { return "cannot be written in place"; }

#else

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names, or -1:
// such a name is written to the open descriptor itself, wherever it leads.
int DescriptorNamed(const fs::path& target)
{
    const std::string name = target.lexically_normal().string();
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string prefix = folder;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
            name.size() > prefix.size() + 6)
            continue;
        int fd = 0;
        for (size_t i = prefix.size(); i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            fd = fd * 10 + (name[i] - '0');
        }
        return fd;
    }
    return -1;
}

Kind KindOf(const fs::path& target, fs::path& place, int& descriptor, std::string& reason)
{
    place = target;
    descriptor = DescriptorNamed(target);
    if (descriptor >= 0) {
        if (::fcntl(descriptor, F_GETFL) < 0) {
            reason = "no such descriptor is open";
            return Kind::Refused;
        }
        return Kind::Descriptor;
    }
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0) {
        if (errno == ENOENT) return Kind::NewFile;
        reason = ErrnoText(errno);
        return Kind::Refused;
    }
    struct stat st = link;
    if (S_ISLNK(link.st_mode)) {
        std::error_code error;
        if (::stat(target.c_str(), &st) != 0 || (place = fs::canonical(target, error), error)) {
            reason = "the link leads to no file";
            return Kind::Refused;
        }
    }
    // The text rename gives for a folder in the way, as before this check.
    if (S_ISDIR(st.st_mode)) reason = ErrnoText(EISDIR);
    else if (S_ISREG(st.st_mode)) return Kind::RegularFile;
    else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return Kind::InPlace;
    else if (S_ISBLK(st.st_mode)) reason = "a disk device is never written over";
    else reason = "neither a file nor a device that takes bytes";
    return Kind::Refused;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string WriteInPlace(const Staged& staged)
{
    if (staged.descriptor >= 0)
        return WriteAll(staged.descriptor, staged.through) ? std::string() : ErrnoText(errno);
    // Not blocking on the open: a pipe that no program reads is refused, not waited for.
    const int fd = ::open(staged.place.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENXIO ? "no program reads from the pipe" : ErrnoText(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = WriteAll(fd, staged.through);
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? std::string() : ErrnoText(error);
}

#endif

} // namespace

FolderLock::FolderLock(const fs::path& folder)
{
#ifndef _WIN32
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
#else
    (void)folder;
#endif
}

FolderLock::~FolderLock()
{
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_); // the lock goes with the descriptor
#endif
}

Staged Stage(const fs::path& target, std::string_view content)
{
    Staged staged;
    staged.target = target;
    if (target.filename().empty()) {
        staged.reason = "the path names no file";
        return staged;
    }
    const Kind kind = KindOf(target, staged.place, staged.descriptor, staged.reason);
    if (kind == Kind::Refused) return staged;
    if (kind == Kind::InPlace || kind == Kind::Descriptor) {
        staged.inPlace = true;
        staged.through.assign(content);
        return staged;
    }
    const Temporary written = WriteBeside(staged.place, content);
    if (written.path.empty()) staged.reason = written.reason;
    staged.temporary = written.path;
    return staged;
}

std::string Commit(Staged& staged)
{
    if (!staged.Ready()) return staged.reason;
    if (staged.inPlace) return WriteInPlace(staged);
    // The place may have changed since it was staged: a device there is still not replaced.
    fs::path place;
    int descriptor = -1;
    std::string reason;
    const Kind now = KindOf(staged.place, place, descriptor, reason);
    if (now != Kind::NewFile && now != Kind::RegularFile) {
        Abandon(staged);
        return reason.empty() ? "the file was replaced by a device meanwhile" : reason;
    }
    reason = MoveOver(staged.temporary, staged.place);
    staged.temporary.clear();
    return reason;
}

void Abandon(Staged& staged)
{
    Discard(staged.temporary);
    staged.temporary.clear();
}

std::string CommitTogether(std::vector<Staged>& staged, const fs::path& folder, size_t* failed)
{
    const FolderLock lock(folder);
    // Devices and pipes first: a write through one can fail (a full device) where a rename
    // hardly does, and then no file has been replaced yet.
    for (const bool inPlace : {true, false}) {
        for (size_t i = 0; i < staged.size(); ++i) {
            if (staged[i].inPlace != inPlace) continue;
            if (std::string why = Commit(staged[i]); !why.empty()) {
                for (Staged& other : staged) Abandon(other);
                if (failed) *failed = i;
                return why;
            }
        }
    }
    return {};
}

std::string WriteReplacing(const fs::path& target, std::string_view content)
{
    Staged staged = Stage(target, content);
    return Commit(staged);
}

} // namespace lumentrace::fileio
