#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/cp1252.h"
#include "core/form1.h"
#include "core/item_reader.h"
#include "core/numeric.h"

namespace lumentrace {

namespace {

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

constexpr int kInfoItems = 8;

// The chosen name less its last four characters, whatever they are ("run.CSV" gives "run").
std::string BaseName(const std::string& fileName)
{
    return fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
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
// Windows-1252 letters in one case, for comparing names as a case-blind file system would.
unsigned char FoldCase(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8A:  // S caron
    case 0x8C:  // OE ligature
    case 0x8E:  // Z caron
        return static_cast<unsigned char>(c + 16);
    case 0x9F:  // Y diaeresis
        return 0xFF;
    default:
        return c;
    }
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The info file beside the profile. Profiles often come from Windows, where "RUN.CSV" and
// "run.txt" belong together; on a case-sensitive file system the name that differs only in
// case stands in when the exact one is missing. Several such names are no answer at all:
// the exact path is kept and the load goes on without info, as for a missing file.
std::string InfoPathFor(const std::string& directory, const std::string& base,
                        const std::string& infoName)
{
    const std::string exact = base + ".txt";
    std::error_code error;
    if (std::filesystem::exists(FilePath(exact), error) || error) return exact;
    std::string found;
    int matches = 0;
    for (std::filesystem::directory_iterator it(FilePath(directory), error), end;
         !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::u8string native = it->path().filename().u8string();
        const std::string name = Utf8ToCp1252(std::string(native.begin(), native.end()));
        // A name without a Windows-1252 spelling cannot be the one asked for.
        if (FilePath(name) != it->path().filename() || !SameIgnoringCase(name, infoName)) continue;
        found = name;
        ++matches;
    }
    return matches == 1 ? directory + kSeparator + found : exact;
}
#endif

}  // namespace

bool Form1::LoadProfile(const std::string& directory, const std::string& fileName)
{
    if (NoProfile()) {
        // Nothing is loaded without a name in the readout; only the info flag is reset.
        InfoLoaded = 0;
        ClearMarks();
        return false;
    }

    const std::string base = directory + kSeparator + BaseName(fileName);
#ifdef _WIN32
    const std::string profilePath = base + ".csv";
#else
    // The name as listed: base + ".csv" can be another file, or none, when case matters.
    const std::string profilePath = directory + kSeparator + fileName;
#endif

    // The whole profile is read and checked before anything changes, so that a refused
    // file leaves the previous profile, marks and readouts as they were.
    ProfileRead read;
    {
        std::ifstream in(FilePath(profilePath), std::ios::binary);
        if (!in.is_open()) {
            Services().ShowMessage("Cannot open the profile " + profilePath +
                                   "\nThe file is missing or cannot be read. "
                                   "Nothing was changed.");
            return false;
        }
        read = ReadProfile(in);
    }
    if (read.hasProblem) {
        Services().ShowMessage(RefusalMessage(profilePath, read));
        return false;
    }

    InfoLoaded = 0;
    ClearMarks();
    Label9.SetCaption("");
    Label1.SetCaption("Trail Start");
    Label4.SetCaption("Trail End");
    Picture5.SetBackground(kIndicatorColour);
    Picture6.SetBackground(kIndicatorColour);

    ProfilePath = profilePath;
#ifdef _WIN32
    InfoPath = base + ".txt";
#else
    InfoPath = InfoPathFor(directory, base, BaseName(fileName) + ".txt");
#endif
    ExportPath = base + " Export.csv";

    // ReadProfile holds at most kMaxPairs values, so every row is inside the table.
    const size_t count = read.intensities.size();
    for (size_t row = 0; row < count; ++row) {
        Samples[row].Raw = read.intensities[row];
        Samples[row].Work = read.intensities[row];
    }
    LastIndex = static_cast<int16_t>(count - 1);

    Widescreen();

    Text1.SetText("00:00:00.00");
    Text2.SetText("00:00:00.00");
    const std::string defaultUnc = std::string(1, kPlusMinus) + "0.01";
    Text3.SetText(defaultUnc);
    Text4.SetText(defaultUnc);
    for (int k = 1; k <= 4; ++k) RefLine[static_cast<size_t>(k)].clear();

    // A missing or short info file keeps what was read so far, without a message.
    {
        std::ifstream in(FilePath(InfoPath), std::ios::binary);
        if (in.is_open()) {
            ItemReader reader(in);
            int items = 0;
            while (items < kInfoItems && !reader.AtEnd() && !reader.ReadFailed()) {
                std::string text = reader.ReadTextItem().text;
                ++items;
                switch (items) {
                case 1:
                    EventDateText = text;
                    EventDate.SetText(text);
                    break;
                case 2:
                    StartTimeText = text;
                    Text1.SetText(text);
                    break;
                case 3:
                    EndTimeText = text;
                    Text2.SetText(text);
                    break;
                case 4:
                    TimingUncText = text;
                    Text3.SetText(std::string(1, kPlusMinus) + text);
                    Text4.SetText(std::string(1, kPlusMinus) + text);
                    break;
                default:
                    RefLine[static_cast<size_t>(items - 4)] = text;
                    break;
                }
            }
            if (items == kInfoItems) InfoLoaded = 1;
        }
    }

    Dynamic(0);
    Profile();
    WindowShift = 0;
    return true;
}

bool Form1::LoadFromDialog(const std::string& directory, const std::string& fileName)
{
    if (fileName.empty()) return false;
    const std::string previous = Label17.Caption();
    Label17.SetCaption("  " + BaseName(fileName));
    if (!LoadProfile(directory, fileName)) {
        Label17.SetCaption(previous);
        return false;
    }
    Smooth.SetBackground(kScrollBarColour);
    return true;
}

void Form1::Load_Click()
{
    Picture1.SetEnabled(false);
    Services().ShowLoadDialog();
}

}  // namespace lumentrace
