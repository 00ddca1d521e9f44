#include "trail/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "trail/robust.h"

namespace lumentrace::trail {

namespace {

// Samples kept clear of a trail's own ends: the ramp of the shutter and the blur.
constexpr double kEndMargin = 3.0; // samples
// Reference flanks beside the window: at least this long, or as long as the window.
constexpr double kMinFlank = 20.0; // samples
constexpr double kFlankGap = 1.0;  // samples between the window and a flank
constexpr int kMinReference = 6;   // samples in both flanks together

std::string PointText(std::pair<double, double> point)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f,%.1f", point.first, point.second);
    return text;
}

// The problem less the image's name that FindTrail puts first.
std::string WithoutName(const std::string& problem, const std::string& name)
{
    const std::string prefix = name + ": ";
    return problem.rfind(prefix, 0) == 0 ? problem.substr(prefix.size()) : problem;
}

// A profile's rows against its along coordinates and its time.
struct Track {
    double along0 = 0; // along coordinate of row 0's centre, pixels
    double step = 1;   // along pixels per row, negative when time runs toward lower ones
    double timeStart = 0, timeEnd = 0; // along coordinates of the shutter's opening and closing

    double AlongOf(double row) const { return along0 + step * row; }
    double RowOf(double along) const { return (along - along0) / step; }
    double TimeOf(double along) const { return (along - timeStart) / (timeEnd - timeStart); }
    double AlongAt(double time) const { return timeStart + time * (timeEnd - timeStart); }
};

Track TrackOf(const Extraction& ex, double low, double high)
{
    Track track;
    const double dir = ex.reverse ? -1.0 : 1.0;
    track.step = dir * ex.bin;
    // A sample's column is the first of its bin in time order; its centre is half a bin on.
    track.along0 = ex.samples.empty() ? 0 : ex.samples.front().column + dir * (ex.bin - 1) / 2.0;
    track.timeStart = ex.reverse ? high : low;
    track.timeEnd = ex.reverse ? low : high;
    return track;
}

} // namespace

std::string ComparisonVerdict(double dropSigmas, double ratio, double ratioSigma)
{
    char text[200];
    // Between 2 and 4 sigma a drop is neither noise nor a cloud beyond doubt: said so.
    const bool marginal = dropSigmas >= kComparisonMarginalFrom && dropSigmas <= kComparisonMarginalTo;
    if (dropSigmas > kComparisonDimSigmas && !marginal)
        std::snprintf(text, sizeof text,
                      "the comparison star dims at the same time (%.1f \u03c3): cloud or tracking, "
                      "not an occultation",
                      dropSigmas);
    else if (dropSigmas > kComparisonDimSigmas)
        std::snprintf(text, sizeof text,
                      "the comparison star dims at the same time (%.1f \u03c3, marginal): perhaps "
                      "cloud or tracking",
                      dropSigmas);
    else if (marginal)
        std::snprintf(text, sizeof text,
                      "the comparison star keeps its level: flux ratio %.3f \u00b1 %.3f over the "
                      "event window (a drop of %.1f \u03c3, marginal)",
                      ratio, ratioSigma, dropSigmas);
    else
        std::snprintf(text, sizeof text,
                      "the comparison star keeps its level: flux ratio %.3f \u00b1 %.3f over the "
                      "event window",
                      ratio, ratioSigma);
    return text;
}

