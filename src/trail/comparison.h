#pragma once
// A comparison star: a second trail on the same image, extracted with the target's method,
// aligned in time with the target, and its flux over the event compared with its own level
// before and after. A cloud or a tracking fault dims every star at once; an occultation
// dims only the target. Qt-free, like the rest of the trail library.

#include <string>
#include <utility>

#include "trail/trail.h"

namespace lumentrace::trail {

// Why a comparison was refused.
enum class ComparisonProblem {
    None,
    OffTrail,   // no trail near the point given
    SameTrail,  // the trail found there is the target's own
    TooShort,   // the comparison's trail does not cover the event window and its flanks
    Extraction, // the comparison's trail was found but could not be extracted
    NoEvent,    // not measured: the fit found no significant event to compare over
};

// The event's time window in the target's profile rows (row k covers k - 0.5 .. k + 0.5):
// from the disappearance less the blur's margin to the reappearance plus it.
struct EventWindow {
    double fromRow = 0;
    double toRow = 0;
};

struct Comparison {
    bool ok = false;
    ComparisonProblem problem = ComparisonProblem::None;
    std::string message; // UTF-8, naming the image, when !ok

    Extraction extraction; // the comparison's own profile, in its time order
    // Its rows in the target's time: target row = rowOffset + rowScale * comparison row.
    double rowOffset = 0;
    double rowScale = 1;
    // The window in the comparison's rows, and the reference flanks either side of it.
    double fromRow = 0;
    double toRow = 0;
    int windowSamples = 0;
    int referenceSamples = 0;

    double expected = 0;   // its level over the window from the flanks (a line), per sample
    double measured = 0;   // its mean flux over the window, per sample
    double ratio = 1;      // measured / expected
    double ratioSigma = 0; // one sigma of the ratio, from the flanks' scatter and correlation
    double dropSigmas = 0; // (expected - measured) / sigma of that difference
    bool dims = false;     // it dims by more than 3 sigma: not an occultation

    // One line for the summary and the report: the verdict with its figures.
    std::string verdict;
};

inline constexpr double kComparisonDimSigmas = 3.0;
// A drop between these (sigmas) is called marginal, whichever side of 3 it falls.
inline constexpr double kComparisonMarginalFrom = 2.0;
inline constexpr double kComparisonMarginalTo = 4.0;

// The verdict's line for a drop of `dropSigmas` and the flux ratio with its sigma.
std::string ComparisonVerdict(double dropSigmas, double ratio, double ratioSigma);

// Finds and extracts the trail near `point` (FITS pixels) as `target` was extracted (the
// same method, bin, direction in time, gain and read noise), aligns it by its own trail
// start and end, and compares its flux over `window` with its level either side.
Comparison CompareTrail(const Image& image, const Extraction& target, const ExtractOptions& options,
                        std::pair<double, double> point, const EventWindow& window);

} // namespace lumentrace::trail
