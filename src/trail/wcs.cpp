// The drift from the WCS through wcslib: the header's cards are written back as 80-column
// records for wcspih, which accepts a CD matrix, PC + CDELT and CDELT + CROTA2 alike.

#include "trail/wcs.h"

#include <wcs.h>
#include <wcshdr.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

#include "trail/numbers.h"

namespace lumentrace::trail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kArcsecPerRadian = 206264.806;
// A plate solution gives the scale to about this share, and the trail's declination
// exactly; a focal length as typed in a capture program is good to about a percent.
constexpr double kWcsScaleShare = 5e-4;
constexpr double kFocalLengthShare = 0.01;
// Beyond this angle between the WCS's drift and the trail, the WCS is not the image's.
constexpr double kMaxMisalignmentDegrees = 5.0;

const std::string* Find(const std::vector<HeaderCard>& header, const char* key)
{
    for (const HeaderCard& card : header)
        if (card.key == key) return &card.value;
    return nullptr;
}

bool StartsWith(const std::string& s, const char* head)
{
    return s.rfind(head, 0) == 0;
}

// Cards that wcspih reads, as FITS records: numbers as they are, texts quoted.
std::string WcsRecords(const std::vector<HeaderCard>& header, int& count)
{
    static const char* const kHeads[] = {"CTYPE", "CRPIX", "CRVAL", "CDELT", "CROTA",  "CD1_",
                                         "CD2_",  "PC1_",  "PC2_",  "CUNIT", "LONPOLE", "LATPOLE",
                                         "RADESYS", "EQUINOX", "EPOCH", "WCSAXES", "PV1_", "PV2_"};
    std::string records;
    count = 0;
    for (const HeaderCard& card : header) {
        bool wanted = false;
        for (const char* head : kHeads)
            wanted = wanted || StartsWith(card.key, head);
        if (!wanted || card.key.size() > 8) continue;
        // wcspih's scanner echoes a record it cannot parse to standard output: a number
        // that is not one is left out, and text goes only where text belongs.
        const bool text = StartsWith(card.key, "CTYPE") || StartsWith(card.key, "CUNIT") ||
                          card.key == "RADESYS";
        if (!text && !CardNumber(&card.value)) continue;
        if (text && card.value.size() > 60) continue;
        char record[96];
        if (!text) {
            std::snprintf(record, sizeof record, "%-8s= %20s", card.key.c_str(),
                          card.value.c_str());
        } else {
            std::string quoted;
            for (char c : card.value)
                quoted += c == '\'' ? std::string("''") : std::string(1, c);
            std::snprintf(record, sizeof record, "%-8s= '%-8s'", card.key.c_str(),
                          quoted.c_str());
        }
        std::string padded(record);
        padded.resize(80, ' ');
        records += padded;
        ++count;
    }
    return records;
}

// The drift vector at pixel (x, y) from the WCS, pixels per second, and the declination
// there; false with the reason when the WCS cannot give them.
bool WcsDrift(const std::vector<HeaderCard>& header, double x, double y, double& vx, double& vy,
              double& declination, std::string& why)
{
    int count = 0;
    std::string records = WcsRecords(header, count);
    bool hasAxes = false;
    for (const HeaderCard& card : header)
        hasAxes = hasAxes || card.key == "CTYPE1";
    if (!hasAxes) return false;
    // One header at a time: wcslib's parsers are not documented as safe to run side by side.
    static std::mutex parsing;
    const std::lock_guard<std::mutex> lock(parsing);
    int rejected = 0, found = 0;
    wcsprm* all = nullptr;
    if (wcspih(records.data(), count, WCSHDR_all, 0, &rejected, &found, &all) != 0 || found < 1) {
        why = "the header's WCS cannot be read";
        if (all) wcsvfree(&found, &all);
        return false;
    }
    wcsprm* w = all; // the primary description
    bool ok = false;
    if (wcsset(w) != 0 || w->naxis != 2 || w->lng < 0 || w->lat < 0) {
        why = "the header's WCS is not a celestial one of two axes";
    } else {
        double pixel[2] = {x, y}, image[2], phi, theta, world[2];
        int status[1];
        if (wcsp2s(w, 1, 2, pixel, image, &phi, &theta, world, status) != 0) {
            why = "the header's WCS does not reach the trail";
        } else {
            declination = world[w->lat];
            // Ten seconds of drift: the star's right ascension falls against the field's.
            const double step = 10.0;
            double later[2] = {world[0], world[1]};
            later[w->lng] -= kSiderealArcsecPerSecond * step / 3600.0;
            double back[2];
            if (wcss2p(w, 1, 2, later, &phi, &theta, image, back, status) != 0) {
                why = "the header's WCS does not reach the trail";
            } else {
                vx = (back[0] - x) / step;
                vy = (back[1] - y) / step;
                ok = std::isfinite(vx) && std::isfinite(vy) && std::hypot(vx, vy) > 0;
                if (!ok) why = "the header's WCS gives no drift at the trail";
            }
        }
    }
    wcsvfree(&found, &all);
    return ok;
}

