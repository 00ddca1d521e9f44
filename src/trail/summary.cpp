// The figures of a result and the command's summary made of them.

#include <charconv>
#include <cmath>
#include <string>

#include "trail/trail.h"

namespace lumentrace::trail {

namespace {

// printf's "%.{digits}f" in the C locale, whatever the process's.
std::string Fixed(double value, int digits)
{
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

// printf's "%.{digits}g" in the C locale.
std::string Significant(double value, int digits)
{
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return error == std::errc() ? std::string(text, end) : std::string("nan");
}

} // namespace

std::string DriftLine(const TrailResult& result)
{
    const TimeBase& base = result.timeBase;
    const Extraction& ex = result.extraction;
    const char* along = ex.line.vertical ? "rows" : "columns";
    std::string s = "Drift:      time runs toward " + std::string(ex.reverse ? "lower " : "higher ") +
                    along + " (" +
                    (base.direction == "wcs"      ? "by the WCS"
                     : base.direction == "option" ? "as asked"
                                                  : "the default; no WCS tells it") +
                    ")";
    if (std::isfinite(base.expectedRate))
        s += "; expected " + Significant(base.expectedRate, 6) + " +- " +
             Significant(base.expectedRateSigma, 2) + " px/s (" + base.rateFrom + ")";
    if (std::isfinite(base.measuredRate))
        s += ", measured " + Significant(base.measuredRate, 6) + " px/s";
    if (std::isfinite(base.rateRatio))
        s += ", ratio " + Fixed(base.rateRatio, 4) + " +- " + Fixed(base.rateRatioSigma, 4);
    return s;
}

ResultFigures FiguresOf(const TrailResult& result)
{
    const Extraction& ex = result.extraction;
    const TrailLine& line = ex.line;
    ResultFigures f;
    f.intercept = Fixed(line.intercept, 3);
    f.slope = Fixed(line.slope, 6);
    if (f.slope.front() != '-') f.slope.insert(0, "+");
    f.tilt = Fixed(line.TiltDegrees(), 2);
    f.scatter = Fixed(line.rmsResidual, 2);
    f.fwhm = Fixed(line.fwhm, 2);
    f.halfWidth = Fixed(ex.geometry.halfWidth, 2);
    f.skyInner = Fixed(ex.geometry.skyInner, 2);
    f.skyOuter = Fixed(ex.geometry.skyOuter, 2);
    f.trailStart = Fixed(ex.trailStart, 1);
    f.trailEnd = Fixed(ex.trailEnd, 1);
    f.medianFlux = Significant(ex.medianFlux, 7);
    f.signalToNoise = Fixed(ex.signalToNoise, 1);
    f.skyNoise = Significant(ex.skySigma, 4);
    f.skyLevel = Significant(ex.skyLevel, 6);
    if (ex.gain > 0) f.gain = Significant(ex.gain, 3);
    if (ex.readNoise > 0) f.readNoise = Significant(ex.readNoise, 3);
    return f;
}

std::string Summary(const TrailResult& result)
{
    const Extraction& ex = result.extraction;
    const TrailLine& line = ex.line;
    const ResultFigures f = FiguresOf(result);
    const std::string along = line.vertical ? "row" : "column";
    std::string s;
    s += "Trail:      " + std::string(line.vertical ? "vertical" : "horizontal") + ", " +
         (line.vertical ? "x" : "y") + " = " + f.intercept + " " + f.slope + " * " +
         (line.vertical ? "y" : "x") + " (tilt " + f.tilt + " degrees), " +
         std::to_string(line.columnsUsed) + " columns fitted, " +
         std::to_string(line.columnsRejected) + " rejected, scatter " + f.scatter + " px\n";
    s += "Width:      FWHM " + f.fwhm + " px; aperture +-" + f.halfWidth + " px, sky " +
         f.skyInner + ".." + f.skyOuter + " px\n";
    s += "Extracted:  " + along + "s " + std::to_string(ex.firstColumn) + ".." +
         std::to_string(ex.lastColumn) + ", " + std::to_string(ex.samples.size()) + " samples" +
         (ex.bin > 1 ? " of " + std::to_string(ex.bin) + " " + along + "s" : "") +
         (ex.reverse ? ", time toward lower coordinates" : "") + "; trail from " + f.trailStart +
         " to " + f.trailEnd + "\n";
    s += "Flux:       median " + f.medianFlux + " per sample, S/N " + f.signalToNoise +
         " per sample, method " +
         (ex.method == Method::Optimal ? "optimal (Horne 1986)" : "aperture") + "\n";
    std::string noise =
        "Noise:      sky noise " + f.skyNoise + " per pixel on a sky level of " + f.skyLevel;
    if (!f.gain.empty())
        noise += ", gain " + f.gain + " e-/ADU (" + ex.gainSource + ")";
    else
        noise += ", gain unknown (sky noise only)";
    if (!f.readNoise.empty())
        noise += ", read noise " + f.readNoise + " e- (" + ex.readNoiseSource + ")";
    if (ex.rejectedPixels) noise += ", " + std::to_string(ex.rejectedPixels) + " pixels left out";
    if (!ex.cosmicRays.empty())
        noise += " (" + std::to_string(ex.cosmicRays.size()) + " as cosmic rays)";
    s += noise + "\n";
    const TimeBase& base = result.timeBase;
    if (result.times.found && !base.usable) {
        s += "Times:      none: " + base.refusal + "; start and end written as 00:00:00.00\n";
    } else if (result.times.found) {
        std::string keys;
        for (const std::string& k : result.times.keywords)
            keys += (keys.empty() ? "" : ", ") + k;
        s += "Times:      " + result.times.date + " " + result.times.start + " to " +
             result.times.end + " UTC (from " + keys +
             (base.startDelay != 0 || base.endDelay != 0 ? ", with the camera's delays" : "") +
             (base.startCut || base.endCut ? ", the cut end from the drift rate" : "") + ")\n";
    } else {
        s += "Times:      none in the header; start and end written as 00:00:00.00\n";
    }
    s += DriftLine(result) + "\n";
    s += "Clock:      " + ClockStatement(base) + "\n";
    for (const Message& m : result.messages)
        s += std::string(m.severity == Severity::Warning ? "Warning:    " : "Note:       ") +
             m.text +
             (m.remedy == Remedy::ChooseDirection
                  ? "; use --horizontal or --vertical if the fit is wrong."
                  : "") +
             "\n";
    return s;
}

} // namespace lumentrace::trail
