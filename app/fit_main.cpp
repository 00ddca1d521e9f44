// lumentrace-fit [options] PROFILE.csv...: fits the occultation event in each profile (the
// four edges by maximum likelihood, their intervals, the event times and the false-alarm
// probability) and prints a table per profile, or one JSON object per profile.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "command_line.h"
#include "offscreen_gui.h"
#include "fitpicture/fit_picture.h"
#include "fitreport/fit_json.h"
#include "fitreport/fit_text.h"
#include "fitreport/profile_fit.h"

namespace {

namespace fs = std::filesystem;
using namespace lumentrace;

// Set by Ctrl+C or a polite kill: the fits stop at their next check and nothing more is
// written. A second Ctrl+C ends the program at once (the handler is reset by the first).
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { gInterrupted.store(true); }

void CatchInterrupts()
{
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
};

// "" or the problem with the arguments.
std::string Parse(int argc, char** argv, Arguments& args, bool& help)
{
    bool optionsEnd = false;
    app::OptionReader reader(argc, argv);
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
    if (args.blurFwhm) {
        // FWHM of a Gaussian over its sigma.
        args.options.knownBlurSigma = *args.blurFwhm / 2.354820045;
        args.options.fixBlur = args.fixBlur;
    }
    return {};
}

// The profile and information file that LOAD reads for a name: the name less its last
// four characters, plus ".csv" and ".txt".
std::pair<fs::path, fs::path> InputsOf(const std::string& given)
{
    const fs::path path(given);
    std::string base = path.filename().string();
    base = base.size() >= 4 ? base.substr(0, base.size() - 4) : std::string();
    return {path.parent_path() / (base + ".csv"), path.parent_path() / (base + ".txt")};
}

// The picture of profile i: PNG itself for one profile, else PNG's name with the
// profile's added before the extension.
std::vector<fs::path> PictureNames(const fs::path& png, const std::vector<std::string>& profiles)
{
    if (profiles.size() == 1) return {png};
    std::vector<fs::path> names;
    for (const std::string& p : profiles) {
        fs::path name = png.parent_path() /
                        (png.stem().string() + "-" + fs::path(p).stem().string() +
                         png.extension().string());
        names.push_back(name);
    }
    return names;
}

// "" or the problem when an output would take the place of an input or of another output.
std::string OverwrittenFile(const Arguments& args, const std::vector<fs::path>& pictures)
{
    struct File {
        std::string what;
        fs::path path;
        bool output;
    };
    std::vector<File> files;
    for (const std::string& p : args.profiles) {
        const auto [csv, txt] = InputsOf(p);
        files.push_back({"the profile " + csv.string(), csv, false});
        files.push_back({"the information file " + txt.string(), txt, false});
    }
    if (args.report) files.push_back({"the report", *args.report, true});
    for (const fs::path& png : pictures) files.push_back({"the picture " + png.string(), png, true});
    std::map<fs::path, size_t> seen;
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path place = app::Place(files[i].path);
        const auto [it, fresh] = seen.emplace(place, i);
        if (fresh || !files[i].output) continue;
        return files[i].path.string() + ": " + files[i].what + " would be written over " +
               files[it->second].what;
    }
    for (const File& f : files) {
        std::error_code error;
        if (f.output && fs::is_directory(f.path, error))
            return f.path.string() + ": a folder of that name is in the way";
    }
    return {};
}

// Writes text to a temporary file beside `path`, then renames it into place.
std::string WriteWhole(const fs::path& path, const std::string& text)
{
    std::mt19937_64 random(std::random_device{}());
    char tag[32];
    std::snprintf(tag, sizeof tag, ".tmp-%016llx", static_cast<unsigned long long>(random()));
    fs::path temp = path;
    temp += tag;
    std::error_code error;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, error);
            return path.string() + ": the report cannot be written there";
        }
    }
    fs::rename(temp, path, error);
    if (error) {
        const std::string why = error.message();
        fs::remove(temp, error);
        return path.string() + ": the report cannot be written there (" + why + ")";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    bool help = false;
    if (std::string problem = Parse(argc, argv, args, help); !problem.empty()) {
        std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<fs::path> pictures;
    if (args.picture) {
        pictures = PictureNames(*args.picture, args.profiles);
        std::map<fs::path, size_t> seen;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const auto [it, fresh] = seen.emplace(app::Place(pictures[i]), i);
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

    std::optional<QGuiApplication> app;
    if (args.picture) {
        static char qtName[] = "lumentrace-fit";
        lumentrace::app::StartOffscreenGui(app, qtName);
    }

    const bool progress = args.profiles.size() > 1 && isatty(STDERR_FILENO);
    int failures = 0;
    size_t finished = 0;
    std::string report;
    CatchInterrupts();
    args.options.cancel = &gInterrupted;
    fitreport::FitProfiles(args.profiles, args.options, args.jobs,
                           [&](size_t i, fitreport::ProfileFit& fit) {
        if (progress) std::fprintf(stderr, "\r\033[K");
        // Once interrupted, a profile is reported only if its fit had already ended.
        if (gInterrupted.load() && !fit.ok && fit.fit.problem == eventfit::FitProblemKind::Cancelled) return;
        ++finished;
        const std::string table = fitreport::FitTable(fit, args.options.threshold);
        if (!fit.ok) {
            ++failures;
            std::fprintf(stderr, "lumentrace-fit: %s\n", fit.problem.c_str());
        }
        if (args.json) {
            std::printf("%s\n", fitreport::FitJsonLine(fit).c_str());
        } else if (fit.ok) {
            if (i > 0) std::fputs("\n", stdout);
            std::fputs(table.c_str(), stdout);
        }
        if (args.report) report += (report.empty() ? "" : "\n") + table;
        if (fit.ok && args.picture) {
            fitpicture::FitPictureInput input;
            input.profile = fit.intensities;
            input.fit = &fit.fit;
            input.times = fit.times ? &*fit.times : nullptr;
            input.name = fs::path(fit.given).filename().string();
            input.eventDate = fit.eventDate;
            input.threshold = args.options.threshold;
            input.secondsPerSample = fit.secondsPerSample;
            if (std::string problem = fitpicture::WriteFitPicture(pictures[i], input);
                !problem.empty()) {
                ++failures;
                std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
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
        return 130;
    }
    if (args.report) {
        if (std::string problem = WriteWhole(*args.report, report); !problem.empty()) {
            ++failures;
            std::fprintf(stderr, "lumentrace-fit: %s\n", problem.c_str());
        }
    }
    return failures > 0 ? 1 : 0;
}
