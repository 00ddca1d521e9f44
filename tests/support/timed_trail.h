#pragma once
// A loaded trail with four marks and exposure times, ready for the event time computation
// and the scatter estimate.

#include <cstdint>
#include <string>
#include <vector>

#include "rules/event_time_rule.h"
#include "support/fixture.h"

namespace lumentrace::test {

struct TimedTrail : Fixture {
    // A trail of the given length at one level; marks at 100, 300, 350 and 1100 (samples),
    // exposure 03:00:00.00 to 03:00:10.00, ±0.01 in both uncertainty boxes.
    explicit TimedTrail(int samples = 1201, float level = 100);

    // A reference line with its position in columns 2 to 8 and its time in 28 to 38.
    static std::string RefLineText(const char* position7, const char* time11);
    // The lines of RefLines, loaded.
    void SetRefLines(const char* t1, const char* t2, const char* t3, const char* t4);
};

// Four loaded reference lines at 200, 400, 600 and 800 samples with the given times.
ReferenceLines RefLines(const char* t1, const char* t2, const char* t3, const char* t4);

// A trail of levels 15 (background), 120 (trail, rows start..end-1) and 40 (occulted, rows
// dis..re-1), with uniform noise of +-6 from a fixed linear congruential sequence, so
// every run sees the same profile.
std::vector<float> NoisyTrail(int samples, int start, int dis, int re, int end, uint32_t seed);

} // namespace lumentrace::test
