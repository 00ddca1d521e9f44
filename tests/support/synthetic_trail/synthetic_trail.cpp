#include "synthetic_trail.h"

#include <fitsio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <system_error>

namespace lumentrace::synthetic {

namespace {

constexpr double kSigmaPerFwhm = 0.42466090014400953; // 1 / (2 sqrt(2 ln 2))
constexpr double kPi = 3.141592653589793;

// Length of [a0, a1] inside [b0, b1], pixels; 0 when they do not meet.
double Overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Fraction of a unit Gaussian (centre, sigma in pixels) that falls in the pixel centred on
// `pixel`; exactly 0 far out, where erf saturates.
double PixelFraction(int pixel, double centre, double sigma)
{
    const double scale = 1.0 / (sigma * std::sqrt(2.0));
    return 0.5 *
           (std::erf((pixel + 0.5 - centre) * scale) - std::erf((pixel - 0.5 - centre) * scale));
}

// The pure trail model in untransposed coordinates (along = x, across = y).
struct Model {
    const TrailScene& scene;

    double Sigma() const
    {
        return scene.fwhm * kSigmaPerFwhm / std::cos(scene.tiltDeg * kPi / 180.0);
    }
    double Centre(int along) const
    {
        return scene.centreY + (along - scene.centreX) * std::tan(scene.tiltDeg * kPi / 180.0);
    }
    // Light that fell in column `along` over the open shutter, in pixels of full light, for
    // a star whose track is the target's moved `shift` columns along: the cloud dims it at
    // the same moment as the target, the gap (the occultation) only the target.
    double ExposedLength(int along, double shift, bool occulted) const
    {
        const double lo = along - 0.5 - shift, hi = along + 0.5 - shift; // on the target's track
        const double open = Overlap(lo, hi, scene.startX, scene.endX);
        if (open <= 0) return 0;
        const bool gap = occulted && scene.gapEndX > scene.gapStartX;
        const double g0 = std::max(scene.gapStartX, scene.startX),
                     g1 = std::min(scene.gapEndX, scene.endX);
        const double inGap = gap && g1 > g0 ? Overlap(lo, hi, g0, g1) : 0.0;
        if (!(scene.cloudEndX > scene.cloudStartX)) return open - inGap + scene.gapFraction * inGap;
        const double c0 = std::max(scene.cloudStartX, scene.startX),
                     c1 = std::min(scene.cloudEndX, scene.endX);
        const double inCloud = c1 > c0 ? Overlap(lo, hi, c0, c1) : 0.0;
        const double inBoth = gap ? Overlap(lo, hi, std::max(g0, c0), std::min(g1, c1)) : 0.0;
        return open - (1.0 - scene.gapFraction) * (inGap - inBoth) -
               (1.0 - scene.cloudFraction) * (inCloud - inBoth) -
               (1.0 - scene.gapFraction * scene.cloudFraction) * inBoth;
    }
    // Effective exposed length of the target in column `along`, with the gap dimmed.
    double TargetLength(int along) const { return ExposedLength(along, 0.0, true); }
    double SkyAdu(int across) const { return scene.sky + scene.skySlopeY * (across - scene.centreY); }
    // Target and neighbour light in one pixel, ADU (no sky, no bias). The neighbour is
    // another star: it drifts over the same columns but is not occulted.
    double StarAdu(int along, int across) const
    {
        const double sigma = Sigma();
        const double centre = Centre(along);
        double adu = scene.flux * TargetLength(along) * PixelFraction(across, centre, sigma);
        if (scene.neighbourOffset != 0.0) {
            adu += scene.flux * scene.neighbourFluxRatio * ExposedLength(along, 0.0, false) *
                   PixelFraction(across, centre + scene.neighbourOffset, sigma);
        }
        for (const OtherStar& other : scene.others)
            adu += scene.flux * other.fluxRatio * ExposedLength(along, other.shiftX, false) *
                   PixelFraction(across, centre + other.offsetY, sigma);
        return adu;
    }
    double ExpectedAdu(int along, int across) const
    {
        return scene.bias + SkyAdu(across) + StarAdu(along, across);
    }
};

// Deterministic draws on top of mt19937_64, written out so that the stream does not depend
// on the standard library's distributions.
class Draws {
public:
    explicit Draws(uint64_t seed) : engine_(seed) {}

