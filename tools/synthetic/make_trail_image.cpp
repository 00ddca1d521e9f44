// Writes a synthetic drift-scan image and its truth, for trying out trail extraction by
// hand and for making test and fuzz inputs:
//
//   make_trail_image IMAGE.fits [options]
//
// Beside the image it writes IMAGE.truth.csv: one line per pixel along the trail with the
// target's true flux (ADU), its true cross-trail centre (pixels) and the best achievable
// variance of that column's flux (ADU squared).

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "synthetic_trail.h"

namespace {

using lumentrace::synthetic::FitsWriteOptions;
using lumentrace::synthetic::TrailScene;

constexpr const char* kUsage = R"(usage: make_trail_image IMAGE.fits [options]
Trail (pixels, FITS counting; the trail runs along x unless --vertical):
  --width N --height N        image size before transposing (1200 x 160)
  --centre X,Y                a point of the trail's centre line (600,80)
  --tilt DEG                  angle of the trail, degrees (0)
  --fwhm F                    cross-trail FWHM, pixels (3)
  --start X --end X           where the shutter opens and closes (150, 1050)
  --flux F                    star flux, ADU per column (20000)
  --gap X0,X1 | --no-gap      occultation gap (600.3,640.7)
  --gap-fraction F            flux left in the gap (0)
  --neighbour OFFSET          a neighbouring trail OFFSET pixels across (none)
  --neighbour-ratio R         its flux relative to the target (2)
  --vertical                  transpose: the trail runs along y
Detector:
  --sky ADU --sky-slope ADU_PER_PIXEL --bias ADU --gain E_PER_ADU --read-noise E
  --saturation ADU            pixels clip at this value, bias included (none)
  --no-noise                  write the expected image
  --seed N                    noise seed (1)
  --cosmic-rays N --cosmic-ray-adu ADU
  --shaped-cosmic-rays        hits of 1-4 pixels, often down a column, as a sensor has them
File:
  --bitpix 8|16|32|-32|-64    (-32)
  --bzero Z --bscale S        stored = (value - BZERO) / BSCALE
  --extension                 empty primary HDU, the image in extension 1
  --cube                      NAXIS = 3 with one plane
  --gz                        gzip the file (adds .gz to the name)
  --compress rice|gzip_1|gzip_2|hcompress|plio   tile compression
  --quantize Q                float tile compression level (4; 0 = lossless, gzip only)
  --blank X,Y                 a blank pixel (repeatable)
  --card KEY=VALUE            a header card (repeatable); a value that is not a number
                              or T/F is written as a quoted string
)";

