// lumentrace-fit [options] PROFILE.csv...: fits the occultation event in each profile (the
// four edges by maximum likelihood, their intervals, the event times and the false-alarm
// probability) and prints a table per profile, or one JSON object per profile.

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "numerics/statistics.h"
#include "options/command_line.h"
#include "rules/profile_files.h"
#include "fileio/replace_file.h"
#include "offscreen_gui.h"
#include "fitfigure/fit_picture.h"
#include "fitcommand/fit_json.h"
#include "fitcommand/fit_observation.h"
#include "fitcommand/fit_text.h"
#include "fitcommand/profile_fit.h"
#include "forms/form_files.h"
#include "forms/observer_details.h"

namespace {

namespace fs = std::filesystem;
using namespace lumentrace;

// Set by Ctrl+C or a polite kill: the fits stop at their next check and nothing more is
// written. A second Ctrl+C ends the program at once (the handler is reset by the first).
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Posted by the handler (sem_post is safe in one) for EndIfStuckAfterInterrupt.
sem_t gSignalled;

extern "C" void OnInterrupt(int)
{
    gInterrupted.store(true);
    sem_post(&gSignalled);
}

void CatchInterrupts()
{
    sem_init(&gSignalled, 0, 0);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const char* kUsage =
    "Usage: lumentrace-fit [options] PROFILE.csv...\n"
    "Fits the occultation event in each drift-scan profile: the trail start, the\n"
    "disappearance, the reappearance and the trail end by maximum likelihood, with\n"
    "intervals at 68.3 %, 95 % and 99.7 %, the event times from the information file\n"
    "PROFILE.txt, and the probability that noise alone makes a dip as significant.\n"
    "\n"
    "  --threshold P       an event is found below this false-alarm probability\n"
    "                      (default 0.001)\n"
    "  --report FILE       also write the tables to FILE\n"
    "  --picture PNG       draw the report figure; with several profiles, each one's name\n"
    "                      is added to PNG's: fit.png gives fit-run7.png for run7.csv\n"
    "  --json              one JSON object per profile, one a line, instead of the tables\n"
    "  --blur FWHM         the blur along the trail in samples (FWHM), as measured across\n"
    "                      the trail: the fit's starting value\n"
    "  --fix-blur          keep the blur at --blur's value instead of fitting it\n"
    "  --simulations N     noise-only profiles for the false-alarm probability\n"
    "                      (default: enough to resolve the threshold)\n"
    "  --interval-simulations N  simulated profiles for the intervals (default: the fit's)\n"
    "  --seed N            seed of every simulation (default 1)\n"
    "  --jobs N            profiles fitted at a time (default: one per processor)\n"
    "  --forms             also write the reports the archives take beside each profile:\n"
    "                      BASE-occult.txt and BASE-sodis.txt (both 3 sigma) and\n"
    "                      BASE-vizier.dat\n"
    "  --observer FILE     with --forms: the observer's details, key = value lines\n"
    "  --iota-form FORM    with --forms: the observer's IOTA report form (xlsx); a filled\n"
    "                      copy is written as BASE-iota.xlsx (68.3, 95 and 99.7 %)\n"
    "  --help              this text\n";

struct Arguments {
    std::vector<std::string> profiles;
    std::optional<std::string> report;
    std::optional<std::string> picture;
    bool json = false;
    std::optional<double> blurFwhm;
    bool fixBlur = false;
    unsigned jobs = 0;
    eventfit::FitOptions options;
    bool forms = false;
    std::optional<std::string> observer;
    std::optional<std::string> iotaForm;
};

// "" or the problem with the arguments.
std::string Parse(int argc, char** argv, Arguments& args, bool& help)
{
    bool optionsEnd = false;
    options::OptionReader reader(argc, argv);
    while (reader.Next()) {
        const std::string& arg = reader.Word();
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            args.profiles.push_back(reader.Whole());
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        auto next = [&](std::string& out) { return reader.Value(out); };
        auto number = [&](const char* what, double& out) { return reader.Number(what, out); };
        auto whole = [&](const char* what, double low, double high, double& out) -> std::string {
            if (auto p = number(what, out); !p.empty()) return p;
            if (out != std::floor(out) || out < low || out > high)
                return arg + " needs " + what + " from " + std::to_string(static_cast<long long>(low)) +
                       " to " + std::to_string(static_cast<long long>(high));
            return {};
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--fix-blur") {
            args.fixBlur = true;
        } else if (arg == "--threshold") {
            double p = 0;
            if (auto problem = number("a probability", p); !problem.empty()) return problem;
            if (!(p > 0 && p < 1)) return "--threshold needs a probability above 0 and below 1";
            args.options.threshold = p;
        } else if (arg == "--report" || arg == "--picture") {
            std::string text;
            if (!next(text) || text.empty())
                return arg + (arg == "--report" ? " needs a file name" : " needs a PNG file name");
            (arg == "--report" ? args.report : args.picture) = text;
        } else if (arg == "--forms") {
            args.forms = true;
        } else if (arg == "--observer" || arg == "--iota-form") {
            std::string text;
            if (!next(text) || text.empty())
                return arg + (arg == "--observer" ? " needs a file name" : " needs an xlsx file name");
            (arg == "--observer" ? args.observer : args.iotaForm) = text;
        } else if (arg == "--blur") {
            double fwhm = 0;
            if (auto p = number("a width in samples", fwhm); !p.empty()) return p;
            if (!(fwhm > 0 && fwhm <= 1000)) return "--blur needs a FWHM above 0 and at most 1000 samples";
            args.blurFwhm = fwhm;
        } else if (arg == "--simulations") {
            double n = 0;
            if (auto p = whole("a whole number", 100, 10000000, n); !p.empty()) return p;
            args.options.falseAlarmSimulations = static_cast<int>(n);
        } else if (arg == "--interval-simulations") {
            double n = 0;
            if (auto p = whole("a whole number", 20, 1000000, n); !p.empty()) return p;
            args.options.intervalSimulations = static_cast<int>(n);
        } else if (arg == "--seed") {
            double n = 0;
            if (auto p = whole("a whole number", 0, 9007199254740991.0, n); !p.empty()) return p;
            args.options.seed = static_cast<uint64_t>(n);
        } else if (arg == "--jobs") {
            double n = 0;
            if (auto p = whole("a whole number", 1, 1024, n); !p.empty()) return p;
            args.jobs = static_cast<unsigned>(n);
        } else {
            return "unknown option " + arg + " (see --help)";
        }
    }
    if (help) return {};
    if (args.profiles.empty()) return "no profile given (see --help)";
    if (args.fixBlur && !args.blurFwhm) return "--fix-blur needs --blur FWHM";
    if (!args.forms && args.observer) return "--observer needs --forms";
    if (!args.forms && args.iotaForm) return "--iota-form needs --forms";
    if (args.blurFwhm) {
        args.options.knownBlurSigma = numerics::SigmaOfFwhm(*args.blurFwhm);
        args.options.fixBlur = args.fixBlur;
    }
    return {};
}

// BASE of a profile's forms: the profile's name as LOAD takes it apart, beside it.
fs::path FormsBase(const std::string& given)
{
    const fs::path path(given);
    return path.parent_path() / ProfileBaseName(path.filename());
}

// The picture of profile i: PNG itself for one profile, else PNG's name with the
// profile's added before the extension.
std::vector<fs::path> PictureNames(const fs::path& png, const std::vector<std::string>& profiles)
{
    // A device or a pipe takes every picture itself: a name made from it would be a new
    // file beside the device (in /dev for /dev/null).
    std::error_code error;
    const fs::file_status status = fs::status(png, error);
    const bool device = !error && fs::exists(status) && !fs::is_regular_file(status) &&
                        !fs::is_directory(status);
    if (profiles.size() == 1 || device) return std::vector<fs::path>(profiles.size(), png);
    std::vector<fs::path> names;
    for (const std::string& p : profiles) {
        fs::path name = png.parent_path() /
                        (png.stem().string() + "-" + fs::path(p).stem().string() +
                         png.extension().string());
        names.push_back(name);
    }
    return names;
}

// "" or the problem when an output would take the place of a file the run reads (the
// profile, its information file as the case-blind lookup finds it, or the name LOAD looks
// for first) or of another output.
std::string OverwrittenFile(const Arguments& args, const std::vector<fs::path>& pictures)
{
    std::vector<options::NamedFile> inputs, outputs;
    for (const std::string& p : args.profiles) {
        const fs::path path(p);
        const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
        const ProfilePaths read = ProfilePathsFor(directory, path.filename());
        fs::path exact = directory / ProfileBaseName(path.filename());
        exact += ".txt";
        // Named as given: "run.txt" for a profile given without a folder.
        auto shown = [&](const fs::path& file) {
            return (path.has_parent_path() ? file : file.filename()).string();
        };
        inputs.push_back({"the profile " + shown(read.profile), read.profile});
        inputs.push_back({"the information file " + shown(read.info), read.info});
        if (exact != read.info) inputs.push_back({"the information file " + shown(exact), exact});
    }
    if (args.observer) inputs.push_back({"the observer file", *args.observer});
    if (args.iotaForm) inputs.push_back({"the IOTA form", *args.iotaForm});
    if (args.report) outputs.push_back({"the report", *args.report});
    if (args.forms)
        for (const std::string& p : args.profiles)
            for (const fs::path& form : forms::FormPaths(FormsBase(p), args.iotaForm.has_value()))
                outputs.push_back({"the form " + form.string(), form});
    for (const fs::path& png : pictures) outputs.push_back({"the picture " + png.string(), png});
    if (std::string clash = options::Clash(inputs, outputs); !clash.empty()) return clash;
    for (const options::NamedFile& f : outputs) {
        std::error_code error;
        if (fs::is_directory(f.path, error))
            return f.path.string() + ": a folder of that name is in the way";
    }
    return {};
}

// Held while a file is written, so that an interrupt that has to end the program at once
// never cuts a file short.
std::mutex gWriting;
// Set when main is about to return on its own.
std::atomic<bool> gEnding{false};

// The fits stop within 0.1 s of an interrupt, but a read blocked on a pipe or a device
// polls nothing: after a grace of 8 s (a fit under load can take seconds to reach its next
// check, and must not be cut short with the wrong words), the program ends
// without waiting for it.
void EndIfStuckAfterInterrupt()
{
    std::thread([] {
        while (sem_wait(&gSignalled) != 0) {
        }
        std::this_thread::sleep_for(std::chrono::seconds(8));
        std::lock_guard<std::mutex> lock(gWriting);
        if (gEnding.load()) return;
        static const char line[] =
            "lumentrace-fit: interrupted while a profile was being read; nothing more was written\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
        std::_Exit(130);
    }).detach();
}

int Ended(int code)
{
    gEnding.store(true);
    return options::EndStandardOutput("lumentrace-fit", code);
}

}  // namespace

int main(int argc, char** argv)
{
    // From the start: a polite kill while a profile's name is looked up or its file opened
    // must end the program as one during the fits does.
    CatchInterrupts();
    EndIfStuckAfterInterrupt();
    Arguments args;
    bool help = false;
    if (std::string problem = Parse(argc, argv, args, help); !problem.empty()) {
        std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return Ended(0);
    }
    std::vector<fs::path> pictures;
    if (args.picture) {
        pictures = PictureNames(*args.picture, args.profiles);
        std::map<fs::path, size_t> seen;
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (!options::ReplacedByWriting(pictures[i])) continue; // a device takes them all
            const auto [it, fresh] = seen.emplace(options::Place(pictures[i]), i);
            if (!fresh) {
                std::fprintf(stderr,
                             "lumentrace-fit: %s and %s would both draw the picture %s; fit them "
                             "in two runs\n",
                             args.profiles[it->second].c_str(), args.profiles[i].c_str(),
                             pictures[i].string().c_str());
                return 2;
            }
        }
    }
    if (std::string problem = OverwrittenFile(args, pictures); !problem.empty()) {
        std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
        return 2;
    }