    // Uniform in (0, 1].
    double Uniform() { return static_cast<double>((engine_() >> 11) + 1) * 0x1.0p-53; }

    double Gaussian()
    {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        const double radius = std::sqrt(-2.0 * std::log(Uniform()));
        const double angle = 2.0 * kPi * Uniform();
        spare_ = radius * std::sin(angle);
        haveSpare_ = true;
        return radius * std::cos(angle);
    }

    // Poisson count of the given mean: multiplication for small means, otherwise
    // Hoermann's transformed rejection (PTRS, 1993).
    double Poisson(double mean)
    {
        if (!(mean > 0.0)) return 0.0;
        if (mean < 12.0) {
            const double limit = std::exp(-mean);
            double product = Uniform();
            double count = 0.0;
            while (product > limit) {
                product *= Uniform();
                count += 1.0;
            }
            return count;
        }
        const double rootMean = std::sqrt(mean);
        const double logMean = std::log(mean);
        const double b = 0.931 + 2.53 * rootMean;
        const double a = -0.059 + 0.02483 * b;
        const double inverseAlpha = 1.1239 + 1.1328 / (b - 3.4);
        const double vr = 0.9277 - 3.6224 / (b - 2.0);
        for (;;) {
            const double u = Uniform() - 0.5;
            const double v = Uniform();
            const double us = 0.5 - std::fabs(u);
            const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
            if (us >= 0.07 && v <= vr) return k;
            if (k < 0.0 || (us < 0.013 && v > us)) continue;
            if (std::log(v) + std::log(inverseAlpha) - std::log(a / (us * us) + b) <=
                -mean + k * logMean - std::lgamma(k + 1.0)) {
                return k;
            }
        }
    }

