#pragma once
// The secondary search: after the main event, the residuals of the fitted model over the
// rest of the trail's inside are searched for short dips and for steps, each kind against
// its own noise-only simulations (every position and duration searched, the measured
// correlation); those below the threshold are fitted locally with their intervals. And the
// sensitivity: the shortest event the main search would find at 99 %.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "eventfit/event_fit.h"
#include "eventfit/event_search.h"
#include "eventfit/likelihood.h"

namespace lumentrace::eventfit {

struct SecondarySetup {
    std::span<const double> data;   // the profile, outliers set to the model
    std::span<const double> model;  // the main fit's mean per sample
    Parameters p{};                 // the main fit
    double trendCentre = 0;         // samples
    NoiseLevels noise;
    Inside inside;
    double threshold = 1e-3;
    int simulations = 0;  // 0: as the main search's default
    uint64_t seed = 1;
    int threads = 1;
    const std::atomic<bool>* cancel = nullptr;
};

struct SecondaryResult {
    bool ran = false;  // false when cancelled
    std::vector<SecondaryEvent> events;  // by position
};

SecondaryResult SearchSecondary(const SecondarySetup& setup);

// The statistic of the best step (a lasting drop or rise) in a span of zero-mean residuals:
// the difference of the means either side over its sigma under the correlation
// (sumVariance as for the dip search, the scatter from the span itself). `at` gets the
// first sample past the step, `rise` its sign.
double SearchStep(std::span<const double> residuals, std::span<const double> sumVariance, size_t& at, bool& rise);

// thresholdStatistic: the main search's statistic at the threshold; sumVariance as the
// search's. The event's expected statistic counts the blur and the search grid's coarseness
// (the worst phase of the event against the samples).
Sensitivity SensitivityOf(const Parameters& p, double trendCentre, const NoiseLevels& noise, const Inside& inside,
                          std::span<const double> sumVariance, double thresholdStatistic);

}  // namespace lumentrace::eventfit
