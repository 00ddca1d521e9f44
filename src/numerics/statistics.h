#pragma once
// The numbers every wing shares: medians, the scatter from the median absolute deviation,
// quantiles, and the width of a Gaussian. One home, so that the trail, the fit and the
// drawings agree to the bit.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lumentrace::numerics {

// A Gaussian's full width at half maximum over its sigma: sqrt(8 ln 2).
inline constexpr double kFwhmPerSigma = 2.3548200450309493;
// A Gaussian's sigma over the median absolute deviation of its samples.
inline constexpr double kSigmaPerMad = 1.4826;

constexpr double FwhmOfSigma(double sigma) { return kFwhmPerSigma * sigma; }
constexpr double SigmaOfFwhm(double fwhm) { return fwhm / kFwhmPerSigma; }

// Median of the values (reordered; the mean of the middle two for an even count); NaN
// when empty.
double Median(std::vector<double>& values);

// The median of a copy of the values; `ifEmpty` when there are none.
inline double MedianOf(std::vector<double> values, double ifEmpty)
{
    return values.empty() ? ifEmpty : Median(values);
}

// kSigmaPerMad x median absolute deviation from `centre`: a Gaussian's sigma; the values
// are replaced by their deviations.
double MadSigma(std::vector<double>& values, double centre);

// The value at rank floor(q (n - 1)), as a sort would put it there (values reordered);
// the values must not be empty.
template <class T>
T RankValue(std::vector<T>& values, double q)
{
    const auto k = static_cast<size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// The q quantile of sorted values, interpolated between the two nearest ranks; 0 when empty.
double SortedQuantile(const std::vector<double>& sorted, double q);

} // namespace lumentrace::numerics
