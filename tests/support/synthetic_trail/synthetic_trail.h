#pragma once
// Synthetic drift-scan images with known truth, for the trail-extraction tests, the
// benchmark, the fuzz seeds and the `make_trail_image` tool. Qt-free; writes FITS
// through cfitsio.
//
// Coordinates are FITS pixel coordinates: the centre of the first pixel is (1, 1), x is
// the column (NAXIS1), y the row (NAXIS2). A trail described here always runs along x;
// `vertical` transposes the finished image (and the truth) so that it runs along y.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumentrace::synthetic {

// Another star, not occulted, for a comparison: it drifts at the target's rate while the
// shutter is open, so its trail starts `shiftX` columns after the target's (and may run off
// the image).
struct OtherStar {
    double offsetY = 40.0;   // pixels across from the target's line
    double shiftX = 0.0;     // pixels along: where its trail starts, less the target's startX
    double fluxRatio = 1.0;  // its flux over the target's
};

// How a cosmic ray's charge lies on the sensor, in the written image's rows and columns
// (an image column is "down"): most hits light one to four pixels, often down a column.
enum class HitShape { Single, ColumnPair, ColumnTriple, ColumnFour, RowPair, Square };

// One cosmic ray placed by hand: its first pixel (x, y) in the written image, FITS counting;
// the others follow down (y + 1, ...) or along (x + 1) as the shape says.
struct CosmicRayHit {
    int x = 1;
    int y = 1;
    HitShape shape = HitShape::Single;
    double adu = 20000; // ADU added to each of its pixels
};

// The pixels of a shape, as offsets (dx, dy) from its first pixel.
std::vector<std::pair<int, int>> ShapePixels(HitShape shape);

// `count` hits anywhere on a width x height image (the written image's pixels), of 3000 to
// 18000 ADU a pixel, in the shapes of a sensor's (half of them down a column); same seed,
// same hits.
std::vector<CosmicRayHit> ScatteredHits(int width, int height, int count, uint64_t seed);

struct TrailScene {
    int width = 1200;            // pixels along NAXIS1 (before transposing)
    int height = 160;            // pixels along NAXIS2 (before transposing)
    // Trail geometry: the star's centre follows y = centreY + (x - centreX) * tan(tiltDeg).
    double centreX = 600.0;      // pixels
    double centreY = 80.0;       // pixels
    double tiltDeg = 0.0;        // degrees, positive = y grows with x
    double fwhm = 3.0;           // cross-trail Gaussian FWHM, pixels
    // The shutter opens when the star is at startX and closes at endX (sub-pixel).
    double startX = 150.0;       // pixels
    double endX = 1050.0;        // pixels
    double flux = 20000.0;       // star flux per unit of x along the trail, ADU per column
    // Occultation gap: the star is dimmed between gapStartX and gapEndX (sub-pixel edges).
    double gapStartX = 600.3;    // pixels; gap absent when gapEndX <= gapStartX
    double gapEndX = 640.7;      // pixels
    double gapFraction = 0.0;    // flux remaining in the gap, 0 = total occultation
    // Detector.
    double sky = 300.0;          // sky level, ADU per pixel
    double skySlopeY = 0.0;      // sky gradient across the trail, ADU per pixel per pixel
    double gain = 1.5;           // electrons per ADU
    double readNoise = 8.0;      // electrons
    double bias = 1000.0;        // ADU added to every pixel
    double saturation = 0.0;     // ADU at which pixels clip (full well or converter); 0: none
    bool noise = true;           // Poisson and read noise; false gives the expected image
    uint64_t seed = 1;           // same seed, same image
    int cosmicRays = 0;          // number of single-pixel hits near the trail
    double cosmicRayAdu = 20000; // ADU added by one hit
    // The random hits as a sensor has them: 1-4 pixels in the shapes above, each pixel with
    // 0.2..1 of cosmicRayAdu; false keeps them single pixels of cosmicRayAdu.
    bool shapedCosmicRays = false;
    std::vector<CosmicRayHit> hits; // placed by hand, on top of the random ones
    // A brighter neighbouring trail, parallel to the target, offset across the trail.
    double neighbourOffset = 0.0;   // pixels across; none when 0
    double neighbourFluxRatio = 2.0;
    std::vector<OtherStar> others;  // comparison stars, none by default
    // A cloud (or a tracking fault): every star keeps cloudFraction of its light while the
    // target drifts from cloudStartX to cloudEndX, the same moment for all of them.
    // Pixels of the target's track; no cloud when cloudEndX <= cloudStartX.
    double cloudStartX = 0.0;
    double cloudEndX = 0.0;
    double cloudFraction = 1.0;
    bool vertical = false;       // transpose: the trail runs along y
};

