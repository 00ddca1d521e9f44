#pragma once
// The likelihood's noise: each sample's sigma between the trail's level and the gap's by
// the star's share of its light, an autoregressive correlation, and the samples that do
// not belong to it (isolated outliers, set to the model so that they pull nothing).

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "eventfit/noise_model.h"
#include "eventfit/profile_model.h"

namespace lumentrace::eventfit {

struct NoiseLevels {
    double bright = 1;  // per-sample sigma on the trail, intensity
    double dim = 1;     // per-sample sigma off the trail and in a total gap, intensity
    ArModel ar;
};

// The sigma of a sample whose star light is `light` of the trail's full level (0..1).
inline double SampleSigma(const NoiseLevels& noise, double light)
{
    const double vb = noise.bright * noise.bright;
    const double vd = noise.dim * noise.dim;
    return std::sqrt(vd + (vb - vd) * light);
}

// The noise sigma from neighbour differences: blind to the steps and the trend.
double DifferenceSigma(std::span<const double> y);

// The two levels from the residuals of the model at p (the blurred edges left out), and
// the correlation of the standardized residuals. Rows in `skip` (sorted) stay out of both.
NoiseLevels MeasureNoise(std::span<const double> y, const Parameters& p, double trendCentre,
                         std::span<const size_t> skip = {});

// Rows that stand far above their neighbourhood, twice as far as OutlierThreshold in the
// local noise (a cosmic ray, a glitch): the coarse pass before any model. Only runs of one or two bright rows and single dark ones count,
// with quiet neighbours, so that a dip of two or more samples stays data. Scale-free: the
// threshold is in the profile's own robust sigma.
std::vector<size_t> FindOutliersByMedian(std::span<const double> y);

// Against a fitted model at p: rows whose standardized residual passes OutlierThreshold,
// which noise alone reaches in at most one in a hundred profiles. Rows within the blurred
// reach of an edge are left to the coarse pass: there an edge a sample off leaves one
// large residual that is the model's, and taking that row out would hold the edge there
// (at S/N 4 it raised a short partial event's disappearance error from 1.40 to 1.48
// bounds).
std::vector<size_t> FindOutliersByModel(std::span<const double> y, std::span<const double> mean,
                                        std::span<const double> light, const NoiseLevels& noise,
                                        const Parameters& p);

// The standardized residual an outlier must pass in a profile of n samples.
double OutlierThreshold(size_t n);

}  // namespace lumentrace::eventfit
