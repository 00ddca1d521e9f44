// lumentrace-trail IMAGE [options]: finds the star trail in a drift-scan FITS image,
// extracts its profile and writes BASE.csv and BASE.txt for Lumentrace's LOAD.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "options/command_line.h"
#include "fileio/replace_file.h"
#include "forms/form_files.h"
#include "forms/observer_details.h"
#include "offscreen_gui.h"
#include "trail/camera_settings.h"
#include "trail/command_options.h"
#include "trail/open_image.h"
#include "trail/trail.h"
#include "trailfigure/trail_fit_picture.h"
#include "trailevent/trail_fit.h"
#include "trailevent/trail_forms.h"
#include "trailfigure/trail_picture.h"
#include "picker/picker_app.h"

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
                             const std::optional<std::string>& picture, bool fit,
                             const CommandChoices& args)
{
    using lumentrace::options::NamedFile;
    std::vector<NamedFile> inputs = {{"the image", image}};
    if (args.observer) inputs.push_back({"the observer file", *args.observer});
    if (args.iotaForm) inputs.push_back({"the IOTA form", *args.iotaForm});
    std::vector<NamedFile> outputs = lumentrace::trailevent::SavedFiles(base, fit);
    if (picture) outputs.insert(outputs.begin() + 2, {"the picture", *picture});
    if (args.forms)
        for (const std::filesystem::path& p : lumentrace::forms::FormPaths(base, args.iotaForm.has_value()))
            outputs.push_back({"a form", p});
    return lumentrace::options::Clash(inputs, outputs);
}