bool ParseDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool ParseInt(const std::string& text, long long& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ParsePair(const std::string& text, double& a, double& b)
{
    const auto comma = text.find(',');
    return comma != std::string::npos && ParseDouble(text.substr(0, comma), a) &&
           ParseDouble(text.substr(comma + 1), b);
}

// A card value as FITS writes it: numbers and logicals bare, anything else quoted.
std::string CardValue(const std::string& value)
{
    double number = 0.0;
    if (value.empty() || value.front() == '\'' || value == "T" || value == "F" ||
        ParseDouble(value, number)) {
        return value;
    }
    std::string quoted = "'";
    for (char ch : value)
        quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    return quoted + "'";
}

std::string TruthPath(std::string image)
{
    for (const char* suffix : {".gz", ".fz"}) {
        const std::string s = suffix;
        if (image.size() > s.size() && image.compare(image.size() - s.size(), s.size(), s) == 0)
            image.resize(image.size() - s.size());
    }
    for (const char* suffix : {".fits", ".fit", ".fts"}) {
        const std::string s = suffix;
        if (image.size() > s.size() && image.compare(image.size() - s.size(), s.size(), s) == 0) {
            image.resize(image.size() - s.size());
            break;
        }
    }
    return image + ".truth.csv";
}

int Fail(const std::string& message)
{
    std::cerr << "make_trail_image: " << message << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    TrailScene scene;
    FitsWriteOptions write;
    std::string imagePath;
    bool gz = false;

    // Options that set one real number, with what the value must satisfy.
    struct Real {
        double* target;
        bool (*valid)(double);
    };
    const auto any = [](double) { return true; };
    const auto positive = [](double v) { return v > 0.0; };
    const auto nonNegative = [](double v) { return v >= 0.0; };
    const auto nonZero = [](double v) { return v != 0.0; };
    const std::map<std::string, Real> reals = {
        {"--tilt", {&scene.tiltDeg, any}},
        {"--fwhm", {&scene.fwhm, positive}},
        {"--start", {&scene.startX, any}},
        {"--end", {&scene.endX, any}},
        {"--flux", {&scene.flux, any}},
        {"--gap-fraction", {&scene.gapFraction, any}},
        {"--sky", {&scene.sky, any}},
        {"--sky-slope", {&scene.skySlopeY, any}},
        {"--gain", {&scene.gain, positive}},
        {"--read-noise", {&scene.readNoise, nonNegative}},
        {"--bias", {&scene.bias, any}},
        {"--saturation", {&scene.saturation, any}},
        {"--cosmic-ray-adu", {&scene.cosmicRayAdu, any}},
        {"--neighbour", {&scene.neighbourOffset, any}},
        {"--neighbour-ratio", {&scene.neighbourFluxRatio, any}},
        {"--bzero", {&write.bzero, any}},
        {"--bscale", {&write.bscale, nonZero}},
    };

    // Switches without a value.
    const std::map<std::string, std::function<void()>> switches = {
        {"--vertical", [&] { scene.vertical = true; }},
        {"--no-noise", [&] { scene.noise = false; }},
        {"--no-gap", [&] { scene.gapStartX = scene.gapEndX = 0.0; }},
        {"--extension", [&] { write.imageInExtension = true; }},
        {"--cube", [&] { write.cube = true; }},
        {"--gz", [&] { gz = true; }},
        {"--shaped-cosmic-rays", [&] { scene.shapedCosmicRays = true; }},
    };

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "-h" || option == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (option.rfind("--", 0) != 0) {
            if (!imagePath.empty()) return Fail("more than one image name: " + option);
            imagePath = option;
            continue;
        }
        if (const auto found = switches.find(option); found != switches.end()) {
            found->second();
            continue;
        }

        if (i + 1 >= args.size()) return Fail(option + " needs a value");
        const std::string value = args[++i];
        double number = 0.0, second = 0.0;
        long long integer = 0;
        auto real = [&](double& target) {
            if (!ParseDouble(value, target)) return false;
            return true;
        };
        bool ok = true;
        if (option == "--width" || option == "--height" || option == "--cosmic-rays" ||
            option == "--bitpix") {
            ok = ParseInt(value, integer) && integer >= (option == "--bitpix" ? -64 : 0) &&
                 integer <= 1000000;
            if (ok && option == "--width") scene.width = static_cast<int>(integer);
            if (ok && option == "--height") scene.height = static_cast<int>(integer);
            if (ok && option == "--cosmic-rays") scene.cosmicRays = static_cast<int>(integer);
            if (ok && option == "--bitpix") write.bitpix = static_cast<int>(integer);
        } else if (option == "--seed") {
            ok = ParseInt(value, integer) && integer >= 0;
            scene.seed = static_cast<uint64_t>(integer);
        } else if (option == "--centre" || option == "--center") {
            ok = ParsePair(value, scene.centreX, scene.centreY);
        } else if (option == "--gap") {
            ok = ParsePair(value, scene.gapStartX, scene.gapEndX);
        } else if (option == "--blank") {
            ok = ParsePair(value, number, second);
            write.blankPixels.emplace_back(static_cast<int>(number), static_cast<int>(second));
        } else if (option == "--card") {
            const auto equals = value.find('=');
            ok = equals != std::string::npos && equals > 0;
            if (ok) {
                write.cards.emplace_back(value.substr(0, equals),
                                         CardValue(value.substr(equals + 1)));
            }
        } else if (option == "--compress") {
            write.compression = value;
        } else if (option == "--quantize") {
            ok = real(number);
            write.quantizeLevel = static_cast<float>(number);
        } else if (const auto found = reals.find(option); found != reals.end()) {
            ok = real(*found->second.target) && found->second.valid(*found->second.target);
        } else {
            return Fail("unknown option " + option + " (see --help)");
        }
        if (!ok) return Fail("bad value for " + option + ": " + value);
    }
    if (imagePath.empty()) return Fail("no image name given (see --help)");
    if (scene.width < 1 || scene.height < 1) return Fail("the image needs at least one pixel");
    if (gz && !(imagePath.size() > 3 && imagePath.compare(imagePath.size() - 3, 3, ".gz") == 0))
        imagePath += ".gz";

    const auto image = lumentrace::synthetic::MakeTrailImage(scene);
    if (const auto error = lumentrace::synthetic::WriteFits(imagePath, image, write);
        !error.empty()) {
        return Fail(error);
    }

    const std::string truthPath = TruthPath(imagePath);
    {
        std::ofstream truth(truthPath, std::ios::binary);
        truth << "along,true_flux,true_centre,optimal_variance\n";
        char line[160];
        for (int along = 1; along <= scene.width; ++along) {
            std::snprintf(line, sizeof line, "%d,%.9g,%.9g,%.9g\n", along,
                          image.trueFlux[static_cast<size_t>(along - 1)],
                          image.trueCentre[static_cast<size_t>(along - 1)],
                          image.OptimalVariance(along));
            truth << line;
        }
        if (!truth) return Fail("cannot write " + truthPath);
    }

    std::cout << "wrote " << imagePath << " (" << image.width << " x " << image.height << ") and "
              << truthPath << "\n";
    if (!image.cosmicRayPixels.empty()) {
        std::cout << "cosmic rays at";
        for (const auto& [x, y] : image.cosmicRayPixels)
            std::cout << " " << x << "," << y;
        std::cout << "\n";
    }
    return 0;
}
