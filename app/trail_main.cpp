// lumentrace-trail IMAGE [options]: finds the star trail in a drift-scan FITS image,
// extracts its profile and writes BASE.csv and BASE.txt for Lumentrace's LOAD.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "fileio/replace_file.h"
#include "offscreen_gui.h"
#include "trail/command_options.h"
#include "trail/open_image.h"
#include "trail/trail.h"
#include "trailpicture/trail_picture.h"
#include "trailui/picker_app.h"

namespace {

using namespace lumentrace::trail;

int Fail(const std::string& line)
{
    std::fprintf(stderr, "lumentrace-trail: %s\n", line.c_str());
    return 1;
}

// "" or the problem when a file to be written would take the place of the image or of
// another file written: the one it replaced would be lost.
std::string OverwrittenInput(const std::filesystem::path& image, const std::filesystem::path& base,
                             const std::optional<std::string>& picture)
{
    struct File {
        const char* what;
        std::filesystem::path path;
    };
    std::vector<File> files = {{"the image", image}};
    files.push_back({"the profile", std::filesystem::path(base) += ".csv"});
    files.push_back({"the information file", std::filesystem::path(base) += ".txt"});
    if (picture) files.push_back({"the picture", *picture});
    for (size_t i = 1; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (lumentrace::app::Place(files[i].path) == lumentrace::app::Place(files[j].path))
                return files[i].path.string() + ": " + files[i].what + " would be written over " +
                       files[j].what;
    return {};
}

// The command: reads, extracts, writes the files and prints the summary.
int RunCommand(int argc, char** argv)
{
    CommandChoices args;
    if (std::string problem = ParseCommand({argv + 1, argv + argc}, args); !problem.empty()) {
        std::fprintf(stderr, "lumentrace-trail: %s\n", problem.c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(CommandUsage().c_str(), stdout);
        return 0;
    }

    const std::filesystem::path imagePath = args.image;
    const OpenOptions openOptions;
    ReadResult read = OpenImage(imagePath, openOptions);
    if (!read.ok) return Fail(read.problem);
    TrailResult result = MakeTrailProfile(read.image, args.options);
    if (!result.ok)
        return Fail(result.kind == ProblemKind::TooManySamples && result.suggestedBin > 0
                        ? result.problem + "; use --bin " + std::to_string(result.suggestedBin)
                        : result.problem);

    const std::filesystem::path base =
        args.out ? std::filesystem::path(*args.out) : DefaultBase(imagePath);

    if (std::string problem = OverwrittenInput(imagePath, base, args.picture); !problem.empty())
        return Fail(problem);

    // The picture is made before any file is written, so that a failure leaves nothing.
    std::filesystem::path pictureTemp;
    std::optional<QGuiApplication> app;
    if (args.picture) {
        // A folder in the picture's place would only refuse the rename at the end, after
        // the profile had been written.
        std::error_code error;
        if (std::filesystem::is_directory(*args.picture, error))
            return Fail(*args.picture + ": a folder of that name is in the way");
        static char qtName[] = "lumentrace-trail";
        lumentrace::app::StartOffscreenGui(app, qtName);
        std::string problem;
        pictureTemp = lumentrace::trailpicture::WriteTrailPictureTemporary(
            *args.picture, read.image, result, problem);
        if (pictureTemp.empty()) return Fail(problem);
    }
    const WriteResult written = WriteTrailFiles(base, result);
    if (!written.ok) {
        lumentrace::fileio::Discard(pictureTemp);
        return Fail(written.problem);
    }
    if (!pictureTemp.empty()) {
        if (std::string why = lumentrace::fileio::MoveOver(pictureTemp, *args.picture);
            !why.empty())
            return Fail(*args.picture + ": cannot be written (" + why + ")");
    }

    std::fputs(Summary(result).c_str(), stdout);
    std::printf("Wrote:      %s, %s%s%s\n", written.profilePath.string().c_str(),
                written.infoPath.string().c_str(), args.picture ? ", " : "",
                args.picture ? args.picture->c_str() : "");
    return 0;
}

} // namespace

// One program, three parts: the command, the picker window (--window), and the child that
// reads a compressed image for the window and the command (internal, left out of the usage
// text; see trail/open_image.h).
int main(int argc, char** argv)
{
    if (const std::optional<int> child = RunReadChildIfAsked(argc, argv)) return *child;
    if (lumentrace::trailui::WantsPickerWindow(argc, argv))
        return lumentrace::trailui::RunPickerWindow(argc, argv);
    return RunCommand(argc, argv);
}
