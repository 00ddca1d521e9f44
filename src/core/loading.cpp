#include <cctype>
#include <fstream>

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
    const std::string profilePath = base + ".csv";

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
    InfoPath = base + ".txt";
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
