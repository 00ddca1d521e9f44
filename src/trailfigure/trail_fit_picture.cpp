/*
 * Gathers a trail's fit and its comparison star into the input of the fit figure, and writes the
 * resulting PNG to a file. An empty result from the first step means there is nothing to draw,
 * which the second reports as a problem.
 */
#include "trailfigure/trail_fit_picture.h"

#include "fileio/replace_file.h"
#include "fitfigure/fit_picture.h"

namespace lumentrace::trailfigure {

std::string TrailFitPicturePng(const trailevent::TrailFit& fit, const std::string& heading)
{
    if (!fit.profile.ok) return {};
    fitfigure::FitPictureInput input;
    input.profile = fit.profile.intensities;
    // The fit and the times are passed as pointers into `fit`, which must outlive the drawing
    // call.
    input.fit = &fit.profile.fit;
    input.times = fit.profile.times ? &*fit.profile.times : nullptr;
    input.name = std::filesystem::path(fit.profile.given).filename().string();
    input.eventDate = fit.profile.eventDate;
    input.threshold = fit.threshold;
    input.secondsPerSample = fit.profile.secondsPerSample;
    input.heading = heading;
    if (fit.comparison && fit.comparison->ok && !fit.comparison->extraction.samples.empty()) {
        const trail::Comparison& c = *fit.comparison;
        fitfigure::ComparisonLane lane;
        for (size_t k = 0; k < c.extraction.samples.size(); ++k) {
            // Puts the comparison's samples on the target's rows: with an offset of 12 and a scale
            // of 0.5, sample 10 falls on row 17. The window's ends below take the same mapping.
            lane.rows.push_back(c.rowOffset + c.rowScale * static_cast<double>(k));
            lane.values.push_back(c.extraction.samples[k].intensity);
        }
        lane.windowFrom = c.rowOffset + c.rowScale * c.fromRow;
        lane.windowTo = c.rowOffset + c.rowScale * c.toRow;
        lane.verdict = c.verdict;
        input.comparison = std::move(lane);
    }
    // The figure travels alone: it must not call a cloud an occultation.
    if (fit.confirmed == false)
        input.verdictNote = "not confirmed: the comparison star dims with it";
    else if (!fit.confirmed && fit.profile.fit.found)
        input.verdictNote = "not checked: no comparison star";
    return fitfigure::FitPicturePng(input);
}

std::string WriteTrailFitPicture(const std::filesystem::path& png, const trailevent::TrailFit& fit,
                                 const std::string& heading)
{
    const std::string bytes = TrailFitPicturePng(fit, heading);
    // Returns before the file is touched, so a picture already there stays.
    if (bytes.empty()) return png.string() + ": there is no fit to draw";
    const std::string why = fileio::WriteReplacing(png, bytes);
    return why.empty() ? std::string() : png.string() + ": cannot be written (" + why + ")";
}

} // namespace lumentrace::trailfigure
