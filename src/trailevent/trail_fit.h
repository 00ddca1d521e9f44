#pragma once
// The event fit run on a trail extraction, as `lumentrace-trail --fit` and the picker run
// it: the profile and information file that the extraction writes, read back as LOAD reads
// them and fitted as lumentrace-fit fits them, with the cross-trail width as the blur's
// starting value; and, when asked for, a comparison star over the fitted event window.
// Standard C++ only: the figure is drawn by trailevent/picture.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitcommand/profile_fit.h"
#include "options/command_line.h"
#include "trail/comparison.h"
#include "trail/trail.h"

namespace lumentrace::trailevent {

struct TrailFitOptions {
    // The fit's options; without knownBlurSigma the extraction's cross-trail width gives it.
    eventfit::FitOptions fit;
    // A point on a comparison star's trail, FITS pixels.
    std::optional<std::pair<double, double>> compare;
};

struct TrailFit {
    // What lumentrace-fit gives for the profile file, named as given.
    fitcommand::ProfileFit profile;
    double threshold = 1e-3; // the false-alarm probability below which an event counts
    // Asked for and the fit succeeded: the comparison, refused or not.
    std::optional<trail::Comparison> comparison;
    // Checked against a comparison star: true for a significant event that it does not put
    // down to a cloud, false otherwise; unset without a comparison (not checked).
    std::optional<bool> confirmed;
    // The trail's time base, which the times were made on (JSON "time_base").
    trail::TimeBase timeBase;

    // The fit and the comparison asked for both succeeded; without a significant event
    // there is nothing to compare, which is no failure.
    bool ok() const
    {
        return profile.ok && (!comparison || comparison->ok ||
                              comparison->problem == trail::ComparisonProblem::NoEvent);
    }
    // The first of their problems, naming the file or the image (UTF-8).
    std::string Problem() const;
};

// The blur along the trail as the extraction measured it across: a round star image is as
// wide along the trail as across it. Gaussian sigma in samples.
double BlurSigmaOf(const trail::Extraction& extraction);

// The comparison's window: from D less the fitted blur's FWHM to R plus it, rows.
trail::EventWindow EventWindowOf(const eventfit::FitResult& fit);

// The exact clock of a time base for the fit, in samples of `extraction`'s profile.
eventfit::ExposureClock ClockOf(const trail::TimeBase& base, const trail::Extraction& extraction);

// The time base's JSON object: expected_rate, measured_rate, rate_ratio, rate_ratio_sigma,
// direction, start_delay, end_delay, clock_sigma, time_source, warnings.
std::string TimeBaseJson(const trail::TimeBase& base);

// `run` must be ok; `profileName` is the profile's file as it will be written (BASE.csv),
// for the report; `trailOptions` are the ones `run` was made with.
TrailFit FitTrail(const trail::Image& image, const trail::TrailResult& run,
                  const trail::TrailOptions& trailOptions, const std::string& profileName,
                  const TrailFitOptions& options);

// The files written beside BASE.csv and BASE.txt: BASE-fit.txt, BASE-fit.png and
// BASE-fit.json (JsonLine's object, with "confirmed" and "time_base", for programs that
// read the result).
struct FitFiles {
    std::filesystem::path report;
    std::filesystem::path picture;
    std::filesystem::path json;
};
FitFiles FitFilesOf(const std::filesystem::path& base);

// What a run writes for BASE, as a refusal names them: the profile, the information file and,
// fitted, the fit's report, figure and JSON. The command and the picker check these against
// the image, so that a file named like an output is never written over.
std::vector<options::NamedFile> SavedFiles(const std::filesystem::path& base, bool fit);

// lumentrace-fit's table for the profile, then the comparison's lines: what the command
// prints after the trail's summary and writes as the report. UTF-8, lines end in '\n'.
std::string ReportText(const TrailFit& fit);

// lumentrace-fit's JSON object for the profile with "confirmed" (null without a comparison),
// "time_base" and, with a comparison, "comparison" added: {"ok", "problem" | "dims",
// "drop_sigmas", "ratio", "ratio_sigma", "verdict"}.
std::string JsonLine(const TrailFit& fit);

} // namespace lumentrace::trailevent