int Ended(int code)
{
    return lumentrace::options::EndStandardOutput("lumentrace-trail", code);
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
        return Ended(0);
    }

    // The forms' inputs are read first: a bad one stops the run before any work or file.
    lumentrace::forms::ObserverDetails observerDetails;
    if (args.observer) {
        const lumentrace::forms::ObserverFile file = lumentrace::forms::ReadObserverFile(*args.observer);
        if (!file.ok) return Fail(file.problem);
        observerDetails = file.details;
    }
    std::optional<lumentrace::forms::IotaForm> iotaForm;
    if (args.iotaForm) {
        iotaForm = lumentrace::forms::ReadIotaForm(*args.iotaForm);
        if (!iotaForm->ok) return Fail(iotaForm->problem);
    }

    const std::filesystem::path imagePath = args.image;
    const OpenOptions openOptions;
    ReadResult read = OpenImage(imagePath, openOptions);
    if (!read.ok) return Fail(read.problem);
    // The camera's clock calibration, as the picker keeps it, for what the options leave;
    // and the observer's kept details for the forms.
    const std::string camera = CameraNameOf(read.image.header);
    CameraSettings settings;
    if (!camera.empty() || args.forms) {
        std::vector<std::string> problems;
        settings = ReadCameraSettings(CameraSettingsPath(), problems);
        for (const std::string& p : problems)
            std::fprintf(stderr, "lumentrace-trail: warning: %s\n", p.c_str());
    }
    if (!camera.empty()) {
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

    if (std::string problem = OverwrittenInput(imagePath, base, args.picture, args.fit, args);
        !problem.empty())
        return Fail(problem);

    // The event fit on the profile as it will be written, with the comparison asked for.
    std::optional<lumentrace::trailevent::TrailFit> fit;
    if (args.fit) {
        lumentrace::trailevent::TrailFitOptions fitOptions;
        if (args.threshold) fitOptions.fit.threshold = *args.threshold;
        fitOptions.compare = args.compare;
        const std::string profileName = (std::filesystem::path(base) += ".csv").string();
        fit = lumentrace::trailevent::FitTrail(read.image, result, args.options, profileName,
                                             fitOptions);
        if (!fit->ok()) return Fail(fit->Problem());
    }

    // Every file is made ready beside its place before any is written, so that a failure
    // leaves nothing; then all move in together under BASE's folder lock, so that a run
    // writing the same BASE at the same time never leaves a mix of its files and these.
    std::vector<lumentrace::fileio::Staged> staged;
    auto discard = [&staged] {
        for (lumentrace::fileio::Staged& s : staged) lumentrace::fileio::Abandon(s);
    };
    auto stage = [&](const std::filesystem::path& target, const std::string& bytes) -> std::string {
        std::error_code error;
        if (std::filesystem::is_directory(target, error))
            return target.string() + ": a folder of that name is in the way";
        lumentrace::fileio::Staged ready = lumentrace::fileio::Stage(target, bytes);
        if (!ready.Ready()) return target.string() + ": cannot be written (" + ready.reason + ")";
        staged.push_back(std::move(ready));
        return {};
    };
    std::optional<QGuiApplication> app;
    if (args.picture || fit) {
        static char qtName[] = "lumentrace-trail";
        lumentrace::app::StartOffscreenGui(app, qtName);
    }
    const WriteResult written = StageTrailFiles(base, result, staged);
    if (!written.ok) return Fail(written.problem);
    std::string problem;
    if (args.picture) {
        const std::string png = lumentrace::trailfigure::TrailPicturePng(read.image, result);
        problem = png.empty() ? *args.picture + ": the picture cannot be made" : stage(*args.picture, png);
    }
    const std::optional<lumentrace::trailevent::FitFiles> fitFiles =
        fit ? std::optional(lumentrace::trailevent::FitFilesOf(base)) : std::nullopt;
    // The observer's details, for the figure's title and the forms alike.
    const lumentrace::forms::ObserverDetails observer =
        fit ? lumentrace::trailevent::ObserverOfTrail(*fit, read.image, settings.observer, observerDetails)
            : lumentrace::forms::ObserverDetails{};
    if (fit && problem.empty()) {
        problem = stage(fitFiles->report, lumentrace::trailevent::ReportText(*fit));
        if (problem.empty())
            problem = stage(fitFiles->json, lumentrace::trailevent::JsonLine(*fit) + "\n");
        if (problem.empty()) {
            // The title names the observer, the site, the object and the date, as the forms do.
            const std::string png = lumentrace::trailfigure::TrailFitPicturePng(
                *fit, lumentrace::forms::ObservationHeading(observer, fit->profile.eventDate));
            problem = png.empty() ? fitFiles->picture.string() + ": the figure cannot be drawn"
                                  : stage(fitFiles->picture, png);
        }
    }
    std::vector<std::filesystem::path> formPaths;
    if (fit && args.forms && problem.empty()) {
        const lumentrace::fitcommand::FitObservation observation =
            lumentrace::trailevent::ObservationOfTrail(*fit, observer);
        lumentrace::forms::FormSet forms;
        if (observation.ok)
            forms = lumentrace::forms::MakeForms(base, observation.observation,
                                                 iotaForm ? &*iotaForm : nullptr);
        problem = observation.ok ? forms.problem : observation.problem;
        for (const lumentrace::forms::FormFile& f : forms.files) {
            if (!problem.empty()) break;
            problem = stage(f.path, f.bytes);
            formPaths.push_back(f.path);
        }
    }
    if (!problem.empty()) {
        discard();
        return Fail(problem);
    }
    size_t failed = 0;
    if (std::string why = lumentrace::fileio::CommitTogether(staged, SetFolder(base), &failed);
        !why.empty())
        return Fail(staged[failed].target.string() + ": cannot be written (" + why + ")");

    std::fputs(Summary(result).c_str(), stdout);
    if (fit) std::fputs(("\n" + lumentrace::trailevent::ReportText(*fit) + "\n").c_str(), stdout);
    std::string wrote = written.profilePath.string() + ", " + written.infoPath.string();
    if (args.picture) wrote += ", " + *args.picture;
    if (fitFiles)
        wrote += ", " + fitFiles->report.string() + ", " + fitFiles->picture.string() + ", " +
                 fitFiles->json.string();
    for (const std::filesystem::path& p : formPaths) wrote += ", " + p.string();
    if (!formPaths.empty())
        std::printf("%s\n", lumentrace::forms::FormsNote(iotaForm.has_value()).c_str());
    std::printf("Wrote:      %s\n", wrote.c_str());
    return Ended(0);
}

} // namespace

// One program, three parts: the command, the picker window (--window), and the child that
// reads a compressed image for the window and the command (internal, left out of the usage
// text; see trail/open_image.h).
int main(int argc, char** argv)
{
    if (const std::optional<int> child = RunReadChildIfAsked(argc, argv)) return *child;
    if (lumentrace::picker::WantsPickerWindow(argc, argv))
        return lumentrace::picker::RunPickerWindow(argc, argv);
    return RunCommand(argc, argv);
}
