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

std::string WriteReplacing(const fs::path& target, std::string_view content)
{
    const Temporary written = WriteBeside(target, content);
    if (written.path.empty()) return written.reason;
    return MoveOver(written.path, target);
}

} // namespace lumentrace::fileio