Comparison CompareTrail(const Image& image, const Extraction& target, const ExtractOptions& options,
                        std::pair<double, double> point, const EventWindow& window)
{
    Comparison out;
    const std::string& name = image.name;
    const std::string at = PointText(point);

    FindOptions find;
    find.direction = target.line.vertical ? Direction::Vertical : Direction::Horizontal;
    find.near = point;
    const FindResult found = FindTrail(image, find);
    if (!found.ok) {
        out.problem = ComparisonProblem::OffTrail;
        out.message =
            name + ": no comparison trail at " + at + " (" + WithoutName(found.problem, name) + ")";
        return out;
    }
    // Two trails closer than a star's width are one trail, or two that blend.
    const double middle = 0.5 * (target.trailStart + target.trailEnd);
    const double apart = std::fabs(found.line.AcrossAt(middle) - target.line.AcrossAt(middle));
    if (apart < std::max({target.line.fwhm, found.line.fwhm, 2.0})) {
        out.problem = ComparisonProblem::SameTrail;
        out.message = name + ": the comparison point " + at +
                      " lies on the target's own trail; choose another star's trail";
        return out;
    }

    ExtractResult extracted = ExtractTrail(image, found.line, options);
    if (!extracted.ok) {
        out.problem = ComparisonProblem::Extraction;
        out.message = name + ": the comparison trail at " + at + " cannot be measured (" +
                      WithoutName(extracted.problem, name) + ")";
        return out;
    }
    out.extraction = std::move(extracted.extraction);
    const Extraction& comp = out.extraction;

    // Every star drifts at the same rate while the shutter is open, so each trail's own start
    // and end mark the same two moments. An end at the image's edge marks nothing: that end
    // is placed from the other one with the target's length.
    const double length = target.trailEnd - target.trailStart; // along pixels
    double low = comp.trailStart, high = comp.trailEnd;
    const bool lowCut = comp.trailStart <= comp.firstColumn + 0.5;
    const bool highCut = comp.trailEnd >= comp.lastColumn - 0.5;
    if (lowCut && !highCut) low = high - length;
    if (highCut && !lowCut) high = low + length;
    const Track targetTrack = TrackOf(target, target.trailStart, target.trailEnd);
    const Track compTrack = TrackOf(comp, low, high);
    auto targetRowOf = [&](double compRow) {
        return targetTrack.RowOf(targetTrack.AlongAt(compTrack.TimeOf(compTrack.AlongOf(compRow))));
    };
    out.rowOffset = targetRowOf(0);
    out.rowScale = targetRowOf(1) - out.rowOffset;
    out.fromRow = (window.fromRow - out.rowOffset) / out.rowScale;
    out.toRow = (window.toRow - out.rowOffset) / out.rowScale;

    // The part of its trail that the image shows, in its rows, less the ends' ramps.
    const double rowA = compTrack.RowOf(comp.trailStart), rowB = compTrack.RowOf(comp.trailEnd);
    const double first = std::min(rowA, rowB) + kEndMargin;
    const double last = std::max(rowA, rowB) - kEndMargin;
    char text[200];
    if ((lowCut && highCut) || out.fromRow < first || out.toRow > last) {
        std::snprintf(text, sizeof text,
                      "%.1f to %.1f of the target's rows, not the event window %.1f to %.1f",
                      out.rowOffset + out.rowScale * first, out.rowOffset + out.rowScale * last,
                      window.fromRow, window.toRow);
        out.problem = ComparisonProblem::TooShort;
        out.message = name + ": the comparison trail at " + at +
                      " is shorter than the event window: it covers " + text;
        return out;
    }

    // Samples by row: the window, and flanks as long as the window either side of it.
    const double flank = std::max(kMinFlank, out.toRow - out.fromRow);
    std::vector<double> wx, wy, rx, ry;
    std::vector<int> side; // -1 before, +1 after, for the correlation within a flank
    const int n = static_cast<int>(comp.samples.size());
    for (int k = 0; k < n; ++k) {
        const double y = comp.samples[static_cast<size_t>(k)].intensity;
        if (k >= out.fromRow && k <= out.toRow) {
            wx.push_back(k);
            wy.push_back(y);
        } else if (k >= std::max(first, out.fromRow - kFlankGap - flank) &&
                   k <= out.fromRow - kFlankGap) {
            rx.push_back(k);
            ry.push_back(y);
            side.push_back(-1);
        } else if (k >= out.toRow + kFlankGap &&
                   k <= std::min(last, out.toRow + kFlankGap + flank)) {
            rx.push_back(k);
            ry.push_back(y);
            side.push_back(1);
        }
    }
    if (wx.empty()) {
        // A window narrower than a sample: the sample it falls in.
        const int k =
            std::clamp(static_cast<int>(std::lround(0.5 * (out.fromRow + out.toRow))), 0, n - 1);
        wx.push_back(k);
        wy.push_back(comp.samples[static_cast<size_t>(k)].intensity);
    }
    out.windowSamples = static_cast<int>(wx.size());
    out.referenceSamples = static_cast<int>(rx.size());
    if (out.referenceSamples < kMinReference) {
        out.problem = ComparisonProblem::TooShort;
        out.message = name + ": the comparison trail at " + at +
                      " is shorter than the event window with its flanks: too little of it "
                      "either side of the window to give its level";
        return out;
    }

    // Its level: a line through both flanks (transparency and vignetting drift slowly), or
    // their mean when only one side is there.
    const bool before = std::count(side.begin(), side.end(), -1) >= 3;
    const bool after = std::count(side.begin(), side.end(), 1) >= 3;
    const double m = static_cast<double>(rx.size());
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < rx.size(); ++i) {
        meanX += rx[i] / m;
        meanY += ry[i] / m;
    }
    double sxx = 0, sxy = 0;
    for (size_t i = 0; i < rx.size(); ++i) {
        sxx += (rx[i] - meanX) * (rx[i] - meanX);
        sxy += (rx[i] - meanX) * (ry[i] - meanY);
    }
    const bool line = before && after && sxx > 0;
    const double slope = line ? sxy / sxx : 0; // intensity per row
    double windowX = 0;
    for (double x : wx)
        windowX += x / static_cast<double>(wx.size());
    out.expected = meanY + slope * (windowX - meanX);
    for (double y : wy)
        out.measured += y / static_cast<double>(wy.size());

    // Its noise from the flanks' residuals: a robust scale, and the lag-1 correlation that
    // scintillation gives neighbouring samples, which widens the sigma of a mean.
    std::vector<double> residuals(rx.size());
    for (size_t i = 0; i < rx.size(); ++i)
        residuals[i] = ry[i] - (meanY + slope * (rx[i] - meanX));
    double lagged = 0, squares = 0;
    for (size_t i = 0; i < residuals.size(); ++i) {
        squares += residuals[i] * residuals[i];
        if (i + 1 < residuals.size() && side[i] == side[i + 1] && rx[i + 1] == rx[i] + 1)
            lagged += residuals[i] * residuals[i + 1];
    }
    const double rho = squares > 0 ? std::clamp(lagged / squares, 0.0, 0.9) : 0.0;
    std::vector<double> scratch = residuals;
    double sigma = robust::MadSigma(scratch, 0.0);
    if (!(sigma > 0)) sigma = std::sqrt(squares / m);
    const double inflation = (1 + rho) / (1 - rho);
    const double levelVariance =
        line ? 1.0 / m + (windowX - meanX) * (windowX - meanX) / sxx : 1.0 / m;
    const double differenceSigma =
        sigma * std::sqrt(inflation * (1.0 / static_cast<double>(wx.size()) + levelVariance));

    if (!(out.expected > 0) || !std::isfinite(out.expected)) {
        out.problem = ComparisonProblem::Extraction;
        out.message =
            name + ": the comparison trail at " + at + " shows no light beside the window";
        return out;
    }
    out.ratio = out.measured / out.expected;
    out.ratioSigma = differenceSigma / out.expected;
    out.dropSigmas = differenceSigma > 0 ? (out.expected - out.measured) / differenceSigma : 0;
    out.dims = out.dropSigmas > kComparisonDimSigmas;
    out.verdict = ComparisonVerdict(out.dropSigmas, out.ratio, out.ratioSigma);
    out.ok = true;
    return out;
}

} // namespace lumentrace::trail
