#pragma once
// The search stage: the trail's inside, the starting values from the white-noise dip
// search, and the detection statistic under the measured correlation (with a second start
// where the search prefers another place than the fit).

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "eventfit/dip_search.h"
#include "eventfit/noise_model.h"
#include "eventfit/profile_model.h"

namespace lumentrace::eventfit {

// The trail's inside, clear of the blurred edges: where the dip search looks.
struct Inside {
    size_t first = 0;  // row
    size_t count = 0;  // samples
};
Inside InsideOf(double start, double end, double blur, size_t n);

// Starting values from the trail box and the white-noise dip search inside it; the
// trend's centre (the box's middle, samples) comes back in trendCentre.
Parameters StartingValues(std::span<const double> y, const TrailBox& box, double blur, double& trendCentre);

// Fewer inside samples than this and no dip is searched: the probability stays 1.
inline constexpr size_t kShortestSearch = 8;

struct Detection {
    Inside inside;
    DipGrid grid;
    std::vector<double> rho;          // the noise's autocorrelations, lag 0..n
    std::vector<double> sumVariance;  // of sums of 1..inside.count samples
    Dip observed;                     // index into the inside
    // The fit's edges moved onto the search's dip, when the two do not overlap.
    std::optional<Parameters> otherStart;
};
Detection SearchInside(std::span<const double> y, const Parameters& p, double trendCentre, const ArModel& ar);

}  // namespace lumentrace::eventfit