    // The forms' inputs are read before any fit: a bad one ends the run at once.
    forms::ObserverDetails observerDetails;
    if (args.observer) {
        const forms::ObserverFile file = forms::ReadObserverFile(*args.observer);
        if (!file.ok) {
            std::fprintf(stderr, "lumentrace-fit: %s\n", file.problem.c_str());
            return 1;
        }
        observerDetails = file.details;
    }
    std::optional<forms::IotaForm> iotaForm;
    if (args.iotaForm) {
        iotaForm = forms::ReadIotaForm(*args.iotaForm);
        if (!iotaForm->ok) {
            std::fprintf(stderr, "lumentrace-fit: %s\n", iotaForm->problem.c_str());
            return 1;
        }
    }

    std::optional<QGuiApplication> app;
    if (args.picture) {
        static char qtName[] = "lumentrace-fit";
        lumentrace::app::StartOffscreenGui(app, qtName);
    }

    const bool progress = args.profiles.size() > 1 && isatty(STDERR_FILENO);
    int failures = 0;
    size_t finished = 0;
    std::string report;
    args.options.cancel = &gInterrupted;
    fitcommand::FitProfiles(args.profiles, args.options, args.jobs,
                           [&](size_t i, fitcommand::ProfileFit& fit) {
        if (progress) std::fprintf(stderr, "\r\033[K");
        // Once interrupted, a profile is reported only if its fit had already ended.
        if (gInterrupted.load() && !fit.ok && fit.fit.problem == eventfit::FitProblemKind::Cancelled) return;
        ++finished;
        const std::string table = fitcommand::FitTable(fit, args.options.threshold);
        if (!fit.ok) {
            ++failures;
            std::fprintf(stderr, "lumentrace-fit: %s\n", fit.problem.c_str());
        }
        if (args.json) {
            std::printf("%s\n", fitcommand::FitJsonLine(fit).c_str());
        } else if (fit.ok) {
            if (i > 0) std::fputs("\n", stdout);
            std::fputs(table.c_str(), stdout);
        }
        if (args.report) report += (report.empty() ? "" : "\n") + table;
        if (fit.ok && args.picture) {
            fitfigure::FitPictureInput input;
            input.profile = fit.intensities;
            input.fit = &fit.fit;
            input.times = fit.times ? &*fit.times : nullptr;
            input.name = fs::path(fit.given).filename().string();
            input.eventDate = fit.eventDate;
            input.threshold = args.options.threshold;
            input.secondsPerSample = fit.secondsPerSample;
            input.heading = forms::ObservationHeading(observerDetails, fit.eventDate);
            const std::lock_guard<std::mutex> writing(gWriting);
            if (std::string problem = fitfigure::WriteFitPicture(pictures[i], input);
                !problem.empty()) {
                ++failures;
                std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
            }
        }
        if (fit.ok && args.forms) {
            const fitcommand::FitObservation observation =
                fitcommand::ObservationOf(fit, observerDetails, fit.fit.found);
            forms::FormSet set;
            if (observation.ok)
                set = forms::MakeForms(FormsBase(fit.given), observation.observation,
                                       iotaForm ? &*iotaForm : nullptr);
            std::string problem = observation.ok ? set.problem : observation.problem;
            if (problem.empty()) problem = forms::WriteForms(set.files);
            if (!problem.empty()) {
                ++failures;
                std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
            } else if (!args.json) {
                std::printf("%s\n", forms::FormsNote(iotaForm.has_value()).c_str());
            }
        }
        std::fflush(stdout);
        if (progress && i + 1 < args.profiles.size())
            std::fprintf(stderr, "lumentrace-fit: %zu of %zu profiles done", i + 1,
                         args.profiles.size());
    });
    if (gInterrupted.load()) {
        std::fprintf(stderr, "lumentrace-fit: interrupted after %zu of %zu profiles%s\n", finished,
                     args.profiles.size(), args.report ? "; the report was not written" : "");
        return Ended(130);
    }
    if (args.report) {
        // What went to standard output comes first where the report goes there too.
        std::fflush(stdout);
        const std::lock_guard<std::mutex> writing(gWriting);
        if (std::string why = fileio::WriteReplacing(*args.report, report); !why.empty()) {
            ++failures;
            std::fprintf(stderr, "lumentrace-fit: %s: the report cannot be written there (%s)\n",
                         args.report->c_str(), why.c_str());
        }
    }
    return Ended(failures > 0 ? 1 : 0);
}
