#pragma once
// The false-alarm probability from the maxima of simulated noise-only searches: counted
// where enough simulations exceed the observed statistic, and beyond that from a
// generalized Pareto tail fitted to the largest maxima.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "eventfit/noise_model.h"

namespace lumentrace::eventfit {

// Enough noise-only searches that the threshold's tail holds a few of them.
int DefaultFalseAlarmSimulations(double threshold);

double FalseAlarmProbability(std::span<const double> maxima, double observed);

// The probability's 95 % interval from the simulations' own scatter: the maxima
// resampled with replacement (bootstrapCount times, from `seed`), each resample through
// FalseAlarmProbability.
struct ProbabilityRange {
    double low = 0;
    double high = 1;
};
ProbabilityRange FalseAlarmRange(std::span<const double> maxima, double observed, uint64_t seed,
                                 size_t bootstrapCount = 200);

// The statistic a search must reach for the probability to fall below `probability`.
double StatisticAtProbability(std::span<const double> maxima, double probability);

// The statistic of one noise-only search: `noise` holds a whole profile's length of
// unit-variance noise; the search should measure the noise model on it as the fit does on
// its residuals, so that the estimate's own scatter is in the simulated distribution.
using NoiseSearch = std::function<double(std::span<const double> noise, size_t worker)>;

struct FalseAlarmSetup {
    ArModel noise;            // the profile's measured noise, drawn from
    size_t profileLength = 0; // samples drawn per simulation
    double threshold = 1e-3;
    int simulations = 0;      // fixed; 0: adaptive, from DefaultFalseAlarmSimulations upwards
    int mostSimulations = 64000;
    // Adaptive only: a first batch of this many (0: none); when its range lies ten times
    // past the threshold on either side, the verdict is clear and it stands.
    int firstBatch = 0;
    uint64_t seed = 1;
    uint64_t stream = 0x100000000ull;  // first random stream; simulation i uses stream + i
    int threads = 1;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(double fraction)> progress;
};

struct FalseAlarm {
    bool ran = false;  // false when cancelled
    double probability = 1;
    ProbabilityRange range;  // 95 %
    int simulations = 0;
    // The range still straddles the threshold after the most simulations: neither found
    // nor absent, say so.
    bool marginal = false;
    std::vector<double> maxima;  // the simulated statistics, for further thresholds
};

// Runs the searches; while the probability's range straddles the threshold, doubles the
// simulations (each new one from its own stream, so a run extends the one before).
FalseAlarm SimulateFalseAlarm(const FalseAlarmSetup& setup, const NoiseSearch& search, double observed);

}  // namespace lumentrace::eventfit
