#pragma once
// The figure an observer attaches to an occultation report from the event fit: the whole
// profile with the fitted model against UTC (the rows on a second axis) where the times are
// known, a close view of each of the four edges with its 95 %
// interval shaded, the residuals below each plot, and the key numbers in the title.
// Qt Gui only (QImage, QPainter): no window, no display.

#include <QImage>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "eventfit/event_fit.h"

namespace lumentrace::fitfigure {

// A comparison star's profile in the target's rows, drawn in a lane of its own on its own
// scale under the residuals, so that a cloud's dip is seen beside the event.
struct ComparisonLane {
    std::vector<double> rows;    // the target's row of each sample
    std::vector<double> values;  // the comparison's intensity, image units
    double windowFrom = 0;       // the window compared over, target rows
    double windowTo = 0;
    std::string verdict;         // UTF-8, the comparison's line
};

struct FitPictureInput {
    std::span<const float> profile;              // the intensities fitted, one per row
    const eventfit::FitResult* fit = nullptr;    // must be a fit without a problem
    const eventfit::FittedTimes* times = nullptr;  // null: the title gives rows, not times
    std::string name;         // UTF-8, first in the title (the profile's file name)
    std::string eventDate;    // UTF-8, beside the times; may be empty
    double threshold = 1e-3;  // false-alarm probability below which an event counts
    // UTF-8, after the verdict in the title when another check overrules it (a comparison
    // star that dims with the target); empty otherwise.
    std::string verdictNote;
    // Seconds per row along the trail, for the sensitivity in seconds; 0: in rows only.
    double secondsPerSample = 0;
    // UTF-8, a line of its own under the first: the observer, the site, the object and the
    // date (forms::ObservationHeading); empty: no such line.
    std::string heading;
    // A comparison star measured over the event: its lane under the residuals.
    std::optional<ComparisonLane> comparison;
};

// A comparison lane's value range: its light on the target's trail from trailStart to
// trailEnd (the middle nine tenths, clear of the ends), so that a cloud's dip of a few
// percent fills the lane rather than the dark sky beside the trail; room above for a label.
std::pair<double, double> LaneScale(const std::vector<double>& along, const std::vector<double>& values,
                                    double trailStart, double trailEnd);

// The figure, `width` pixels wide (at least 800).
QImage RenderFitPicture(const FitPictureInput& input, int width = 1400);

// The figure's PNG bytes; empty when it cannot be encoded.
std::string FitPicturePng(const FitPictureInput& input, int width = 1400);

// Writes the figure as PNG through fileio::WriteReplacing; "" or the problem, naming the
// file (UTF-8).
std::string WriteFitPicture(const std::filesystem::path& png, const FitPictureInput& input,
                            int width = 1400);

}  // namespace lumentrace::fitfigure
