// lumentrace-trail IMAGE [options]: finds the star trail in a drift-scan FITS image,
// extracts its profile and writes BASE.csv and BASE.txt for Lumentrace's LOAD.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "offscreen_gui.h"
#include "trail/numbers.h"
#include "trail/open_image.h"
#include "trail/picture/trail_picture.h"
#include "trail/trail.h"
#ifdef LUMENTRACE_TRAIL_WINDOW
#include "trailui/picker_app.h"
#endif

namespace {

using namespace lumentrace::trail;

const char* kUsage =
    "Usage: lumentrace-trail IMAGE [options]\n"
    "Finds the star trail in a drift-scan FITS image and writes its brightness profile\n"
    "BASE.csv and information file BASE.txt, as Lumentrace's LOAD reads them.\n"
    "\n"
    "  --near X,Y          a point on or near the target trail, FITS pixels (first pixel 1,1)\n"
    "                      (default: the brightest trail)\n"
    "  --out BASE          write BASE.csv and BASE.txt (default: the image's name less\n"
    "                      .fits/.fit/.fts and .gz/.fz, in the image's folder)\n"
    "  --horizontal        the trail runs along the rows (default: found from the trail)\n"
    "  --vertical          the trail runs along the columns\n"
    "  --reverse           time runs toward lower image coordinates\n"
    "  --method M          optimal (default) or aperture\n"
    "  --half-width W      aperture half-width across the trail, pixels (default 1.5 FWHM)\n"
    "  --bin N             image columns per sample (default 1)\n"
    "  --gain E            electrons per ADU (default: header GAIN or EGAIN)\n"
    "  --read-noise E      electrons (default: header RDNOISE or READNOIS)\n"
    "  --uncertainty S     timing uncertainty in seconds, item 4 of BASE.txt (default 0.01)\n"
    "  --picture PNG       also write a picture of the image, the fit and the profile\n"
    "  --help              this text\n"
    "\n"
    "       lumentrace-trail --window [IMAGE]\n"
    "Opens the trail picker window: click the trail, check the fit, save.\n";

struct Arguments {
    std::string image;
    std::optional<std::string> out;
    std::optional<std::string> picture;
    TrailOptions options;
};

// Returns "" or the problem with the arguments.
std::string Parse(int argc, char** argv, Arguments& args, bool& help)
{
    lumentrace::app::OptionReader reader(argc, argv);
    while (reader.Next()) {
        const std::string& arg = reader.Word();
        auto next = [&](std::string& out) { return reader.Value(out); };
        auto number = [&](const char* what, double& out) { return reader.Number(what, out); };
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--near") {
            std::string text;
            if (!next(text)) return "--near needs X,Y";
            const size_t comma = text.find(',');
            double x = 0, y = 0;
            if (comma == std::string::npos || !lumentrace::app::ParseNumber(text.substr(0, comma), x) ||
                !lumentrace::app::ParseNumber(text.substr(comma + 1), y))
                return "--near needs X,Y in pixels, not \"" + text + "\"";
            args.options.find.near = std::pair<double, double>(x, y);
        } else if (arg == "--out") {
            std::string text;
            if (!next(text) || text.empty()) return "--out needs a base name";
            args.out = text;
        } else if (arg == "--picture") {
            std::string text;
            if (!next(text) || text.empty()) return "--picture needs a PNG file name";
            args.picture = text;
        } else if (arg == "--horizontal" || arg == "--vertical") {
            const Direction d = arg == "--horizontal" ? Direction::Horizontal : Direction::Vertical;
            if (args.options.find.direction != Direction::Automatic &&
                args.options.find.direction != d)
                return "--horizontal and --vertical exclude each other";
            args.options.find.direction = d;
        } else if (arg == "--reverse") {
            args.options.extract.reverse = true;
        } else if (arg == "--method") {
            std::string text;
            if (!next(text)) return "--method needs optimal or aperture";
            if (text == "optimal") args.options.extract.method = Method::Optimal;
            else if (text == "aperture") args.options.extract.method = Method::Aperture;
            else return "--method needs optimal or aperture, not \"" + text + "\"";
        } else if (arg == "--half-width") {
            double w = 0;
            if (auto p = number("a width in pixels", w); !p.empty()) return p;
            if (!(w > 0 && w <= 200)) return "--half-width must be more than 0 and at most 200 pixels";
            args.options.extract.halfWidth = w;
        } else if (arg == "--bin") {
            double b = 0;
            if (auto p = number("a whole number of columns", b); !p.empty()) return p;
            if (b < 1 || b > 1000 || b != std::floor(b)) return "--bin needs a whole number from 1 to 1000";
            args.options.extract.bin = static_cast<int>(b);
        } else if (arg == "--gain") {
            double g = 0;
            if (auto p = number("electrons per ADU", g); !p.empty()) return p;
            if (!(g > 0)) return "--gain must be more than 0 electrons per ADU";
            args.options.extract.gain = g;
        } else if (arg == "--read-noise") {
            double r = 0;
            if (auto p = number("electrons", r); !p.empty()) return p;
            if (!(r >= 0)) return "--read-noise must be 0 or more electrons";
            args.options.extract.readNoise = r;
        } else if (arg == "--uncertainty") {
            double u = 0;
            if (auto p = number("seconds", u); !p.empty()) return p;
            if (!(u >= 0 && u < 1000)) return "--uncertainty must be 0 or more seconds, below 1000";
            args.options.uncertainty = u;
        } else if (arg.rfind("--", 0) == 0 || (arg.size() > 1 && arg[0] == '-')) {
            return "unknown option " + arg + " (see --help)";
        } else if (args.image.empty()) {
            args.image = arg;
        } else {
            return "one image at a time (\"" + args.image + "\" and \"" + arg + "\")";
        }
    }
    if (!help && args.image.empty()) return "no image given (see --help)";
    return {};
}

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

}  // namespace

