#include <string>

#include "rules/cp1252.h"
#include "mainwindow/form1.h"
#include "rules/item_reader.h"
#include "rules/profile_files.h"

namespace lumentrace {

namespace fs = std::filesystem;

bool Form1::LoadProfile(const fs::path& directory, const fs::path& fileName)
{
    if (NoProfile()) {
        // Nothing is loaded without a name in the readout; only the info flag is reset.
        InfoLoaded = 0;
        ClearMarks();
        return false;
    }

    // The whole profile is read and checked before anything changes, so that a refused
    // file leaves the previous profile, marks and readouts as they were.
    const ProfileFiles files = ReadProfileFiles(directory, fileName);
    if (!files.ok) {
        Services().ShowMessage(files.message);
        return false;
    }

    InfoLoaded = 0;
    ClearMarks();
    Label9.SetCaption("");
    Label1.SetCaption("Trail Start");
    Label4.SetCaption("Trail End");
    Picture5.SetBackground(kIndicatorColour);
    Picture6.SetBackground(kIndicatorColour);

    ProfilePath = files.profilePath;
    InfoPath = files.infoPath;
    ExportPath = files.exportPath;

    // ReadProfile holds at most kTableRows values, so every row is inside the table.
    const size_t count = files.intensities.size();
    for (size_t row = 0; row < count; ++row) {
        Samples[row].Raw = files.intensities[row];
        Samples[row].Work = files.intensities[row];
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
    if (files.info) {
        const InfoFile& info = *files.info;
        if (info.items >= 1) {
            EventDateText = info.eventDate;
            EventDate.SetText(info.eventDate);
        }
        if (info.items >= 2) {
            StartTimeText = info.startTime;
            Text1.SetText(info.startTime);
        }
        if (info.items >= 3) {
            EndTimeText = info.endTime;
            Text2.SetText(info.endTime);
        }
        if (info.items >= 4) {
            TimingUncText = info.timingUncertainty;
            Text3.SetText(std::string(1, kPlusMinus) + info.timingUncertainty);
            Text4.SetText(std::string(1, kPlusMinus) + info.timingUncertainty);
        }
        for (int k = 1; k <= 4 && k <= info.items - 4; ++k)
            RefLine[static_cast<size_t>(k)] = info.referenceLines[static_cast<size_t>(k - 1)];
        if (info.complete()) InfoLoaded = 1;
    }

    Dynamic(0);
    Profile();
    WindowShift = 0;
    return true;
}

bool Form1::LoadFromDialog(const fs::path& directory, const fs::path& fileName)
{
    if (fileName.empty()) return false;
    const std::string previous = Label17.Caption();
    // Shown as text: a letter outside Windows-1252 shows as '?', the file opens all the same.
    Label17.SetCaption("  " + PathText(ProfileBaseName(fileName)));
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
