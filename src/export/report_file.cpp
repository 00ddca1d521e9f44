#include "export/report_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/numeric.h"
#include "export/file_system.h"

namespace report {

namespace fs = std::filesystem;

double Quotient(double n, double d)
{
    if (d == 0.0) return std::numeric_limits<double>::quiet_NaN();
    return n / d;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string FormatDefinedSingle(float value, std::string_view pattern)
{
    if (!std::isfinite(value)) return std::string(kUndefined);
    return lumentrace::FormatSingle(value, pattern);
}

RowRange ClampRows(double first, double last, long lastIndex)
{
    if (!std::isfinite(first) || !std::isfinite(last) || lastIndex < 0) return {};
    const double from = std::max(first, 0.0);
    const double to = std::min(last, static_cast<double>(lastIndex));
    if (from > to) return {};
    return {static_cast<long>(from), static_cast<long>(to)};
}

namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Creates a file that did not exist before, so that no file of the user's is ever reused
// as the temporary one.
std::FILE* CreateFresh(const fs::path& folder, const fs::path& stem, fs::path& created,
                       int& error)
{
    error = 0;
    for (int n = 0; n < 1000; ++n) {
        // Built from path pieces, so the stem never passes through a narrow string.
        fs::path name("~");
        name += stem;
        name += "." + std::to_string(n) + ".tmp";
        created = folder / name;
        errno = 0;
        if (std::FILE* file = OpenNewFile(created)) return file;
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace

WriteOutcome ReplaceFile(const fs::path& target, std::string_view content)
{
    if (target.filename().empty()) return {false, "the path names no file"};

    fs::path temporary;
    int error = 0;
    std::FILE* file = CreateFresh(target.parent_path(), target.stem(), temporary, error);
    if (!file) {
        return {false, error == 0 ? "no temporary file name was free in its folder"
                                  : ErrnoText(error)};
    }

    errno = 0;
    const size_t written = std::fwrite(content.data(), 1, content.size(), file);
    int writeError = written == content.size() ? 0 : (errno != 0 ? errno : EIO);
    if (writeError == 0) writeError = FlushToDisk(file);
    // A full disk may only show when the buffered rest is flushed at close.
    errno = 0;
    if (std::fclose(file) != 0 && writeError == 0) writeError = errno != 0 ? errno : EIO;

    std::error_code ignored;
    if (writeError != 0) {
        fs::remove(temporary, ignored);
        return {false, ErrnoText(writeError)};
    }
    const std::string moveError = MoveOver(temporary, target);
    if (!moveError.empty()) {
        fs::remove(temporary, ignored);
        return {false, moveError};
    }
    return {true, {}};
}

}  // namespace report
