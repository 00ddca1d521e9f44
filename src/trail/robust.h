#pragma once
// Robust statistics used by the trail finder and the extraction: medians, scatter from the
// median absolute deviation, clipped means and running filters along the trail.

#include <cstddef>
#include <vector>

#include "numerics/statistics.h"

namespace lumentrace::trail::robust {

// The shared median and MAD scatter, by the names the trail code uses.
using numerics::Median;
using numerics::MadSigma;

// Mean of the values within `clip` sigmas of the median, sigma from the MAD; NaN when empty.
double ClippedMean(std::vector<double>& values, double clip = 3.0);

// Per bin, the clipped mean of that bin's lists from all parts joined in part order, NaN
// for a bin that is empty in every part: parts[part][bin], as threads::For's parts gather
// them, so that the means are those of one pass whatever the number of parts. With
// `errors`, each mean's standard error too (NaN for an empty bin).
std::vector<double> JoinedClippedMeans(const std::vector<std::vector<std::vector<double>>>& parts,
                                       size_t bins, double clip = 3.0,
                                       std::vector<double>* errors = nullptr);

// Running median over 2 * half + 1 samples, NaN samples skipped (NaN where all are NaN).
std::vector<double> RunningMedian(const std::vector<double>& values, int half);

// Running mean over 2 * half + 1 samples, NaN samples skipped.
std::vector<double> RunningMean(const std::vector<double>& values, int half);

} // namespace lumentrace::trail::robust
