#pragma once
// The table that lumentrace-fit prints for each profile and writes with --report: the
// four edges with their intervals, in rows and in image columns, the event's times, the
// levels and the noise, the false-alarm probability and one line saying what was found.

#include <string>

#include "fitcommand/profile_fit.h"

namespace lumentrace::fitcommand {

// UTF-8, lines ending in '\n'. A profile that failed gives one line naming the file and
// the problem. `threshold` is the false-alarm probability below which an event counts.
std::string FitTable(const ProfileFit& profile, double threshold);

// The line that says whether a significant event was found.
std::string Verdict(const eventfit::FitResult& fit, double threshold);

// A probability as the table and the picture show it: "3.2e-07", "0.0145", "< 1e-12".
std::string ProbabilityText(double p);

// A figure with `decimals` places, or with two significant digits when those places would
// show fewer: a bright trail's sensitivity is a small part of a sample ("0.0022").
std::string ShortFigure(double value, int decimals);

// "a total event of 0.45 s or longer would have been seen" (in rows without a time scale),
// as the table, the figure and the picker say it.
std::string SensitivityWords(const eventfit::Sensitivity& s, double secondsPerSample);

}  // namespace lumentrace::fitcommand
