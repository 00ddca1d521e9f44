// The sky's cards for a synthetic drift scan, written as real programs write them: a CD
// matrix, CDELT with CROTA2, or no WCS but the optics and the pointing.

#include <cmath>
#include <cstdio>

#include "synthetic_trail.h"

namespace lumentrace::synthetic {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSidereal = 15.041; // arcsec per second of time

std::string Number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.12G", v);
    return text;
}

std::string Quoted(const char* s)
{
    return std::string("'") + s + "'";
}

} // namespace

void MirrorAlong(SyntheticImage& image)
{
    const int w = image.width, h = image.height;
    for (int y = 1; y <= h; ++y)
        for (int x = 1; x <= w; ++x) {
            const int mx = image.scene.vertical ? x : w + 1 - x;
            const int my = image.scene.vertical ? h + 1 - y : y;
            if (my < y || (my == y && mx <= x)) continue; // each pair once
            std::swap(image.adu[static_cast<size_t>(y - 1) * w + (x - 1)],
                      image.adu[static_cast<size_t>(my - 1) * w + (mx - 1)]);
        }
}

std::vector<std::pair<std::string, std::string>> SkyCards(const SyntheticImage& image,
                                                          const SkyHeader& sky)
{
    const TrailScene& scene = image.scene;
    const double rate = (scene.endX - scene.startX) / sky.openSeconds; // pixels per second
    const double dec = sky.declination * kPi / 180;
    const double tilt = scene.tiltDeg * kPi / 180;
    // A tilted trail is longer than its run along x: the star moves rate / cos(tilt).
    const double scale = kSidereal * std::cos(dec) * std::cos(tilt) / rate; // arcsec per pixel
    std::vector<std::pair<std::string, std::string>> cards;
    if (sky.style == SkyStyle::Optics) {
        const double pixel = scale / 206264.806 * sky.focalLength * 1e3; // micrometres
        const double d = std::fabs(sky.declination);
        const int deg = static_cast<int>(d), min = static_cast<int>((d - deg) * 60);
        const double sec = (d - deg - min / 60.0) * 3600;
        char text[40];
        std::snprintf(text, sizeof text, "'%c%02d %02d %05.2f'", sky.declination < 0 ? '-' : '+',
                      deg, min, sec);
        cards = {{"FOCALLEN", Number(sky.focalLength)}, {"XPIXSZ", Number(pixel)},
                 {"YPIXSZ", Number(pixel)}, {"OBJCTDEC", text}};
        return cards;
    }
    // The untransposed trail: stars drift west along (cos t, sin t); north is a quarter
    // turn from it, with the sky's parity (east left of north up).
    const double t = tilt, s = scale / 3600; // degrees per pixel
    double cd[2][2] = {{-s * std::cos(t), -s * std::sin(t)}, {-s * std::sin(t), s * std::cos(t)}};
    double crpix[2] = {scene.centreX, scene.centreY}; // on the trail's centre line
    if (sky.mirrored) {
        // Along runs the other way: its pixel axis's column of the matrix turns over.
        cd[0][0] = -cd[0][0];
        cd[1][0] = -cd[1][0];
        crpix[0] = scene.width + 1 - crpix[0];
    }
    if (scene.vertical) {
        std::swap(cd[0][0], cd[0][1]);
        std::swap(cd[1][0], cd[1][1]);
        std::swap(crpix[0], crpix[1]);
    }
    cards = {{"CTYPE1", Quoted("RA---TAN")}, {"CTYPE2", Quoted("DEC--TAN")},
             {"CRVAL1", Number(sky.rightAscension)}, {"CRVAL2", Number(sky.declination)},
             {"CRPIX1", Number(crpix[0])}, {"CRPIX2", Number(crpix[1])},
             {"CUNIT1", Quoted("deg")}, {"CUNIT2", Quoted("deg")}};
    if (sky.style == SkyStyle::CdMatrix) {
        cards.insert(cards.end(), {{"CD1_1", Number(cd[0][0])}, {"CD1_2", Number(cd[0][1])},
                                   {"CD2_1", Number(cd[1][0])}, {"CD2_2", Number(cd[1][1])}});
    } else {
        // CD = [[a cos r, -b sin r], [a sin r, b cos r]] with CDELT1 = a, CDELT2 = b.
        const double r = std::atan2(cd[1][0], cd[0][0]);
        const double a = std::hypot(cd[0][0], cd[1][0]);
        const double b = cd[1][1] * std::cos(r) - cd[0][1] * std::sin(r);
        cards.insert(cards.end(), {{"CDELT1", Number(a)}, {"CDELT2", Number(b)},
                                   {"CROTA2", Number(r * 180 / kPi)}});
    }
    return cards;
}

} // namespace lumentrace::synthetic
