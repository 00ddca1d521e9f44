#pragma once
// The false-alarm probability from the maxima of simulated noise-only searches: counted
// where enough simulations exceed the observed statistic, and beyond that from a
// generalized Pareto tail fitted to the largest maxima.

#include <span>

namespace lumentrace::eventfit {

// Enough noise-only searches that the threshold's tail holds a few of them.
int DefaultFalseAlarmSimulations(double threshold);

double FalseAlarmProbability(std::span<const double> maxima, double observed);

}  // namespace lumentrace::eventfit
