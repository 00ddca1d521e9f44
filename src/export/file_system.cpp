#include "export/file_system.h"

#include <cerrno>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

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

#include "core/cp1252.h"
#endif

namespace report {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// The system's text for a Windows error code, as Windows-1252, without its final period.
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
    return lumentrace::Utf8ToCp1252(utf8);
}

} // namespace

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

int FlushToDisk(std::FILE* file)
{
    errno = 0;
    if (std::fflush(file) != 0 || ::_commit(::_fileno(file)) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

std::string MoveOver(const fs::path& temporary, const fs::path& target)
{
    // Said outright rather than left to the C++ library's rename, whose handling of an
    // existing target has changed between versions and whose errno hides the real reason.
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = ::GetLastError();
    std::string reason = WindowsErrorText(error);
    std::error_code ignored;
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION) &&
        fs::is_regular_file(target, ignored))
        reason += " (the earlier report may be open in another program, or read-only)";
    return reason;
}

#else

std::FILE* OpenNewFile(const fs::path& path)
{
    return std::fopen(path.c_str(), "wbx");
}

int FlushToDisk(std::FILE* file)
{
    errno = 0;
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

std::string MoveOver(const fs::path& temporary, const fs::path& target)
{
    std::error_code error;
    fs::rename(temporary, target, error);
    return error ? error.message() : std::string();
}

#endif

} // namespace report
