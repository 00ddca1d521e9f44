#pragma once
// Robust statistics used by the trail finder and the extraction: medians, scatter from the
// median absolute deviation, clipped means and running filters along the trail.

#include <cstddef>
#include <vector>

namespace lumentrace::trail::robust {

// Median of the values (reordered); NaN when empty.
double Median(std::vector<double>& values);

// 1.4826 x median absolute deviation from `centre`: a Gaussian's sigma; values reordered.
double MadSigma(std::vector<double>& values, double centre);

// Mean of the values within `clip` sigmas of the median, sigma from the MAD; NaN when empty.
double ClippedMean(std::vector<double>& values, double clip = 3.0);

// Per bin, the clipped mean of that bin's lists from all parts joined in part order, NaN
// for a bin that is empty in every part: parts[part][bin], as parallel::For's parts gather
// them, so that the means are those of one pass whatever the number of parts.
std::vector<double> JoinedClippedMeans(const std::vector<std::vector<std::vector<double>>>& parts,
                                       size_t bins, double clip = 3.0);

// Running median over 2 * half + 1 samples, NaN samples skipped (NaN where all are NaN).
std::vector<double> RunningMedian(const std::vector<double>& values, int half);

// Running mean over 2 * half + 1 samples, NaN samples skipped.
std::vector<double> RunningMean(const std::vector<double>& values, int half);

} // namespace lumentrace::trail::robust
