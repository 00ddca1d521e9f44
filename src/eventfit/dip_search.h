#pragma once
// The search for the most significant dip inside the trail, and for the trail itself.
// Both run on cumulative sums; the dip search is also what the false-alarm simulations
// repeat on noise-only trails, so the two must stay one function.

#include <cstddef>
#include <span>
#include <vector>

namespace lumentrace::eventfit {

struct Dip {
    size_t first = 0;   // first sample of the dip, index into the searched span
    size_t length = 0;  // samples
    double statistic = 0;  // the dip's depth over its standard deviation under the null
};

// Durations and position steps searched: every duration up to 16 samples at every
// position, then durations 8 % apart at steps of an eighth of the duration.
struct DipGrid {
    std::vector<size_t> lengths;
    std::vector<size_t> steps;
};
DipGrid MakeDipGrid(size_t trailLength);

// sumVariance[L] is the variance of a sum of L consecutive unit-variance noise samples
// (L for white noise), for L up to the trail length. The trail is fitted by a straight
// line first and the statistic is normalized by the residuals' own scatter, so it does not
// depend on the levels, the trend or the noise level, only on the noise's correlation.
Dip SearchDip(std::span<const double> trail, const DipGrid& grid,
              std::span<const double> sumVariance, std::vector<double>& scratch);

// The same statistic for every start and every duration within the given bounds, to place
// the candidate to the sample after the grid search.
Dip RefineDip(std::span<const double> trail, std::span<const double> sumVariance, Dip coarse,
              size_t positionSlack, size_t lengthSlack, std::vector<double>& scratch);

// Variance of sums of 1..count consecutive samples of a process with these
// autocorrelations (index 0 unused, set to 0).
std::vector<double> SumVariances(std::span<const double> rho, size_t count);

struct TrailBox {
    size_t first = 0;  // first sample on the trail
    size_t last = 0;   // last sample on the trail
    double contrast = 0;  // (mean on - mean off) * sqrt(n_on n_off / n), intensity
    bool found = false;
};
// The box [first, last] that best splits the profile into a brighter middle and its
// surroundings, by least squares.
TrailBox FindTrail(std::span<const double> profile);

}  // namespace lumentrace::eventfit
