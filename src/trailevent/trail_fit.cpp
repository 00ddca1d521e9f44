#include "trailevent/trail_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "fitcommand/fit_json.h"
#include "fitcommand/fit_text.h"
#include "numerics/statistics.h"
#include "rules/civil_date.h"
#include "rules/item_reader.h"

namespace lumentrace::trailevent {

namespace {

namespace fs = std::filesystem;


std::string Format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

fs::path Beside(const fs::path& base, const char* suffix)
{
    fs::path path = base;
    path += suffix;
    return path;
}

} // namespace

std::string TrailFit::Problem() const
{
    if (!profile.ok) return profile.problem;
    if (!ok()) return comparison->message;
    return {};
}

double BlurSigmaOf(const trail::Extraction& extraction)
{
    return extraction.line.fwhm / std::max(1, extraction.bin) / numerics::kFwhmPerSigma;
}

trail::EventWindow EventWindowOf(const eventfit::FitResult& fit)
{
    const double margin = fit.blurFwhm; // samples
    return {fit.edges[eventfit::kDisappearance].value - margin,
            fit.edges[eventfit::kReappearance].value + margin};
}

TrailFit FitTrail(const trail::Image& image, const trail::TrailResult& run,
                  const trail::TrailOptions& trailOptions, const std::string& profileName,
                  const TrailFitOptions& options)
{
    TrailFit out;
    out.threshold = options.fit.threshold;
    // The very bytes the files will hold, read back as LOAD reads them, so that the numbers
    // are lumentrace-fit's on the saved profile.
    const std::string profileBytes = trail::ProfileText(run.extraction);
    const std::string infoBytes = trail::InformationText(run.times, run.uncertainty);
    std::istringstream profileStream(profileBytes);
    ProfileRead read = ReadProfile(profileStream);
    if (read.hasProblem) {
        out.profile.given = profileName;
        out.profile.problem =
            profileName + ": the extracted profile cannot be read back (" + read.problem.what + ")";
        return out;
    }
    ProfileFiles files;
    files.ok = true;
    files.profilePath = profileName;
    files.infoPath = fs::path(profileName).replace_extension(".txt");
    files.intensities = std::move(read.intensities);
    ItemReader infoReader{std::string_view(infoBytes)};
    files.info = ReadInfoItems(infoReader);

    eventfit::FitOptions fitOptions = options.fit;
    if (!fitOptions.knownBlurSigma && run.extraction.line.fwhm > 0)
        fitOptions.knownBlurSigma = BlurSigmaOf(run.extraction);
    out.profile =
        fitcommand::FitReadProfile(profileName, std::move(files), profileBytes, fitOptions);
    out.timeBase = run.timeBase;
    if (!out.profile.ok) return out;
    // The information file holds the times rounded to 0.01 s, as LOAD takes them; the fit
    // takes the header's exact ones, on the time base.
    const trail::TimeBase& base = run.timeBase;
    if (base.usable) {
        out.profile.eventDate = CivilDateText(base.day);
        const eventfit::ExposureClock clock = ClockOf(base, run.extraction);
        const eventfit::FittedTimes times =
            eventfit::TimesOfFitOnClock(out.profile.fit, clock, base.clockSigma);
        if (times.outcome == EventTimesOutcome::Computed) {
            out.profile.times = times;
            out.profile.timesNote.clear();
        } else {
            out.profile.times.reset();
            out.profile.timesNote = "the fitted trail ends give no time scale";
        }
        // The secondary events and the sensitivity on the same exact clock as the main event.
        out.profile.secondaryTimes.clear();
        for (const eventfit::SecondaryEvent& e : out.profile.fit.secondary)
            out.profile.secondaryTimes.push_back(
                eventfit::TimesOfSecondaryOnClock(out.profile.fit, e, clock, base.clockSigma));
        out.profile.secondsPerSample = eventfit::SecondsPerSampleOnClock(out.profile.fit, clock);
    } else if (run.times.found) {
        out.profile.times.reset();
        out.profile.timesNote = base.refusal;
        // No time from the rounded texts either: the time base refused them.
        out.profile.secondaryTimes.clear();
        out.profile.secondsPerSample = 0;
    }

    if (options.compare && out.profile.fit.found) {
        out.comparison = trail::CompareTrail(image, run.extraction, trailOptions.extract,
                                             *options.compare, EventWindowOf(out.profile.fit));
    } else if (options.compare) {
        // The best candidate of a fit that found nothing may sit anywhere, even at a trail's
        // end where no comparison covers it: nothing is compared.
        out.comparison.emplace();
        out.comparison->problem = trail::ComparisonProblem::NoEvent;
        out.comparison->message = "nothing to compare: the fit found no significant event";
    }
    if (out.comparison && out.comparison->ok)
        out.confirmed = out.profile.fit.found && !out.comparison->dims;
    return out;
}

eventfit::ExposureClock ClockOf(const trail::TimeBase& base, const trail::Extraction& extraction)
{
    eventfit::ExposureClock clock;
    clock.open = base.open;
    clock.close = base.close;
    if (base.startCut || base.endCut) {
        // The cut end is the image's edge: only the other one is the shutter's.
        clock.anchor = base.startCut ? eventfit::ExposureClock::Anchor::End
                                     : eventfit::ExposureClock::Anchor::Start;
        const double bin = std::max(1, extraction.bin);
        clock.samplesPerSecond = base.expectedRate / bin;
        clock.samplesPerSecondSigma = base.expectedRateSigma / bin;
    }
    return clock;
}

std::string TimeBaseJson(const trail::TimeBase& base)
{
    using fitcommand::JsonNumber;
    using fitcommand::JsonString;
    std::string warnings;
    for (const std::string& w : base.warnings)
        warnings += (warnings.empty() ? "" : ", ") + JsonString(w);
    return "{\"expected_rate\": " + JsonNumber(base.expectedRate) +
           ", \"expected_rate_sigma\": " + JsonNumber(base.expectedRateSigma) +
           ", \"rate_from\": " + JsonString(base.rateFrom) +
           ", \"measured_rate\": " + JsonNumber(base.measuredRate) +
           ", \"rate_ratio\": " + JsonNumber(base.rateRatio) +
           ", \"rate_ratio_sigma\": " + JsonNumber(base.rateRatioSigma) +
           ", \"direction\": " + JsonString(base.direction) +
           ", \"start_delay\": " + JsonNumber(base.startDelay) +
           ", \"end_delay\": " + JsonNumber(base.endDelay) +
           ", \"clock_sigma\": " + JsonNumber(base.clockSigma) +
           ", \"time_source\": " + JsonString(trail::TimeSourceName(base.source)) +
           ", \"start_cut\": " + (base.startCut ? "true" : "false") +
           ", \"end_cut\": " + (base.endCut ? "true" : "false") +
           ", \"warnings\": [" + warnings + "]}";
}

FitFiles FitFilesOf(const fs::path& base)
{
    return {Beside(base, "-fit.txt"), Beside(base, "-fit.png"), Beside(base, "-fit.json")};
}

std::vector<options::NamedFile> SavedFiles(const fs::path& base, bool fit)
{
    std::vector<options::NamedFile> files = {{"the profile", Beside(base, ".csv")},
                                             {"the information file", Beside(base, ".txt")}};
    if (fit) {
        const FitFiles f = FitFilesOf(base);
        files.push_back({"the fit's report", f.report});
        files.push_back({"the fit's figure", f.picture});
        files.push_back({"the fit's JSON", f.json});
    }
    return files;
}

std::string ReportText(const TrailFit& fit)
{
    std::string text = fitcommand::FitTable(fit.profile, fit.threshold);
    if (!fit.profile.ok) return text;
    if (fit.comparison) {
        text += fit.comparison->ok ? "Comparison: " + fit.comparison->verdict + ".\n"
                : fit.comparison->problem == trail::ComparisonProblem::NoEvent
                    ? "Comparison: " + fit.comparison->message + ".\n"
                    : "Comparison star refused: " + fit.comparison->message + "\n";
        if (fit.comparison->ok)
            text += "  its flux over rows " + Format("%.1f", fit.comparison->fromRow) + " to " +
                    Format("%.1f", fit.comparison->toRow) +
                    " of its own profile: " + Format("%.1f", fit.comparison->measured) +
                    " per sample against " + Format("%.1f", fit.comparison->expected) +
                    " either side, a drop of " + Format("%.1f", fit.comparison->dropSigmas) +
                    " of its sigma\n";
    }
    if (fit.profile.fit.found)
        text += !fit.confirmed ? "Event not checked: no comparison star.\n"
                : *fit.confirmed ? "Event confirmed: no comparison star dims with it.\n"
                                 : "Event not confirmed: the comparison star dims with it.\n";
    text += "Clock: " + trail::ClockStatement(fit.timeBase) + ".\n";
    for (const std::string& w : fit.timeBase.warnings)
        text += "Time base: " + w + "\n";
    return text;
}

std::string JsonLine(const TrailFit& fit)
{
    std::string line = fitcommand::FitJsonLine(fit.profile);
    if (!fit.profile.ok || line.empty() || line.back() != '}') return line;
    line.pop_back();
    line += std::string(", \"confirmed\": ") +
            (!fit.confirmed ? "null" : *fit.confirmed ? "true" : "false");
    if (fit.comparison) {
        const trail::Comparison& c = *fit.comparison;
        line += ", \"comparison\": {\"ok\": " + std::string(c.ok ? "true" : "false");
        if (!c.ok) {
            line += ", \"problem\": " + fitcommand::JsonString(c.message) + "}";
        } else {
            line += ", \"dims\": " + std::string(c.dims ? "true" : "false") +
                    ", \"drop_sigmas\": " + fitcommand::JsonNumber(c.dropSigmas) +
                    ", \"ratio\": " + fitcommand::JsonNumber(c.ratio) +
                    ", \"ratio_sigma\": " + fitcommand::JsonNumber(c.ratioSigma) +
                    ", \"verdict\": " + fitcommand::JsonString(c.verdict) + "}";
        }
    }
    return line + ", \"time_base\": " + TimeBaseJson(fit.timeBase) + "}";
}

} // namespace lumentrace::trailevent