std::optional<double> Number(const std::vector<HeaderCard>& header, const char* key)
{
    return CardNumber(Find(header, key));
}

} // namespace

bool ReadDeclination(const std::string& text, double& degrees)
{
    std::string s = text;
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    if (s.empty()) return false;
    if (auto plain = CardNumber(&s)) {
        if (std::fabs(*plain) > 90) return false;
        degrees = *plain;
        return true;
    }
    const bool negative = s.front() == '-';
    if (s.front() == '-' || s.front() == '+') s.erase(0, 1);
    double parts[3] = {0, 0, 0};
    const char* p = s.c_str();
    int n = 0;
    while (*p && n < 3) {
        const char* end = nullptr;
        parts[n] = ParseNumberC(p, &end);
        if (end == p || !std::isfinite(parts[n]) || parts[n] < 0) return false;
        ++n;
        p = end;
        while (*p == ' ' || *p == ':' || *p == 'd' || *p == 'm' || *p == '\'' || *p == '"' ||
               *p == 's')
            ++p;
    }
    if (*p || n < 2 || parts[1] >= 60 || parts[2] >= 60) return false;
    const double value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    if (value > 90) return false;
    degrees = negative ? -value : value;
    return true;
}

SkyDrift SkyDriftOf(const std::vector<HeaderCard>& header, const TrailLine& line, int width,
                    int height)
{
    SkyDrift drift;
    const double alongMiddle = line.vertical ? (height + 1) / 2.0 : (width + 1) / 2.0;
    const auto [x, y] = line.PointAt(alongMiddle);
    const double tilt = std::atan(line.slope);
    double vx = 0, vy = 0, declination = 0;
    std::string why;
    if (WcsDrift(header, x, y, vx, vy, declination, why)) {
        const double along = line.vertical ? vy : vx;
        const double across = line.vertical ? vx : vy;
        drift.rateKnown = true;
        drift.alongRate = std::fabs(along);
        drift.alongRateSigma = kWcsScaleShare * drift.alongRate;
        drift.timeSign = along > 0 ? 1 : -1;
        drift.declination = declination;
        drift.scale = kSiderealArcsecPerSecond * std::cos(declination * kDegree) /
                      std::hypot(vx, vy);
        drift.from = "WCS";
        const double angle = std::atan2(across * drift.timeSign, std::fabs(along)) - tilt;
        drift.misalignment = std::fabs(angle) / kDegree;
        if (drift.misalignment > kMaxMisalignmentDegrees) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "The header's WCS has stars drift %.1f degrees off the trail; it is "
                          "not this image's, and was not used.",
                          drift.misalignment);
            SkyDrift unused;
            unused.warnings.push_back(text);
            return unused;
        }
        return drift;
    } else if (!why.empty()) {
        drift.warnings.push_back("The header's WCS was not used: " + why + ".");
    }

    // Without a WCS: the scale from the optics, the declination from the pointing.
    const auto focal = Number(header, "FOCALLEN"); // mm
    auto pixel = Number(header, "XPIXSZ");         // micrometres, binned or not
    if (!pixel) pixel = Number(header, "PIXSIZE1");
    const char* decKey = Find(header, "OBJCTDEC") ? "OBJCTDEC" : "DEC";
    const std::string* decText = Find(header, decKey);
    double dec = 0;
    if (!focal || !pixel || !(*focal > 0) || !(*pixel > 0) || !decText) return drift;
    if (!ReadDeclination(*decText, dec)) {
        drift.warnings.push_back(std::string("The header's ") + decKey + " \"" + *decText +
                                 "\" is not a declination.");
        return drift;
    }
    // XPIXSZ is the pixel after binning as the capture programs write it, micrometres.
    const double scale = kArcsecPerRadian * *pixel * 1e-3 / *focal; // arcsec per pixel
    // The pointing's declination, not the trail's: the trail lies up to half a field away.
    const double acrossPixels = line.vertical ? std::fabs(x - (width + 1) / 2.0)
                                              : std::fabs(y - (height + 1) / 2.0);
    const double decSigma = acrossPixels * scale / 3600.0 + 1.0 / 60.0; // degrees
    const double rate = kSiderealArcsecPerSecond * std::cos(dec * kDegree) / scale;
    drift.rateKnown = rate > 0 && std::isfinite(rate);
    if (!drift.rateKnown) return drift;
    drift.alongRate = rate * std::cos(tilt);
    const double decShare = std::fabs(std::tan(dec * kDegree)) * decSigma * kDegree;
    drift.alongRateSigma = drift.alongRate * std::hypot(kFocalLengthShare, decShare);
    drift.declination = dec;
    drift.scale = scale;
    drift.from = std::string("FOCALLEN, ") + (Find(header, "XPIXSZ") ? "XPIXSZ" : "PIXSIZE1") +
                 " and " + decKey;
    // Said where it matters: a pixel size written before binning is off by the binning.
    if (const auto binning = Number(header, "XBINNING"); binning && *binning > 1) {
        char text[80];
        std::snprintf(text, sizeof text, " (the pixel size taken as binned %gx%g)", *binning,
                      *binning);
        drift.from += text;
    }
    return drift;
}

} // namespace lumentrace::trail
