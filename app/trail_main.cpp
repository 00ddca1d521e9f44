// lumentrace-trail IMAGE [options]: finds the star trail in a drift-scan FITS image,
// extracts its profile and writes BASE.csv and BASE.txt for Lumentrace's LOAD.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "fileio/replace_file.h"
#include "offscreen_gui.h"
#include "trail/camera_settings.h"
#include "trail/command_options.h"
#include "trail/open_image.h"
#include "trail/trail.h"
#include "trailfit/picture/trail_fit_picture.h"
#include "trailfit/trail_fit.h"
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
                             const std::optional<std::string>& picture, bool fit)
{
    struct File {
        const char* what;
        std::filesystem::path path;
    };
    std::vector<File> files = {{"the image", image}};
    files.push_back({"the profile", std::filesystem::path(base) += ".csv"});
    files.push_back({"the information file", std::filesystem::path(base) += ".txt"});
    if (picture) files.push_back({"the picture", *picture});
    if (fit) {
        const lumentrace::trailfit::FitFiles fitFiles = lumentrace::trailfit::FitFilesOf(base);
        files.push_back({"the fit's report", fitFiles.report});
        files.push_back({"the fit's figure", fitFiles.picture});
        files.push_back({"the fit's JSON", fitFiles.json});
    }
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
    // The camera's clock calibration, as the picker keeps it, for what the options leave.
    const std::string camera = CameraNameOf(read.image.header);
    if (!camera.empty()) {
        std::vector<std::string> problems;
        const CameraSettings settings = ReadCameraSettings(CameraSettingsPath(), problems);
        for (const std::string& p : problems)
            std::fprintf(stderr, "lumentrace-trail: warning: %s\n", p.c_str());
        if (auto it = settings.cameras.find(camera); it != settings.cameras.end()) {
            const bool uncertaintyGiven =
                std::find(args.given.begin(), args.given.end(), "--uncertainty") != args.given.end();
            ApplyCalibration(it->second, camera, uncertaintyGiven, args.options);
        }
    }
    TrailResult result = MakeTrailProfile(read.image, args.options);
    if (!result.ok)
        return Fail(result.kind == ProblemKind::TooManySamples && result.suggestedBin > 0
                        ? result.problem + "; use --bin " + std::to_string(result.suggestedBin)
                        : result.problem);

    const std::filesystem::path base =
        args.out ? std::filesystem::path(*args.out) : DefaultBase(imagePath);

    if (std::string problem = OverwrittenInput(imagePath, base, args.picture, args.fit);
        !problem.empty())
        return Fail(problem);

    // The event fit on the profile as it will be written, with the comparison asked for.
    std::optional<lumentrace::trailfit::TrailFit> fit;
    if (args.fit) {
        lumentrace::trailfit::TrailFitOptions fitOptions;
        if (args.threshold) fitOptions.fit.threshold = *args.threshold;
        fitOptions.compare = args.compare;
        const std::string profileName = (std::filesystem::path(base) += ".csv").string();
        fit = lumentrace::trailfit::FitTrail(read.image, result, args.options, profileName,
                                             fitOptions);
        if (!fit->ok()) return Fail(fit->Problem());
    }

    // Every file but the profile and its information file is made beside its place before
    // any is written, so that a failure leaves nothing; they move in after those two.
    struct Pending {
        std::filesystem::path temporary, target;
    };
    std::vector<Pending> pending;
    auto discard = [&pending] {
        for (const Pending& p : pending) lumentrace::fileio::Discard(p.temporary);
    };
    auto stage = [&](const std::filesystem::path& target, const std::string& bytes) -> std::string {
        std::error_code error;
        if (std::filesystem::is_directory(target, error))
            return target.string() + ": a folder of that name is in the way";
        const lumentrace::fileio::Temporary temporary = lumentrace::fileio::WriteBeside(target, bytes);
        if (temporary.path.empty()) return target.string() + ": cannot be written (" + temporary.reason + ")";
        pending.push_back({temporary.path, target});
        return {};
    };
    std::optional<QGuiApplication> app;
    if (args.picture || fit) {
        static char qtName[] = "lumentrace-trail";
        lumentrace::app::StartOffscreenGui(app, qtName);
    }
    if (args.picture) {
        // A folder in the picture's place would only refuse the rename at the end, after
        // the profile had been written.
        std::error_code error;
        if (std::filesystem::is_directory(*args.picture, error))
            return Fail(*args.picture + ": a folder of that name is in the way");
        std::string problem;
        const std::filesystem::path temporary =
            lumentrace::trailpicture::WriteTrailPictureTemporary(*args.picture, read.image, result, problem);
        if (temporary.empty()) return Fail(problem);
        pending.push_back({temporary, *args.picture});
    }
    const std::optional<lumentrace::trailfit::FitFiles> fitFiles =
        fit ? std::optional(lumentrace::trailfit::FitFilesOf(base)) : std::nullopt;
    if (fit) {
        std::string problem = stage(fitFiles->report, lumentrace::trailfit::ReportText(*fit));
        if (problem.empty())
            problem = stage(fitFiles->json, lumentrace::trailfit::JsonLine(*fit) + "\n");
        if (problem.empty()) {
            const std::string png = lumentrace::trailfit::TrailFitPicturePng(*fit);
            problem = png.empty() ? fitFiles->picture.string() + ": the figure cannot be drawn"
                                  : stage(fitFiles->picture, png);
        }
        if (!problem.empty()) {
            discard();
            return Fail(problem);
        }
    }

    const WriteResult written = WriteTrailFiles(base, result);
    if (!written.ok) {
        discard();
        return Fail(written.problem);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        if (std::string why = lumentrace::fileio::MoveOver(pending[i].temporary, pending[i].target);
            !why.empty()) {
            for (size_t j = i + 1; j < pending.size(); ++j)
                lumentrace::fileio::Discard(pending[j].temporary);
            return Fail(pending[i].target.string() + ": cannot be written (" + why + ")");
        }
    }

    std::fputs(Summary(result).c_str(), stdout);
    if (fit) std::fputs(("\n" + lumentrace::trailfit::ReportText(*fit) + "\n").c_str(), stdout);
    std::string wrote = written.profilePath.string() + ", " + written.infoPath.string();
    if (args.picture) wrote += ", " + *args.picture;
    if (fitFiles)
        wrote += ", " + fitFiles->report.string() + ", " + fitFiles->picture.string() + ", " +
                 fitFiles->json.string();
    std::printf("Wrote:      %s\n", wrote.c_str());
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
