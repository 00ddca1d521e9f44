// Extraction along the fitted line, in stages (extraction_stages.h): the pixels of each
// column and the sky bands beyond the aperture, saturated pixels and cosmic rays left out,
// the sky smoothed along the trail, then either the aperture sum or Horne's (1986) optimal
// extraction with an empirical cross profile; the samples are cut to the trail's extent
// and binned.

#include <algorithm>
#include <cmath>
#include <limits>

#include "trail/extraction_stages.h"
#include "trail/frame.h"
#include "trail/robust.h"
#include "trail/saturation.h"
#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

constexpr int kMargin = 30; // columns kept before the trail's start and after its end

// The choices and the image that no extraction can start from; "" when all is well.
std::string CheckInputs(const Image& image, const ExtractOptions& options, ProblemKind& kind)
{
    const std::string& name = image.name;
    kind = ProblemKind::Choice;
    if (options.bin < 1) return name + ": the bin must be 1 or more columns";
    if (options.halfWidth && !(*options.halfWidth > 0 && *options.halfWidth <= kMaxHalfWidth))
        return name + ": the half-width must be more than 0 and at most " +
               std::to_string(static_cast<int>(kMaxHalfWidth)) + " pixels";
    kind = ProblemKind::NothingFound;
    if (image.pixels.size() !=
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height) ||
        image.width < 1 || image.height < 1)
        return name + ": the image holds no pixels";
    return "";
}

} // namespace

ExtractResult ExtractTrail(const Image& image, const TrailLine& line, const ExtractOptions& options)
{
    using namespace stages;
    ExtractResult result;
    Extraction& ex = result.extraction;
    const std::string& name = image.name;
    ex.method = options.method;
    ex.reverse = options.reverse;
    ex.bin = options.bin;
    ex.line = line;
    result.problem = CheckInputs(image, options, result.kind);
    if (!result.problem.empty()) return result;

    const ApertureGeometry& g = ex.geometry = GeometryOf(line.fwhm, options.halfWidth);
    GainAndReadNoise(image, options, ex);

    // The pixels: saturated ones are left out like blank ones, in the aperture and in the
    // sky bands.
    const TrailFrame frame(image, line.vertical);
    const Saturation saturation = SaturationOf(image);
    const double saturated =
        saturation.known ? saturation.threshold : std::numeric_limits<double>::infinity();
    Columns cols;
    if (!ColumnsInside(frame, line, g, cols)) {
        result.problem = name + ": the trail's aperture does not fit inside the image";
        return result;
    }
    const size_t n = cols.Size();
    LayOutColumns(line, g, cols);
    std::vector<int> saturatedCount;
    const SkyBands bands = GatherPixels(frame, line, g, saturated, cols, saturatedCount);
    if (!saturation.known) MaskPlateau(cols, saturatedCount);
    if (SkyFromOneSide(bands))
        ex.messages.push_back({Severity::Info, "The trail runs near the image's edge: its sky is "
                                               "measured on one side only."});

    // The sky under the aperture, then the flux by the method chosen.
    const double floorVariance =
        ex.gain > 0 && ex.readNoise > 0 ? std::pow(ex.readNoise / ex.gain, 2) : 0.0;
    const SkyModel sky = ModelSky(bands, g, floorVariance, cols);
    ex.skySigma = std::isnan(sky.typicalVariance) ? 0 : std::sqrt(sky.typicalVariance);
    // Cosmic rays out before any flux is measured, for either method.
    FindCosmicRays(cols);
    ColumnFlux f = ApertureSums(cols, g, sky.variance);
    if (options.method == Method::Aperture) {
        ApertureMethod(cols, g, ex.gain, f);
    } else {
        // A saturated trail's profile is cut off at its core, and the residuals about it
        // would tell a gain of nothing but that.
        size_t saturatedColumns = 0;
        for (const int c : saturatedCount)
            saturatedColumns += c > 0 ? 1 : 0;
        OptimalMethod(cols, g, sky, !(ex.gain > 0) && saturatedColumns * 20 < n, f, ex);
    }

    // The trail's ends, and the range written: the trail with a margin on either side.
    const TrailEnds ends = FindEnds(f.flux, f.sigma, cols.lo);
    if (!ends.found) {
        result.problem = name + ": no trail signal along the fitted line";
        return result;
    }
    ex.trailStart = ends.start;
    ex.trailEnd = ends.end;
    const int from = std::max(cols.lo, static_cast<int>(std::lround(ex.trailStart)) - kMargin);
    const int to = std::min(cols.hi, static_cast<int>(std::lround(ex.trailEnd)) + kMargin);
    ex.firstColumn = from;
    ex.lastColumn = to;
    ex.cosmicRays = CosmicRayPoints(cols, line.vertical, from, to);
    {
        std::vector<double> levels;
        for (int a = from; a <= to; ++a)
            if (const double v = sky.perColumn[cols.Of(a)]; v == v) levels.push_back(v);
        ex.skyLevel = levels.empty() ? 0 : robust::Median(levels);
    }
    // Without a gain (none given, and none the residuals could tell) the star's own photon
    // noise is unknown, and the sky's alone would overstate the S/N of a bright trail.
    if (!(ex.gain > 0)) ScatterNoise(ends, f.flux, f.sigma);

    // Columns without a measurement (blank or rejected pixels over most of the profile) take
    // the value between their measured neighbours: a 0 there would look like an occultation.
    if (const int interpolated = InterpolateGaps(f.flux, f.sigma, static_cast<long>(cols.Of(from)),
                                                 static_cast<long>(cols.Of(to))))
        ex.messages.push_back(
            {Severity::Warning, std::to_string(interpolated) +
                                    " columns had too few usable pixels; their values are "
                                    "interpolated from the neighbouring columns."});
    ReportSaturation(cols, saturatedCount, from, to, line.vertical, ex);

    const int count = (to - from + 1) / options.bin;
    if (count > kTableRows) {
        const int needed = (to - from + 1 + kTableRows - 1) / kTableRows;
        result.problem = name + ": the trail gives " + std::to_string(count) +
                         " samples, more than the " + std::to_string(kTableRows) +
                         " a profile can hold";
        result.kind = ProblemKind::TooManySamples;
        result.suggestedBin = std::max(2, needed);
        return result;
    }
    if (count < 1) {
        result.problem = name + ": the trail is shorter than one bin";
        return result;
    }
    MakeSamples(cols, f, sky, from, to, options, ex);
    result.ok = true;
    return result;
}

} // namespace lumentrace::trail
