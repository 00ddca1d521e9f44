#pragma once
// The intervals stage: a parametric bootstrap of the four edges (profiles drawn from the
// fitted model with the measured noise, each refitted near the edges), its intervals the
// draws' own quantiles.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "eventfit/refinement.h"

namespace lumentrace::eventfit {

struct Interval {
    double low = 0;
    double high = 0;
};

// One fitted quantity with its intervals (absolute bounds).
struct Estimate {
    double value = 0;
    double sigma = 0;  // standard deviation of its sampling distribution
    Interval interval68;   // 68.3 %
    Interval interval95;
    Interval interval997;  // 99.7 %
};

// A normal estimate of this sigma.
Estimate FromCurvature(double value, double sigma);

// An estimate whose sigma and intervals are the quantiles of draws of its sampling
// distribution (the 99.7 % bounds: the wider of the 99 % and 95 % tails stretched by the
// normal ratios 3 / 2.576 and 3 / 1.96).
Estimate EstimateFromDraws(double value, std::vector<double> draws);

inline constexpr int kDefaultIntervalSimulations = 600;

struct BootstrapOptions {
    int draws = kDefaultIntervalSimulations;
    uint64_t seed = 1;
    int threads = 1;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(double fraction)> progress;  // 0..1
};

struct EdgeIntervals {
    bool ran = false;  // false when cancelled
    std::array<Estimate, 4> edges;
    std::vector<std::array<double, 4>> draws;  // joint positions, samples
};

// setup: the whole profile's (its spans all rows); p: the fit; fit: its refinement, for
// the blur's curvature and misfit.
EdgeIntervals BootstrapEdges(const RefineSetup& setup, const Parameters& p, const RefineResult& fit,
                             const BootstrapOptions& options);

}  // namespace lumentrace::eventfit
