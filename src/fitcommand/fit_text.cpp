#include "fitcommand/fit_text.h"

#include <cmath>
#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "rules/cp1252.h"

namespace lumentrace::fitcommand {

namespace {

using eventfit::Estimate;
using eventfit::FitResult;
using eventfit::Interval;

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

const char* const kEdgeNames[4] = {"trail start", "disappearance", "reappearance", "trail end"};

std::string Range(const Interval& i, int decimals)
{
    return Format("%.*f .. %.*f", decimals, i.low, decimals, i.high);
}

// One row of an estimate: value, sigma and the three intervals, in fixed columns.
std::string EstimateRow(const std::string& label, const std::string& extra, const Estimate& e,
                        int decimals, int valueWidth)
{
    const int rangeWidth = 2 * (valueWidth) + 4;
    return Format("  %-15s%s%*.*f %8.*f   %-*s %-*s %s\n", label.c_str(), extra.c_str(), valueWidth,
                  decimals, e.value, decimals, e.sigma, rangeWidth,
                  Range(e.interval68, decimals).c_str(), rangeWidth,
                  Range(e.interval95, decimals).c_str(), Range(e.interval997, decimals).c_str());
}

std::string Heading(const std::string& first, int valueWidth, const std::string& extra = {})
{
    const int rangeWidth = 2 * valueWidth + 4;
    return Format("  %-15s%s%*s %8s   %-*s %-*s %s\n", "", extra.c_str(), valueWidth, first.c_str(),
                  "sigma", rangeWidth, "68.3 % interval", rangeWidth, "95 % interval",
                  "99.7 % interval");
}

// An edge in image columns: the same estimate through the linear map of the first field.
Estimate InColumns(const Estimate& e, const ImageColumns& c)
{
    auto map = [&](const Interval& i) {
        const double a = c.At(i.low), b = c.At(i.high);
        return Interval{std::min(a, b), std::max(a, b)};
    };
    Estimate out;
    out.value = c.At(e.value);
    out.sigma = std::fabs(c.step) * e.sigma;
    out.interval68 = map(e.interval68);
    out.interval95 = map(e.interval95);
    out.interval997 = map(e.interval997);
    return out;
}

std::string Level(double v)
{
    return Format("%-10s", std::isfinite(v) ? Format("%.2f", v).c_str() : "-");
}

}  // namespace

std::string ProbabilityText(double p)
{
    if (!std::isfinite(p)) return "-";
    if (p < 1e-12) return "< 1e-12";
    if (p >= 0.01) return Format("%.3f", p);
    return Format("%.2g", p);
}

std::string ShortFigure(double value, int decimals)
{
    const double shown = std::pow(10.0, 1 - decimals);  // the least value with two digits in `decimals` places
    if (value > 0 && value < shown)
        decimals = std::min(9, 1 - static_cast<int>(std::floor(std::log10(value))));
    return Format("%.*f", decimals, value);
}

namespace {

// The shortest total event that would have been seen: "0.45 s", or "5.6 rows" without a time
// scale.
std::string TotalEventFigure(const eventfit::Sensitivity& s, double secondsPerSample)
{
    return secondsPerSample > 0 ? ShortFigure(s.totalEventSamples99 * secondsPerSample, 2) + " s"
                                : ShortFigure(s.totalEventSamples99, 1) + " rows";
}

}  // namespace

std::string SensitivityWords(const eventfit::Sensitivity& s, double secondsPerSample)
{
    return "a total event of " + TotalEventFigure(s, secondsPerSample) + " or longer would have been seen";
}

std::string Verdict(const FitResult& fit, double threshold)
{
    if (fit.verdict == eventfit::Verdict::Marginal)
        return "Marginal: the false-alarm probability " + ProbabilityText(fit.falseAlarmProbability) +
               " has a 95 % range of " + ProbabilityText(fit.falseAlarmRange.low) + " to " +
               ProbabilityText(fit.falseAlarmRange.high) + ", across the threshold " + Format("%g", threshold) +
               Format(" after %d simulations.", fit.falseAlarmSimulations);
    if (fit.found)
        return "Significant event found: false-alarm probability " +
               ProbabilityText(fit.falseAlarmProbability) + ", below " + Format("%g", threshold) +
               ".";
    return "No significant event: the best candidate, shown above, has a false-alarm "
           "probability of " +
           ProbabilityText(fit.falseAlarmProbability) + " (an event needs below " +
           Format("%g", threshold) + ").";
}

// Secondary events: kind, edges in rows with their 99.7 % half-widths, times, depth, and
// their own false-alarm probabilities.
std::string SecondaryLines(const ProfileFit& p)
{
    const FitResult& fit = p.fit;
    if (fit.secondary.empty()) return fit.found ? "Secondary events: none found elsewhere on the trail\n" : "";
    std::string out = Format("Secondary events: %zu found elsewhere on the trail\n", fit.secondary.size());
    for (size_t i = 0; i < fit.secondary.size(); ++i) {
        const eventfit::SecondaryEvent& e = fit.secondary[i];
        const bool dip = e.kind == eventfit::SecondaryKind::Dip;
        auto half = [](const eventfit::Estimate& x) { return 0.5 * (x.interval997.high - x.interval997.low); };
        out += dip ? Format("  dip   rows %.2f +/- %.2f to %.2f +/- %.2f", e.disappearance.value, half(e.disappearance),
                            e.reappearance->value, half(*e.reappearance))
                   : Format("  step  %s at row %.2f +/- %.2f", e.rise ? "rise" : "drop", e.disappearance.value,
                            half(e.disappearance));
        if (i < p.secondaryTimes.size() && p.secondaryTimes[i].outcome == EventTimesOutcome::Computed) {
            const eventfit::FittedTimes& t = p.secondaryTimes[i];
            out += dip ? ", " + t.disappearance.utc + " to " + t.reappearance.utc + " UTC"
                       : ", " + t.disappearance.utc + " UTC";
        }
        out += Format(", d = %.2f, false-alarm probability ", e.depthFraction) +
               ProbabilityText(e.falseAlarmProbability) + "\n";
    }
    return out;
}

std::string SensitivityLine(const ProfileFit& p)
{
    const eventfit::Sensitivity& s = p.fit.sensitivity;
    if (!s.measured) return "";
    if (p.secondsPerSample > 0)
        return "Sensitivity: a total event of " + TotalEventFigure(s, p.secondsPerSample) + " (" +
               ShortFigure(s.totalEventSamples99, 1) + " samples) or longer would have been seen, a 50 % deep one of " +
               ShortFigure(s.halfDepthEventSamples99 * p.secondsPerSample, 2) +
               " s (99 % of the time, anywhere on the trail)\n";
    return "Sensitivity: a total event of " + ShortFigure(s.totalEventSamples99, 1) +
           " samples or longer would have been seen, a 50 % deep one of " + ShortFigure(s.halfDepthEventSamples99, 1) +
           " samples (99 % of the time, anywhere on the trail)\n";
}

std::string FitTable(const ProfileFit& p, double threshold)
{
    if (!p.ok) return p.problem + "\n";
    const FitResult& fit = p.fit;
    std::string out;
    // Beside a profile named without a folder, the information file is named so too.
    const std::string info = Cp1252ToUtf8(PathText(
        std::filesystem::path(p.given).has_parent_path() ? p.infoPath : p.infoPath.filename()));
    out += "Profile " + p.given + Format(": %zu samples", p.intensities.size());
    if (p.infoFound)
        out += ", information file " + info + "\n";
    else
        out += ", no information file\n";
    if (p.infoFound && !(p.exposure.start.empty() && p.exposure.end.empty()))
        out += "  event date " + (p.eventDate.empty() ? std::string("(none)") : p.eventDate) +
               ", exposure " + Cp1252ToUtf8(p.exposure.start) + " to " +
               Cp1252ToUtf8(p.exposure.end) + Format(" UTC, timing uncertainty %g s\n",
                                                     p.timingUncertainty);
    out += "\n";

    out += "Edges in rows: row 0 is the profile's first line, sample k covers k - 0.5 to "
           "k + 0.5\n";
    out += Heading("row", 9);
    for (size_t i = 0; i < 4; ++i) out += EstimateRow(kEdgeNames[i], "", fit.edges[i], 2, 9);
    if (p.columns) {
        out += Format("Edges in image columns, from the profile's first field (%+g columns per "
                      "row)\n",
                      p.columns->step);
        out += Heading("column", 9);
        for (size_t i = 0; i < 4; ++i)
            out += EstimateRow(kEdgeNames[i], "", InColumns(fit.edges[i], *p.columns), 2, 9);
    }
    out += "\n";

    if (p.times) {
        const eventfit::FittedTimes& t = *p.times;
        out += "Times: UTC with each time's own date, and seconds from 0 h UTC of the event "
               "date (past 86400 after midnight)\n";
        // A time past midnight carries the next day's date, as a report must give it.
        const auto utc = [&](const eventfit::TimeEstimate& e) {
            const std::string date = eventfit::DateOfTime(p.eventDate, e.seconds.value);
            return Format("%-24s", ((date.empty() ? "" : date + " ") + e.utc).c_str());
        };
        out += Heading("seconds", 10, Format("%-24s", "UTC"));
        out += EstimateRow("disappearance", utc(t.disappearance), t.disappearance.seconds, 3, 10);
        out += EstimateRow("reappearance", utc(t.reappearance), t.reappearance.seconds, 3, 10);
        out += EstimateRow("mid-time", utc(t.mid), t.mid.seconds, 3, 10);
        out += EstimateRow("duration", Format("%-24s", ""), t.duration, 3, 10);
        out += "  These are the times to submit, with their intervals; --forms writes them as the "
               "archives take them.\n";
    } else {
        out += "Times: none; " + p.timesNote + "\n";
    }
    out += "\n";

    out += "Levels and noise (intensity units of the profile)\n";
    out += "  off the trail (S)   " + Level(fit.offLevel) + "\n";
    out += "  bright (S + B)      " + Level(fit.brightLevel) +
           Format(" at the event's middle; trend of B %.4g per sample\n", fit.trendPerSample);
    out += "  dim (S + d B)       " + Level(fit.dimLevel) +
           Format(" d = %.3f (0 for a total event)\n", fit.depthFraction);
    out += Format("  DNR                 %-10.2f the drop over the noise per sample on the trail\n",
                  fit.dnr);
    out += std::isfinite(fit.magDrop) ? Format("  magnitude drop      %.2f\n", fit.magDrop)
                                      : std::string("  magnitude drop      - (no light left in the event)\n");
    out += Format("  blur                FWHM %.2f samples (sigma %.2f)", fit.blurFwhm,
                  fit.blurSigma);
    if (fit.knownBlurFwhm) out += Format("; %.2f given", *fit.knownBlurFwhm);
    out += "\n";
    out += "  noise per sample    " + Format("%.4g", fit.noiseBright) +
           " on the trail, " + Format("%.4g", fit.noiseDim) + " in the gap and off the trail\n";
    out += Format("  noise correlation   %.3f between neighbouring samples", fit.noiseCorrelation);
    if (!fit.arCoefficients.empty()) {
        out += Format("; autoregressive model of order %zu:", fit.arCoefficients.size());
        for (double a : fit.arCoefficients) out += Format(" %.3f", a);
    }
    out += "\n\n";
    out += "False-alarm probability " + ProbabilityText(fit.falseAlarmProbability) +
           ": the chance that noise alone makes a dip as significant anywhere on the trail\n";
    out += Verdict(fit, threshold) + "\n";
    out += SecondaryLines(p);
    out += SensitivityLine(p);
    if (!fit.outliers.empty()) {
        out += Format("Outliers: %zu row%s left out of the fit (set to the model):", fit.outliers.size(),
                      fit.outliers.size() == 1 ? "" : "s");
        for (size_t row : fit.outliers) out += Format(" %zu", row);
        out += "\n";
    }
    // The levels' columns leave blanks at some line ends.
    std::string trimmed;
    for (size_t from = 0; from < out.size();) {
        size_t to = out.find('\n', from);
        std::string line = out.substr(from, to - from);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        trimmed += line + "\n";
        from = to + 1;
    }
    return trimmed;
}

}  // namespace lumentrace::fitcommand