struct SyntheticImage {
    TrailScene scene;
    int width = 0;               // NAXIS1 of the written image (after transposing)
    int height = 0;              // NAXIS2 of the written image
    std::vector<double> adu;     // pixel values, ADU, row-major: (x, y) at (y-1)*width + (x-1)
    // Truth along the trail, indexed by the along-trail pixel (1..scene.width) at i-1:
    std::vector<double> trueFlux;     // target flux that fell in this column, ADU (excl. sky, bias)
    std::vector<double> trueCentre;   // cross-trail centre, pixels
    // Pixels hit by a cosmic ray, (x, y) in the written image, FITS counting; each got
    // scene.cosmicRayAdu on top of its value.
    std::vector<std::pair<int, int>> cosmicRayPixels;
    // Expected value and variance of one pixel, in the written image's coordinates.
    double ExpectedAdu(int x, int y) const;     // ADU, including sky and bias, no cosmic rays
    double TrueVariance(int x, int y) const;    // ADU squared, Poisson + read noise
    // Fraction of the target's column flux that falls in pixel (along, across) of the
    // untransposed trail, so that it sums to ~1 over a column.
    double TrueProfile(int along, int across) const;
    // Best achievable variance of the target's flux in one column, 1/sum(P^2/V), ADU^2.
    double OptimalVariance(int along) const;
    // Cross-trail FWHM that one column sees, pixels: scene.fwhm is measured perpendicular
    // to the trail, so a column cuts it wider by 1 / cos(tilt).
    double ColumnFwhm() const;
};

SyntheticImage MakeTrailImage(const TrailScene& scene);

struct FitsWriteOptions {
    int bitpix = -32;                 // 8, 16, 32, -32, -64
    double bzero = 0.0;               // written when not 0 (16-bit: 32768 for unsigned)
    double bscale = 1.0;              // written when not 1
    bool imageInExtension = false;    // empty primary HDU, the image in extension 1
    bool cube = false;                // NAXIS = 3 with NAXIS3 = 1
    std::string compression;          // "" none, or "rice", "gzip_1" for tile compression
    // Tile-compressed float images: quantisation step as a fraction of the noise (cfitsio's
    // level; 4 = its default); 0 stores the floats losslessly and needs "gzip_1"/"gzip_2".
    float quantizeLevel = 4.0f;
    // A pixel set to NaN (float) or to BLANK (integer) for each (x, y) listed, FITS counting.
    std::vector<std::pair<int, int>> blankPixels;
    // Header cards, written as given: ("DATE-OBS", "'2026-03-04T05:06:07.5'"),
    // ("EXPTIME", "60.0"), a string value carries its own quotes.
    std::vector<std::pair<std::string, std::string>> cards;
};

// Writes `image` to `path`; a name ending in ".gz" gives a gzip-compressed file.
// Returns an empty string on success, otherwise the reason.
std::string WriteFits(const std::filesystem::path& path, const SyntheticImage& image,
                      const FitsWriteOptions& options = {});

// Turns the written image end for end along the trail (x, or y when vertical): time then
// runs toward lower coordinates, and a column a of the truth is at width + 1 - a.
void MirrorAlong(SyntheticImage& image);

// The sky in the header as capture and plate-solving programs write it.
enum class SkyStyle {
    CdMatrix,   // a plate solution: CTYPE, CRVAL, CRPIX and a CD matrix
    CdeltCrota, // the older CDELT1/2 with CROTA2
    Optics,     // no WCS: FOCALLEN, XPIXSZ and OBJCTDEC, as a capture program knows them
};

struct SkyHeader {
    SkyStyle style = SkyStyle::CdMatrix;
    double rightAscension = 150.0; // degrees, at the trail's middle
    double declination = 20.0;     // degrees, at the trail's middle (Optics: the pointing's)
    // Seconds the shutter was open: with the scene's trail length it sets the pixel scale,
    // so that stars drift (endX - startX) / openSeconds pixels per second.
    double openSeconds = 36.0;
    bool mirrored = false;    // the image was turned by MirrorAlong
    double focalLength = 1000; // mm, for Optics; the pixel size follows from the scale
};

// The header's sky cards for a scene, as FitsWriteOptions::cards takes them; the scene's
// tilt, transposition and mirroring are in the WCS, so that stars drift along the trail.
std::vector<std::pair<std::string, std::string>> SkyCards(const SyntheticImage& image,
                                                          const SkyHeader& sky);

// A level trail 4400 columns long on a 4600 x 48 image, without a gap: 4461 samples at a
// bin of 1, more than one profile can hold.
inline TrailScene LongTrailScene()
{
    TrailScene s;
    s.width = 4600;
    s.height = 48;
    s.centreY = 24;
    s.centreX = 2300;
    s.startX = 100;
    s.endX = 4500;
    s.gapStartX = s.gapEndX = 0;
    return s;
}

// The default trail (shutter 150..1050, gap 600.3..640.7) at y = 60 on a 1200 x 200 image,
// and a comparison star 70 pixels above it at 0.8 of its flux whose trail starts `shift`
// columns later; with `cloud`, a cloud keeps 0.3 of every star's light while the target is
// hidden: a fake occultation.
inline TrailScene TwoStarScene(bool cloud, double shift = 40.0)
{
    TrailScene s;
    s.height = 200;
    s.centreY = 60;
    s.others.push_back({70.0, shift, 0.8});
    if (cloud) {
        s.cloudStartX = s.gapStartX;
        s.cloudEndX = s.gapEndX;
        s.cloudFraction = 0.3;
    }
    return s;
}

}  // namespace lumentrace::synthetic
