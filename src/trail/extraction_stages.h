#pragma once
// The stages of ExtractTrail, each a function of its own so that each can be tested on a
// small fixture: geometry and gain, the pixels along the line, saturation, cosmic rays, the
// sky, the cross profile, the weights (aperture or optimal), the gain estimate and the
// trail's ends and samples. Internal to the trail library and its tests.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trail/frame.h"
#include "trail/trail.h"

namespace lumentrace::trail::stages {

constexpr double kProfileStep = 0.1; // pixels per bin of the stacked cross profile
// Least share of a column's cross profile that must be usable for a measurement; columns
// with less are interpolated from their neighbours.
constexpr double kMinProfilePresent = 0.1;

// One column's pixels across the aperture, as a range of the flat arrays.
struct ColumnPixels {
    int first = 0; // index into the flat arrays
    int count = 0;
};

// The aperture pixels of every column extracted, in flat arrays.
struct Columns {
    int lo = 0, hi = -1; // along range extracted, FITS counting
    std::vector<ColumnPixels> index;
    std::vector<double> offset; // across offset of each pixel from the line, pixels
    std::vector<double> value;  // image units, NaN when blank, saturated or outside the image
    std::vector<double> sky;    // sky under each pixel, image units
    std::vector<char> rejected; // cosmic ray found by the optimal extraction's fit
    std::vector<char> cosmic;   // cosmic ray found before extraction (value set to NaN)
    std::vector<int> firstAcross; // across coordinate of each column's first pixel, FITS counting
    size_t Of(int a) const { return static_cast<size_t>(a - lo); }
    size_t Size() const { return static_cast<size_t>(hi - lo + 1); }
};

// --- Geometry and gain --------------------------------------------------------------------

// Aperture and sky bands from the trail's FWHM (pixels; 0 when unknown) or a given half-width.
ApertureGeometry GeometryOf(double fwhm, const std::optional<double>& halfWidth);

// Gain and read noise from the options, else from the header's cards; unknown stays 0.
void GainAndReadNoise(const Image& image, const ExtractOptions& options, Extraction& ex);

// --- Pixels along the line ----------------------------------------------------------------

// The along range whose aperture lies wholly inside the image; false when there is none.
bool ColumnsInside(const TrailFrame& frame, const TrailLine& line, const ApertureGeometry& g,
                   Columns& cols);

// Each column's aperture pixels: their count and offsets (values are left for GatherPixels).
void LayOutColumns(const TrailLine& line, const ApertureGeometry& g, Columns& cols);

// Per column and side, the sky band's clipped mean, and the sums for the sky's variance.
struct SkyBands {
    std::vector<double> left, right; // clipped means, image units; NaN without pixels
    std::vector<double> squares;     // sum of squares about the means, both sides
    std::vector<double> dof;         // degrees of freedom of those squares
};

// Reads the aperture pixels and the sky bands; pixels at or above `saturated` are left out
// and counted per column in `saturatedCount`. The bands keep clear of the neighbours listed.
SkyBands GatherPixels(const TrailFrame& frame, const TrailLine& line, const ApertureGeometry& g,
                      double saturated, Columns& cols, std::vector<int>& saturatedCount);

// Whether most columns measured have a sky band on one side only (the image's edge cuts
// off the other).
bool SkyFromOneSide(const SkyBands& bands);

// Clipped mean of one sky band (within 4 sigma of its median, sigma from the MAD), the sum
// of squares about it and the number of values kept; `work` is scratch.
void ClippedBand(const std::vector<double>& v, std::vector<double>& work, double& mean, double& ss,
                 double& count);

// --- Saturation ---------------------------------------------------------------------------

// Where no level is known, leaves out the aperture pixels on a plateau at their maximum.
void MaskPlateau(Columns& cols, std::vector<int>& saturatedCount);

// The totals and the warning for the saturated pixels in [from, to].
void ReportSaturation(const Columns& cols, const std::vector<int>& saturatedCount, int from,
                      int to, bool vertical, Extraction& ex);

// --- Cosmic rays --------------------------------------------------------------------------

// Marks aperture pixels that stand far above the same image row in the columns on both
// sides (Columns::cosmic) and leaves them out (NaN); returns the number marked. Needs the
// sky under each pixel (ModelSky).
int FindCosmicRays(Columns& cols);

// The pixels FindCosmicRays marked in the along range [from, to], as image points (x, y),
// FITS counting.
std::vector<std::pair<int, int>> CosmicRayPoints(const Columns& cols, bool vertical, int from,
                                                 int to);

// --- Sky ----------------------------------------------------------------------------------

struct SkyModel {
    std::vector<double> variance;  // noise variance of one sky pixel per column, image units²
    std::vector<double> perColumn; // sky level under the trail per column, image units
    double typicalVariance = 0;    // median of the variances (NaN when none was measured)
};

// Smooths the bands along the trail, sets each aperture pixel's sky (a plane between the two
// bands) and blanks pixels without one. `floorVariance` (image units²) is the read noise's.
SkyModel ModelSky(const SkyBands& bands, const ApertureGeometry& g, double floorVariance,
                  Columns& cols);

// --- Cross profile ------------------------------------------------------------------------

// Fraction of the column flux in a pixel whose centre lies at a given offset from the line;
// noise may leave it below 0 in the wings. Each bin holds the mean offset of the pixels that
// fell in it (pixels): a trail along the pixel rows puts every pixel at the same few
// offsets, and a line drawn through bin centres would cut the core's peak by a per cent
// or more at the very offsets it is read at.
struct StackedProfile {
    double halfRange = 0;
    std::vector<double> fraction;
    std::vector<double> position; // offset each bin's value stands for, pixels (ascending)