    std::mt19937_64& Engine() { return engine_; }

private:
    std::mt19937_64 engine_;
    double spare_ = 0.0;
    bool haveSpare_ = false;
};

} // namespace

double SyntheticImage::ExpectedAdu(int x, int y) const
{
    const Model model{scene};
    return scene.vertical ? model.ExpectedAdu(y, x) : model.ExpectedAdu(x, y);
}

double SyntheticImage::TrueVariance(int x, int y) const
{
    const double electronsPerAdu = scene.gain;
    const double signal = std::max(0.0, ExpectedAdu(x, y) - scene.bias);
    const double readAdu = scene.readNoise / electronsPerAdu;
    return signal / electronsPerAdu + readAdu * readAdu;
}

double SyntheticImage::TrueProfile(int along, int across) const
{
    const Model model{scene};
    return PixelFraction(across, model.Centre(along), model.Sigma());
}

double SyntheticImage::OptimalVariance(int along) const
{
    const Model model{scene};
    // P is exactly 0 where erf has saturated, so only rows near the line contribute.
    const double reach = 10.0 * model.Sigma() + 2.0; // pixels
    const double centre = model.Centre(along);
    const int first = std::max(1, static_cast<int>(std::floor(centre - reach)));
    const int last = std::min(scene.height, static_cast<int>(std::ceil(centre + reach)));
    double information = 0.0; // sum of P^2 / V, 1 / ADU^2
    for (int across = first; across <= last; ++across) {
        const double p = TrueProfile(along, across);
        if (p <= 0.0) continue;
        const double v = scene.vertical ? TrueVariance(across, along) : TrueVariance(along, across);
        information += p * p / v;
    }
    return information > 0.0 ? 1.0 / information : std::numeric_limits<double>::infinity();
}

double SyntheticImage::ColumnFwhm() const
{
    return scene.fwhm / std::cos(scene.tiltDeg * kPi / 180.0);
}

std::vector<std::pair<int, int>> ShapePixels(HitShape shape)
{
    switch (shape) {
    case HitShape::Single: return {{0, 0}};
    case HitShape::ColumnPair: return {{0, 0}, {0, 1}};
    case HitShape::ColumnTriple: return {{0, 0}, {0, 1}, {0, 2}};
    case HitShape::ColumnFour: return {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
    case HitShape::RowPair: return {{0, 0}, {1, 0}};
    case HitShape::Square: return {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    }
    return {};
}

std::vector<CosmicRayHit> ScatteredHits(int width, int height, int count, uint64_t seed)
{
    constexpr HitShape kShapes[] = {
        HitShape::Single,  HitShape::ColumnPair, HitShape::ColumnTriple, HitShape::ColumnFour,
        HitShape::RowPair, HitShape::Square,     HitShape::ColumnPair,   HitShape::Single};
    std::mt19937_64 draw(seed);
    std::vector<CosmicRayHit> hits;
    if (width < 1 || height < 1) return hits;
    for (int i = 0; i < count; ++i) {
        CosmicRayHit h;
        h.x = 1 + static_cast<int>(draw() % static_cast<uint64_t>(width));
        h.y = 1 + static_cast<int>(draw() % static_cast<uint64_t>(height));
        h.shape = kShapes[draw() % 8];
        h.adu = 3000 + static_cast<double>(draw() % 15000);
        hits.push_back(h);
    }
    return hits;
}

SyntheticImage MakeTrailImage(const TrailScene& scene)
{
    SyntheticImage image;
    image.scene = scene;
    const int along = std::max(0, scene.width);
    const int across = std::max(0, scene.height);
    image.width = scene.vertical ? across : along;
    image.height = scene.vertical ? along : across;
    image.adu.assign(static_cast<size_t>(along) * static_cast<size_t>(across), 0.0);
    image.trueFlux.resize(static_cast<size_t>(along));
    image.trueCentre.resize(static_cast<size_t>(along));

    const Model model{scene};
    const double sigma = model.Sigma();
    // Beyond this distance from a centre line erf has saturated and a pixel gets no light.
    const double reach = 10.0 * sigma + 2.0; // pixels
    auto index = [&](int a, int c) {
        const int x = scene.vertical ? c : a;
        const int y = scene.vertical ? a : c;
        return static_cast<size_t>(y - 1) * static_cast<size_t>(image.width) +
               static_cast<size_t>(x - 1);
    };

    std::vector<double> column(static_cast<size_t>(across));
    for (int a = 1; a <= along; ++a) {
        const double centre = model.Centre(a);
        image.trueCentre[static_cast<size_t>(a - 1)] = centre;
        image.trueFlux[static_cast<size_t>(a - 1)] = scene.flux * model.TargetLength(a);
        for (int c = 1; c <= across; ++c) {
            const bool nearTarget = std::fabs(c - centre) < reach;
            const bool nearNeighbour =
                scene.neighbourOffset != 0.0 && std::fabs(c - centre - scene.neighbourOffset) < reach;
            bool nearOther = false;
            for (const OtherStar& other : scene.others)
                nearOther = nearOther || std::fabs(c - centre - other.offsetY) < reach;
            const double star =
                nearTarget || nearNeighbour || nearOther ? model.StarAdu(a, c) : 0.0;
            image.adu[index(a, c)] = scene.bias + model.SkyAdu(c) + star;
        }
    }

    if (scene.noise) {
        Draws draws(scene.seed);
        const double electronsPerAdu = scene.gain;
        // Row by row of the untransposed trail, so that `vertical` gives the same noise.
        for (int c = 1; c <= across; ++c) {
            for (int a = 1; a <= along; ++a) {
                double& value = image.adu[index(a, c)];
                const double electrons = draws.Poisson(electronsPerAdu * (value - scene.bias)) +
                                         scene.readNoise * draws.Gaussian();
                value = scene.bias + electrons / electronsPerAdu;
            }
        }
    }

    if (scene.cosmicRays > 0 && along > 0 && across > 0 && !scene.shapedCosmicRays) {
        // A stream of its own, so that the hits stay where they are with noise on or off.
        Draws draws(scene.seed ^ 0x5deece66dULL);
        std::set<std::pair<int, int>> hit;
        const double spread = 2.5 * scene.fwhm; // pixels either side of the target line
        const int wanted = std::min(scene.cosmicRays, along * across);
        for (int attempt = 0; static_cast<int>(hit.size()) < wanted && attempt < 100 * wanted;
             ++attempt) {
            const int a = 1 + static_cast<int>(draws.Engine()() % static_cast<uint64_t>(along));
            const double offset = (2.0 * draws.Uniform() - 1.0) * spread;
            const int c =
                std::clamp(static_cast<int>(std::lround(model.Centre(a) + offset)), 1, across);
            if (!hit.insert({a, c}).second) continue;
            image.adu[index(a, c)] += scene.cosmicRayAdu;
            image.cosmicRayPixels.push_back(scene.vertical ? std::pair{c, a} : std::pair{a, c});
        }
    }
    // A shaped hit's pixels, in the written image's coordinates; those off the image are lost.
    auto addHit = [&](const CosmicRayHit& h, std::mt19937_64* engine) {
        for (const auto& [dx, dy] : ShapePixels(h.shape)) {
            const int x = h.x + dx, y = h.y + dy;
            if (x < 1 || y < 1 || x > image.width || y > image.height) continue;
            const double share =
                engine ? 0.2 + 0.8 * std::generate_canonical<double, 53>(*engine) : 1.0;
            image.adu[static_cast<size_t>(y - 1) * static_cast<size_t>(image.width) +
                      static_cast<size_t>(x - 1)] += share * h.adu;
            image.cosmicRayPixels.emplace_back(x, y);
        }
    };
    if (scene.cosmicRays > 0 && along > 0 && across > 0 && scene.shapedCosmicRays) {
        Draws draws(scene.seed ^ 0x5deece66dULL);
        const double spread = 2.5 * scene.fwhm; // pixels either side of the target line
        // Shares of the shapes: half of all hits lie down a column.
        constexpr HitShape kShapes[] = {HitShape::Single,     HitShape::Single,
                                        HitShape::Single,     HitShape::ColumnPair,
                                        HitShape::ColumnPair, HitShape::ColumnTriple,
                                        HitShape::ColumnFour, HitShape::RowPair,
                                        HitShape::Square,     HitShape::ColumnPair};
        for (int i = 0; i < scene.cosmicRays; ++i) {
            const int a = 1 + static_cast<int>(draws.Engine()() % static_cast<uint64_t>(along));
            const double offset = (2.0 * draws.Uniform() - 1.0) * spread;
            const int c =
                std::clamp(static_cast<int>(std::lround(model.Centre(a) + offset)), 1, across);
            CosmicRayHit h;
            h.shape = kShapes[draws.Engine()() % 10];
            h.x = scene.vertical ? c : a;
            h.y = scene.vertical ? a : c;
            h.adu = scene.cosmicRayAdu;
            addHit(h, &draws.Engine());
        }
    }
    for (const CosmicRayHit& h : scene.hits)
        addHit(h, nullptr);
    if (scene.saturation > 0)
        for (double& value : image.adu)
            value = std::min(value, scene.saturation);
    return image;
}

namespace {

std::string CfitsioReason(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    std::string reason = text;
    char detail[FLEN_ERRMSG] = {};
    std::string details;
    while (fits_read_errmsg(detail)) {
        if (!details.empty()) details += "; ";
        details += detail;
    }
    if (!details.empty()) reason += " (" + details + ")";
    return reason;
}

bool CompressionType(const std::string& name, int& type)
{
    std::string lower;
    for (char ch : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "rice" || lower == "rice_1")
        type = RICE_1;
    else if (lower == "gzip" || lower == "gzip_1")
        type = GZIP_1;
    else if (lower == "gzip_2")
        type = GZIP_2;
    else if (lower == "hcompress" || lower == "hcompress_1")
        type = HCOMPRESS_1;
    else if (lower == "plio" || lower == "plio_1")
        type = PLIO_1;
    else
        return false;
    return true;
}

// One header card from a keyword and a value written as it should appear; a quoted
// string starts in column 11, anything else is right-aligned to column 30 as FITS
// fixed format has it.
std::string FormatCard(const std::string& key, const std::string& value)
{
    char card[256];
    if (key == "COMMENT" || key == "HISTORY" || key.empty()) {
        std::snprintf(card, sizeof card, "%-8s %s", key.c_str(), value.c_str());
    } else if (key.size() > 8) {
        std::snprintf(card, sizeof card, "HIERARCH %s = %s", key.c_str(), value.c_str());
    } else if (!value.empty() && value.front() == '\'') {
        std::snprintf(card, sizeof card, "%-8s= %s", key.c_str(), value.c_str());
    } else {
        std::snprintf(card, sizeof card, "%-8s= %20s", key.c_str(), value.c_str());
    }
    return card;
}

template <typename Raw>
std::vector<Raw> ToRaw(const std::vector<double>& adu, const std::vector<bool>& blank, double bzero,
                       double bscale, double low, double high, Raw blankValue)
{
    std::vector<Raw> raw(adu.size());
    for (size_t i = 0; i < adu.size(); ++i) {
        const double stored = std::round((adu[i] - bzero) / bscale);
        if (blank[i] || std::isnan(stored))
            raw[i] = blankValue;
        else
            raw[i] = static_cast<Raw>(std::clamp(stored, low, high));
    }
    return raw;
}

template <typename Raw>
std::vector<Raw> ToFloat(const std::vector<double>& adu, const std::vector<bool>& blank,
                         double bzero, double bscale)
{
    std::vector<Raw> raw(adu.size());
    for (size_t i = 0; i < adu.size(); ++i) {
        raw[i] = blank[i] ? std::numeric_limits<Raw>::quiet_NaN()
                          : static_cast<Raw>((adu[i] - bzero) / bscale);
    }
    return raw;
}

} // namespace

std::string WriteFits(const std::filesystem::path& path, const SyntheticImage& image,
                      const FitsWriteOptions& options)
{
    const std::string name = path.string();
    auto fail = [&](const std::string& reason) { return "cannot write " + name + ": " + reason; };

    const int bitpix = options.bitpix;
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != -32 && bitpix != -64)
        return fail("BITPIX " + std::to_string(bitpix) + " is not one of 8, 16, 32, -32, -64");
    if (!(options.bscale != 0.0) || !std::isfinite(options.bscale) || !std::isfinite(options.bzero))
        return fail("BSCALE must be finite and not 0, BZERO finite");
    if (image.width <= 0 || image.height <= 0 ||
        image.adu.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        return fail("the image is empty or its pixels do not match its size");
    int compression = 0;
    if (!options.compression.empty() && !CompressionType(options.compression, compression))
        return fail("unknown compression \"" + options.compression +
                    "\" (rice, gzip_1, gzip_2, hcompress, plio)");

    std::vector<bool> blank(image.adu.size(), false);
    for (const auto& [x, y] : options.blankPixels) {
        if (x < 1 || x > image.width || y < 1 || y > image.height) {
            return fail("blank pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                        ") lies outside the " + std::to_string(image.width) + " x " +
                        std::to_string(image.height) + " image");
        }
        blank[static_cast<size_t>(y - 1) * static_cast<size_t>(image.width) +
              static_cast<size_t>(x - 1)] = true;
    }
    const bool hasBlank = !options.blankPixels.empty();

    fits_clear_errmsg();
    int status = 0;
    fitsfile* file = nullptr;
    const std::string created = "!" + name; // '!' lets cfitsio replace an existing file
    fits_create_file(&file, created.c_str(), &status);
    if (status) return fail(CfitsioReason(status));

    auto closeAndFail = [&](const std::string& reason) {
        int closeStatus = 0;
        fits_close_file(file, &closeStatus);
        std::error_code ignored;
        std::filesystem::remove(path, ignored); // no half-written file left behind
        return fail(reason);
    };

    if (options.imageInExtension) fits_create_img(file, BYTE_IMG, 0, nullptr, &status);
    if (compression != 0) {
        fits_set_compression_type(file, compression, &status);
        if (bitpix < 0) {
            fits_set_quantize_level(file, options.quantizeLevel, &status);
            fits_set_dither_seed(file, 1, &status); // same seed, same bytes
        }
    }
    long axes[3] = {image.width, image.height, 1};
    fits_create_img(file, bitpix, options.cube ? 3 : 2, axes, &status);
    if (status) return closeAndFail(CfitsioReason(status));

    double bzero = options.bzero;
    double bscale = options.bscale;
    if (bzero != 0.0)
        fits_update_key(file, TDOUBLE, "BZERO", &bzero, "physical = BZERO + BSCALE * stored",
                        &status);
    if (bscale != 1.0)
        fits_update_key(file, TDOUBLE, "BSCALE", &bscale, "physical = BZERO + BSCALE * stored",
                        &status);

    // Integer pixels: the stored value is rounded and clipped to the type; when there are
    // blank pixels, the type's lowest value is reserved for BLANK.
    double low = 0.0, high = 0.0;
    long long blankValue = 0;
    if (bitpix == 8) low = 0.0, high = 255.0;
    if (bitpix == 16) low = -32768.0, high = 32767.0;
    if (bitpix == 32) low = -2147483648.0, high = 2147483647.0;
    if (bitpix > 0 && hasBlank) {
        blankValue = static_cast<long long>(low);
        low += 1.0;
        fits_update_key(file, TLONGLONG, "BLANK", &blankValue, "stored value of a blank pixel",
                        &status);
    }

    for (const auto& [key, value] : options.cards) {
        const std::string card = FormatCard(key, value);
        if (card.size() > 80) return closeAndFail("header card longer than 80 characters: " + card);
        if (key == "COMMENT" || key == "HISTORY" || key.empty())
            fits_write_record(file, card.c_str(), &status);
        else
            fits_update_card(file, key.c_str(), card.c_str(), &status);
        if (status) return closeAndFail(CfitsioReason(status) + " in card " + card);
    }
    if (status) return closeAndFail(CfitsioReason(status));

    // The stored values are computed here, so cfitsio must not scale them again.
    fits_set_bscale(file, 1.0, 0.0, &status);
    const auto count = static_cast<LONGLONG>(image.adu.size());
    if (bitpix == 8) {
        auto raw = ToRaw<unsigned char>(image.adu, blank, bzero, bscale, low, high,
                                        static_cast<unsigned char>(blankValue));
        fits_write_img(file, TBYTE, 1, count, raw.data(), &status);
    } else if (bitpix == 16) {
        auto raw = ToRaw<short>(image.adu, blank, bzero, bscale, low, high,
                                static_cast<short>(blankValue));
        fits_write_img(file, TSHORT, 1, count, raw.data(), &status);
    } else if (bitpix == 32) {
        auto raw =
            ToRaw<int>(image.adu, blank, bzero, bscale, low, high, static_cast<int>(blankValue));
        fits_write_img(file, TINT, 1, count, raw.data(), &status);
    } else if (bitpix == -32) {
        // Blank pixels go through cfitsio's null handling: a NaN handed to the tile
        // quantiser as a value would spoil its whole tile.
        auto raw = ToFloat<float>(image.adu, blank, bzero, bscale);
        float sentinel = -1.0e30f;
        for (size_t i = 0; i < raw.size(); ++i)
            if (std::isnan(raw[i])) raw[i] = sentinel;
        fits_write_imgnull(file, TFLOAT, 1, count, raw.data(), &sentinel, &status);
    } else {
        auto raw = ToFloat<double>(image.adu, blank, bzero, bscale);
        double sentinel = -1.0e300;
        for (size_t i = 0; i < raw.size(); ++i)
            if (std::isnan(raw[i])) raw[i] = sentinel;
        fits_write_imgnull(file, TDOUBLE, 1, count, raw.data(), &sentinel, &status);
    }
    if (status) return closeAndFail(CfitsioReason(status));

    fits_close_file(file, &status);
    if (status) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return fail(CfitsioReason(status));
    }
    return {};
}

} // namespace lumentrace::synthetic