int main(int argc, char** argv)
{
    // Internal, left out of the usage text: the child that reads a compressed image (see
    // trail/open_image.h).
    if (const std::optional<int> child = RunReadChildIfAsked(argc, argv)) return *child;
#ifdef LUMENTRACE_TRAIL_WINDOW
    // --window [IMAGE]: the trail picker window instead of the command.
    if (lumentrace::trailui::WantsPickerWindow(argc, argv))
        return lumentrace::trailui::RunPickerWindow(argc, argv);
#endif
    Arguments args;
    bool help = false;
    if (std::string problem = Parse(argc, argv, args, help); !problem.empty()) {
        std::fprintf(stderr, "lumentrace-trail: %s\n", problem.c_str());
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    const std::filesystem::path imagePath = args.image;
    const OpenOptions openOptions;
    ReadResult read = OpenImage(imagePath, openOptions);
    if (!read.ok) return Fail(read.problem);
    TrailResult result = MakeTrailProfile(read.image, args.options);
    if (!result.ok)
        return Fail(result.suggestedBin > 0
                        ? result.problem + "; use --bin " + std::to_string(result.suggestedBin)
                        : result.problem);

    const std::filesystem::path base = args.out ? std::filesystem::path(*args.out) : DefaultBase(imagePath);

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
        pictureTemp = WriteTrailPictureTemporary(*args.picture, read.image, result, problem);
        if (pictureTemp.empty()) return Fail(problem);
    }
    const WriteResult written = WriteTrailFiles(base, result);
    if (!written.ok) {
        if (!pictureTemp.empty()) {
            std::error_code ignored;
            std::filesystem::remove(pictureTemp, ignored);
        }
        return Fail(written.problem);
    }
    if (!pictureTemp.empty()) {
        std::error_code error;
        std::filesystem::rename(pictureTemp, *args.picture, error);
        if (error) {
            const std::string why = error.message();
            std::filesystem::remove(pictureTemp, error);
            return Fail(*args.picture + ": cannot be written (" + why + ")");
        }
    }

    std::fputs(Summary(result).c_str(), stdout);
    std::printf("Wrote:      %s, %s%s%s\n", written.profilePath.string().c_str(),
                written.infoPath.string().c_str(), args.picture ? ", " : "",
                args.picture ? args.picture->c_str() : "");
    return 0;
}
