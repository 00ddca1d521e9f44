#include "trailevent/event_readouts.h"

#include <cmath>
#include <cstdio>

#include "fitcommand/fit_text.h"

namespace lumentrace::trailevent {

namespace {

std::string Format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A spread in seconds to two significant digits: a sub-millisecond one must not read as 0.
const char* const kSeconds = "%.2g";

// Bounds whose half-widths differ by less than this share show one ±.
constexpr double kSymmetric = 0.1;

// "±a (68 %), ±b (95 %)" in `unit`.
std::string Spreads(const eventfit::Estimate& e, const char* pattern, const char* unit)
{
    return PlusMinus(e.value, e.interval68, pattern) + unit + " (68 %), " +
           PlusMinus(e.value, e.interval95, pattern) + unit + " (95 %)";
}

} // namespace

std::string PlusMinus(double value, const eventfit::Interval& interval, const char* pattern)
{
    const double up = interval.high - value, down = value - interval.low;
    const double larger = std::max(std::fabs(up), std::fabs(down));
    if (!(larger > 0) || std::fabs(up - down) <= kSymmetric * larger)
        return "\u00b1" + Format(pattern, 0.5 * (up + down));
    return "+" + Format(pattern, up) + " \u2212" + Format(pattern, down);
}

namespace {

// What the profile could have seen, for positives and negatives alike.
std::string SensitivityText(const fitcommand::ProfileFit& p)
{
    return fitcommand::SensitivityWords(p.fit.sensitivity, p.secondsPerSample);
}

std::string SecondaryText(const fitcommand::ProfileFit& p)
{
    const eventfit::FitResult& f = p.fit;
    if (f.secondary.empty()) return "none";
    std::string out;
    for (size_t i = 0; i < f.secondary.size(); ++i) {
        const eventfit::SecondaryEvent& e = f.secondary[i];
        if (i) out += "; ";
        const bool timed = i < p.secondaryTimes.size() && p.secondaryTimes[i].outcome == EventTimesOutcome::Computed;
        if (e.reappearance) {
            out += "dip " + (timed ? p.secondaryTimes[i].disappearance.utc + " to " + p.secondaryTimes[i].reappearance.utc
                                   : Format("rows %.1f", e.disappearance.value) + Format(" to %.1f", e.reappearance->value));
        } else {
            out += std::string(e.rise ? "rise " : "drop ") +
                   (timed ? p.secondaryTimes[i].disappearance.utc : Format("row %.1f", e.disappearance.value));
        }
        out += Format(" (d %.2f, p ", e.depthFraction) + fitcommand::ProbabilityText(e.falseAlarmProbability) + ")";
    }
    return out;
}

}  // namespace

EventReadouts EventReadoutsOf(const TrailFit& fit)
{
    EventReadouts out;
    if (!fit.profile.ok) {
        out.headline = "No fit: " + fit.profile.problem;
        return out;
    }
    const eventfit::FitResult& f = fit.profile.fit;
    const std::string probability = fitcommand::ProbabilityText(f.falseAlarmProbability);
    if (!f.found) {
        // The best candidate is not an event: no times that could be copied as one.
        out.headline = "No significant event: false-alarm probability " + probability +
                       " (an event needs below " + Format("%g", fit.threshold) + ")";
        out.rows.push_back({"False alarm", probability});
        if (f.sensitivity.measured) out.rows.push_back({"Sensitivity", SensitivityText(fit.profile)});
        return out;
    }
    out.significant = true;
    const bool compared = fit.comparison && fit.comparison->ok;
    out.headline = !compared ? "Significant event (not checked: no comparison star)"
                   : fit.comparison->dims ? "Event not confirmed: the comparison star dims with it"
                                          : "Significant event, confirmed by the comparison star";
    if (const auto& times = fit.profile.times) {
        out.note = "These are the times to submit: Save writes them with their intervals, and "
                   "lumentrace-trail --fit --forms as the archives take them.";
        out.rows.push_back({"D", times->disappearance.utc + " UTC " +
                                     Spreads(times->disappearance.seconds, kSeconds, " s")});
        out.rows.push_back({"R", times->reappearance.utc + " UTC " +
                                     Spreads(times->reappearance.seconds, kSeconds, " s")});
        out.rows.push_back({"Duration", Format("%.3f s ", times->duration.value) +
                                            Spreads(times->duration, kSeconds, " s")});
        out.rows.push_back(
            {"Mid-time", times->mid.utc + " UTC " + Spreads(times->mid.seconds, kSeconds, " s")});
    } else {
        // Without exposure times the edges stay in rows, as the marks' X: readouts count.
        const eventfit::Estimate& d = f.edges[eventfit::kDisappearance];
        const eventfit::Estimate& r = f.edges[eventfit::kReappearance];
        out.rows.push_back({"D", "row " + Format("%.2f ", d.value) + Spreads(d, "%.2f", "")});
        out.rows.push_back({"R", "row " + Format("%.2f ", r.value) + Spreads(r, "%.2f", "")});
        out.rows.push_back({"Duration", Format("%.2f rows", r.value - d.value) +
                                            " (no exposure times: " + fit.profile.timesNote + ")"});
    }
    out.rows.push_back({"False alarm", probability});
    out.rows.push_back({"DNR", Format("%.1f", f.dnr)});
    out.rows.push_back({"Magnitude drop", std::isfinite(f.magDrop) ? Format("%.2f", f.magDrop)
                                                                   : "total (no light left)"});
    out.rows.push_back({"Secondary", SecondaryText(fit.profile)});
    if (!f.outliers.empty()) {
        std::string rows = "rows";
        for (size_t k : f.outliers) rows += " " + std::to_string(k);
        out.rows.push_back({"Outliers", rows + " left out of the fit"});
    }
    if (f.sensitivity.measured) out.rows.push_back({"Sensitivity", SensitivityText(fit.profile)});
    if (fit.comparison)
        out.rows.push_back(
            {"Comparison", fit.comparison->ok ? fit.comparison->verdict : fit.comparison->message});
    return out;
}

} // namespace lumentrace::trailevent
