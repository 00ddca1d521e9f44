#include "rules/profile_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "rules/cp1252.h"
#include "rules/item_reader.h"

namespace lumentrace {

namespace fs = std::filesystem;

namespace {

// UTF-8 of a native path; on POSIX the name's own bytes.
std::string Utf8Of(const fs::path& path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

fs::path PathOfUtf8(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// Characters, not bytes or UTF-16 units, so that a letter is never cut in half.
fs::path ProfileBaseName(const fs::path& fileName)
{
    const std::string utf8 = Utf8Of(fileName);
    size_t end = utf8.size();
    for (int dropped = 0; dropped < 4; ++dropped) {
        if (end == 0) return {};
        --end;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    }
    return end > 0 ? PathOfUtf8(utf8.substr(0, end)) : fs::path();
}

namespace {

// path + suffix as they stand, without the separator rules of operator/.
fs::path Joined(fs::path path, const fs::path& suffix)
{
    path += suffix;
    return path;
}

// The separator is always put in, also after a folder that already ends with one (a
// drive's root, "C:\\").
fs::path InFolder(fs::path directory, const fs::path& name)
{
    directory += fs::path::preferred_separator;
    directory += name;
    return directory;
}

std::string RefusalMessage(const std::string& path, const ProfileRead& read)
{
    if (read.exportReport)
        return path + " is an exported report, not a profile.\n"
                      "Choose the profile it was made from, the file without \" Export\" in "
                      "its name. Nothing was changed.";
    std::string where = read.problem.line > 0
                            ? "Line " + std::to_string(read.problem.line) + ": "
                            : std::string();
    std::string what = read.problem.what;
    if (!what.empty() && where.empty()) what[0] = static_cast<char>(std::toupper(what[0]));
    return "Cannot load the profile " + path + "\n" + where + what +
           ".\nNothing was changed.";
}

#ifndef _WIN32
// Letters in one case (code points), for comparing names as the case-blind file systems
// of Windows do: Latin with its accented letters, Greek and Cyrillic, so that a Czech,
// Greek or Russian name matches its other case too; other characters compare as they are.
char32_t FoldCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Latin Extended-A: capital and small side by side, the capital first on an even or
    // an odd code point by stretch (dotted and dotless I stay apart).
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;  // Y diaeresis
    // Greek: the capitals 32 below the small letters, final sigma as sigma, and the
    // capitals with tonos.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c == 0x3C2) return 0x3C3;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    // Cyrillic: the basic capitals, those with marks, then the pairs side by side.
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return c | 1;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    return c;
}

// The code points of a UTF-8 name; a byte that starts no valid sequence stands for itself
// above the Unicode range, so that two different names never compare equal.
std::u32string CodePoints(const std::string& utf8)
{
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t len = b < 0x80             ? 1
                           : (b & 0xE0) == 0xC0 ? 2
                           : (b & 0xF0) == 0xE0 ? 3
                           : (b & 0xF8) == 0xF0 ? 4
                                                : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
        bool valid = len > 0 && i + len <= utf8.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        out.push_back(valid ? cp : 0x110000 + b);
        i += valid ? len : 1;
    }
    return out;
}

bool SameIgnoringCase(const fs::path& a, const fs::path& b)
{
    const std::u32string x = CodePoints(Utf8Of(a));
    const std::u32string y = CodePoints(Utf8Of(b));
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (FoldCase(x[i]) != FoldCase(y[i])) return false;
    return true;
}

// The info file beside the profile. Profiles often come from Windows, where "RUN.CSV" and
// "run.txt" belong together; on a case-sensitive file system the name that differs only in
// case stands in when the exact one is missing. Several such names are no answer at all:
// the exact path is kept and the load goes on without info, as for a missing file.
fs::path InfoPathFor(const fs::path& directory, const fs::path& base, const fs::path& infoName)
{
    const fs::path exact = Joined(base, ".txt");
    std::error_code error;
    if (fs::exists(exact, error) || error) return exact;
    fs::path found;
    int matches = 0;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const fs::path name = it->path().filename();
        if (!SameIgnoringCase(name, infoName)) continue;
        found = name;
        ++matches;
    }
    return matches == 1 ? InFolder(directory, found) : exact;
}
#endif

struct Bounded {
    bool opened = false;
    bool failed = false;  // a read error before the end or the bound
    std::string bytes;    // at most `most` + 1: one more says the file goes on
};

// One open and one pass, so that a pipe is read once; stops one byte past `most`.
Bounded ReadBounded(const fs::path& path, size_t most)
{
    Bounded out;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return out;
    out.opened = true;
    char buffer[65536];
    while (out.bytes.size() <= most) {
        const size_t want = std::min(sizeof buffer, most + 1 - out.bytes.size());
        in.read(buffer, static_cast<std::streamsize>(want));
        out.bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (in.bad()) out.failed = true;
        if (!in) break;
    }
    return out;
}

// A missing or short info file gives what was read so far; `endless` is set when the file
// ran past kMostInfoBytes before its last item ended.
std::optional<InfoFile> ReadInfoFile(const fs::path& path, bool& endless)
{
    const Bounded read = ReadBounded(path, kMostInfoBytes);
    if (!read.opened) return std::nullopt;
    ItemReader reader(std::string_view(read.bytes).substr(0, kMostInfoBytes));
    InfoFile info = ReadInfoItems(reader);
    endless = read.bytes.size() > kMostInfoBytes && reader.AtEnd();
    return info;
}

}  // namespace

InfoFile ReadInfoItems(ItemReader& reader)
{
    InfoFile info;
    while (info.items < kInfoItems && !reader.AtEnd() && !reader.ReadFailed()) {
        std::string text = reader.ReadTextItem().text;
        ++info.items;
        switch (info.items) {
        case 1: info.eventDate = std::move(text); break;
        case 2: info.startTime = std::move(text); break;
        case 3: info.endTime = std::move(text); break;
        case 4: info.timingUncertainty = std::move(text); break;
        default: info.referenceLines[static_cast<size_t>(info.items - 5)] = std::move(text); break;
        }
    }
    return info;
}

ProfilePaths ProfilePathsFor(const fs::path& directory, const fs::path& fileName)
{
    const fs::path base = InFolder(directory, ProfileBaseName(fileName));
#ifdef _WIN32
    return {Joined(base, ".csv"), Joined(base, ".txt")};
#else
    return {InFolder(directory, fileName),
            InfoPathFor(directory, base, Joined(ProfileBaseName(fileName), ".txt"))};
#endif
}

ProfileFiles ReadProfileFiles(const fs::path& directory, const fs::path& fileName)
{
    ProfileFiles out;
    const fs::path base = InFolder(directory, ProfileBaseName(fileName));
#ifdef _WIN32
    out.profilePath = Joined(base, ".csv");
#else
    // The name as listed: base + ".csv" can be another file, or none, when case matters.
    out.profilePath = InFolder(directory, fileName);
#endif

    ProfileRead read;
    Bounded bytes = ReadBounded(out.profilePath, kMostProfileBytes);
    if (!bytes.opened) {
        out.problem = ProfileProblem::CannotOpen;
        out.message = "Cannot open the profile " + PathText(out.profilePath) +
                      "\nThe file is missing or cannot be read. "
                      "Nothing was changed.";
        return out;
    }
    if (bytes.failed) {
        read.hasProblem = true;
        read.problem = {0, bytes.bytes.empty() ? "the file could not be read"
                                               : "the file could not be read to its end"};
    } else if (bytes.bytes.size() > kMostProfileBytes) {
        read.hasProblem = true;
        read.problem = {0, "the file is longer than " + std::to_string(kMostProfileBytes >> 20) +
                               " MB, more than a profile the table holds can be"};
    } else {
        std::istringstream in(bytes.bytes, std::ios::binary);
        read = ReadProfile(in);
    }
    if (read.hasProblem) {
        out.problem = read.exportReport ? ProfileProblem::ExportReport : ProfileProblem::Malformed;
        out.message = RefusalMessage(PathText(out.profilePath), read);
        return out;
    }

    out.ok = true;
#ifdef _WIN32
    out.infoPath = Joined(base, ".txt");
#else
    out.infoPath = InfoPathFor(directory, base, Joined(ProfileBaseName(fileName), ".txt"));
#endif
    out.exportPath = Joined(base, " Export.csv");
    bool endless = false;
    std::optional<InfoFile> info = ReadInfoFile(out.infoPath, endless);
    if (endless) {
        ProfileFiles refused;
        refused.problem = ProfileProblem::Malformed;
        refused.profilePath = out.profilePath;
        refused.message = "Cannot load the profile " + PathText(out.profilePath) +
                          "\nIts information file " + PathText(out.infoPath) +
                          " runs on for more than " + std::to_string(kMostInfoBytes >> 20) +
                          " MB before its last item.\nNothing was changed.";
        return refused;
    }
    out.intensities = std::move(read.intensities);
    out.info = std::move(info);
    out.profileBytes = std::move(bytes.bytes);
    return out;
}

}  // namespace lumentrace