    // Straight lines between the bins' values at their positions.
    double At(double d) const
    {
        const double x = (d + halfRange) / kProfileStep;
        if (x < -0.5 || x > static_cast<double>(fraction.size()) - 0.5) return 0;
        const size_t last = fraction.size() - 1;
        size_t i = std::min(last, static_cast<size_t>(x + 0.5)); // the nearest bin
        if (d < position[i] && i > 0) --i;
        if (i == last || d <= position[i]) return fraction[i];
        const double span = position[i + 1] - position[i];
        const double t = span > 0 ? std::clamp((d - position[i]) / span, 0.0, 1.0) : 0.0;
        return fraction[i] + (fraction[i + 1] - fraction[i]) * t;
    }
};

// Columns that carry the trail well enough to shape the cross profile, and (in `smooth`) the
// flux smoothed along the trail that each one's pixels are divided by.
std::vector<char> ShapingColumns(const Columns& cols, const std::vector<double>& flux,
                                 const std::vector<int>& blanks, std::vector<double>& smooth);

// Where the stacked profile (fraction per bin, NaN where no pixel fell) stays within its
// noise (`errors`, standard errors per bin) of a fitted bell, takes the bell: in a faint
// trail's wings the bins' own noise would otherwise set the weights' normalisation, and so
// the flux of the whole trail, as loosely as an aperture sum does.
// `positions` (pixels, as StackedProfile's) default to the bins' centres.
void ShrinkToBell(std::vector<double>& fraction, const std::vector<double>& errors,
                  double halfRange, const std::vector<double>* positions = nullptr);

// The cross profile stacked over the chosen columns, each divided by its flux.
StackedProfile StackProfile(const Columns& cols, const std::vector<double>& flux,
                            const std::vector<char>& useColumn, double halfWidth);

// --- Weights ------------------------------------------------------------------------------

// Flux and noise per column, image units.
struct ColumnFlux {
    std::vector<double> flux, sigma;
    std::vector<int> blanks;   // aperture pixels without a value (blank, saturated, cosmic)
    std::vector<int> rejected; // pixels the optimal fit rejected as cosmic rays
};

// Sums over the aperture with fractional weights at its edges; the noise is the sky's.
ColumnFlux ApertureSums(const Columns& cols, const ApertureGeometry& g,
                        const std::vector<double>& skyVariance);

// The aperture method: sums with blank pixels made up by the profile's weight; with a gain,
// the star's photon noise added.
void ApertureMethod(const Columns& cols, const ApertureGeometry& g, double gain, ColumnFlux& f);

// One column of Horne's optimal extraction: the weighted flux and its inverse variance,
// rejecting the worst pixel beyond the threshold while `reject` holds. `p` is the column's
// normalised profile, `vs` the sky variance, `inverseGain` ADU per electron (0: unknown).
struct OptimalFit {
    double flux = 0;
    double inverseVariance = 0;
    int rejected = 0;
};
OptimalFit FitColumn(Columns& cols, size_t k, const std::vector<double>& p, double start,
                     double vs, double inverseGain, bool reject, int blanks);

// The optimal method, two passes; estimates the gain in the first when ex.gain is unknown
// and `estimateGain` holds.
void OptimalMethod(Columns& cols, const ApertureGeometry& g, const SkyModel& sky,
                   bool estimateGain, ColumnFlux& f, Extraction& ex);

// --- Gain ---------------------------------------------------------------------------------

// The gain's inverse (image units per electron) from pairs of signal (image units) and
// squared residual over the sky variance, or nullopt when the star's photon noise does not
// stand out of the sky's. `pairs` is reordered and may be thinned.
std::optional<double> InverseGainFromResiduals(std::vector<std::pair<double, double>>& pairs,
                                               double skyVariance);

// --- Trail ends and samples ---------------------------------------------------------------

struct TrailEnds {
    bool found = false;
    long first = -1, last = -1; // indexes of the first and last columns above half the level
    double start = 0, end = 0;  // sub-pixel crossings, along coordinates
};

// Where a lightly smoothed profile crosses half the trail's level (smoothed more for a faint
// trail, whose noise `sigma` would cross it beyond its ends); `lo` is the along coordinate of
// index 0.
TrailEnds FindEnds(const std::vector<double>& flux, const std::vector<double>& sigma, int lo);

// Without a gain, the aperture's noise on the trail is the scatter between neighbouring
// columns when that is larger than the sky's.
void ScatterNoise(const TrailEnds& ends, const std::vector<double>& flux,
                  std::vector<double>& sigma);

// Columns without a measurement take the value between their measured neighbours; returns
// how many of them lie in [from, to] (indexes).
int InterpolateGaps(std::vector<double>& flux, std::vector<double>& sigma, long from, long to);

// Bins the columns [from, to] into samples in time order, with the summary figures.
void MakeSamples(const Columns& cols, const ColumnFlux& f, const SkyModel& sky, int from, int to,
                 const ExtractOptions& options, Extraction& ex);

// "the strongest line", and " near X,Y" (FITS pixels) with a point: how a refusal names what
// it looked at.
std::string StrongestLine(const std::optional<std::pair<double, double>>& near);

} // namespace lumentrace::trail::stages
