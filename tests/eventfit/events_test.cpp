// Everything else on the trail besides the main event, on fixed-seed synthetic profiles:
// secondary dips and steps (found where they are, not where they are not), single bad
// samples that must not move the fit, and the sensitivity a profile states
// (tools/eventfit/fit_figures runs the same cases many more times for the figures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eventfit/event_fit.h"
#include "synthetic_profile.h"

namespace {

using namespace lumentrace::eventfit;
using synthetic::ProfileCase;

FitOptions Options(uint64_t seed)
{
    FitOptions options;
    options.seed = seed;
    options.falseAlarmSimulations = 300;
    options.intervalSimulations = 100;
    return options;
}

TEST(SecondaryEvents, ShortDipsAndStepsAreFoundWhereTheyAreAndNowhereElse)
{
    constexpr int kProfiles = 6;
    int dips = 0, steps = 0, spurious = 0;
    for (int i = 0; i < kProfiles; ++i) {
        const auto seed = static_cast<uint64_t>(500 + i);
        const ProfileCase c = synthetic::ClearEvent(seed);
        const std::vector<float> plain = synthetic::DrawProfile(c);
        // A three-sample total dip beside the event.
        const double at = 280.4 + 3.3 * i;
        const FitResult dip = FitEvent(synthetic::WithSecondLoss(plain, c, at, at + 3, 1.0), Options(seed));
        ASSERT_TRUE(dip.found);
        for (const SecondaryEvent& e : dip.secondary)
            dips += e.kind == SecondaryKind::Dip && std::abs(e.disappearance.value - at) < 1 &&
                    std::abs(e.reappearance.value_or(Estimate{}).value - (at + 3)) < 1 &&
                    e.falseAlarmProbability < 1e-3 && e.depthFraction < 0.5;
        // A lasting drop by 35 % to the trail's end.
        const double edge = 300.3 + 2.1 * i;
        const FitResult step = FitEvent(synthetic::WithSecondLoss(plain, c, edge, c.end, 0.35), Options(seed));
        for (const SecondaryEvent& e : step.secondary)
            steps += e.kind == SecondaryKind::Step && !e.rise && std::abs(e.disappearance.value - edge) < 2;
        // Nothing else.
        const FitResult none = FitEvent(plain, Options(seed));
        ASSERT_TRUE(none.found);
        spurious += static_cast<int>(none.secondary.size());
        EXPECT_TRUE(none.sensitivity.measured);
    }
    EXPECT_EQ(dips, kProfiles);
    EXPECT_GE(steps, kProfiles - 1);
    EXPECT_EQ(spurious, 0);
}

TEST(Outliers, OneBadSampleMovesNeitherTheEdgesNorTheNoise)
{
    struct Case {
        const char* name;
        double row;    // where the bad sample is
        double sigmas; // how high, in the trail's noise
    };
    const Case cases[] = {
        {"30 sigma in the gap", 170, 30},
        {"300 sigma in the gap", 185, 300},
        {"100 sigma beside the disappearance", 149, 100},
        {"30 sigma on the trail", 260, 30},
        {"300 sigma on the trail", 95, 300},
    };
    for (const Case& k : cases) {
        const ProfileCase c = synthetic::ClearEvent(7);
        std::vector<float> y = synthetic::DrawProfile(c);
        const auto row = static_cast<size_t>(k.row);
        y[row] += static_cast<float>(k.sigmas * c.sigmaBright);
        const FitResult fit = FitEvent(y, Options(7));
        ASSERT_EQ(fit.problem, FitProblemKind::None) << k.name;
        EXPECT_TRUE(std::find(fit.outliers.begin(), fit.outliers.end(), row) != fit.outliers.end()) << k.name;
        EXPECT_LE(fit.outliers.size(), size_t{2}) << k.name;
        for (size_t e : {size_t{kDisappearance}, size_t{kReappearance}}) {
            const double truth = e == kDisappearance ? c.disappearance : c.reappearance;
            EXPECT_LT(std::abs(fit.edges[e].value - truth), 4 * fit.edges[e].sigma) << k.name << ", edge " << e;
        }
        EXPECT_NEAR(fit.noiseBright / c.sigmaBright, 1.0, 0.15) << k.name;
        EXPECT_TRUE(fit.found) << k.name;
    }
}

// The stated sensitivity is neither optimistic nor useless: a total event a quarter
// longer is found, one well under it mostly not.
TEST(Sensitivity, EventsLongerThanItAreFoundAndMuchShorterOnesMostlyNot)
{
    ProfileCase quiet = synthetic::ClearEvent(900);
    quiet.gap = false;
    quiet.sigmaBright = quiet.star / 2.5;  // faint, so that the length is a few samples
    quiet.sigmaDim = 0.7 * quiet.sigmaBright;
    FitOptions options = Options(900);
    options.falseAlarmSimulations = 1000;
    // The blur as the extraction measures it across the trail: free, a noise-only faint
    // trail's spurious dip can widen the shared blur (here to 3.3 for a true 1), which only
    // lengthens the stated sensitivity.
    options.knownBlurSigma = quiet.blurSigma;
    options.fixBlur = true;
    const FitResult reference = FitEvent(synthetic::DrawProfile(quiet), options);
    ASSERT_TRUE(reference.sensitivity.measured);
    const double length = reference.sensitivity.totalEventSamples99;
    EXPECT_GT(length, 1.0);
    EXPECT_LT(length, 30.0);
    EXPECT_GT(reference.sensitivity.halfDepthEventSamples99, 2 * length);
    int longFound = 0, shortFound = 0;
    constexpr int kProfiles = 6;
    for (int i = 0; i < kProfiles; ++i) {
        ProfileCase c = quiet;
        c.gap = true;
        c.seed = 910 + static_cast<uint64_t>(i);
        c.disappearance = 120.3 + 31.7 * i;
        c.reappearance = c.disappearance + 1.25 * length;
        options.seed = c.seed;
        longFound += FitEvent(synthetic::DrawProfile(c), options).found;
        c.reappearance = c.disappearance + 0.6 * length;
        shortFound += FitEvent(synthetic::DrawProfile(c), options).found;
    }
    EXPECT_EQ(longFound, kProfiles);
    EXPECT_LT(shortFound, kProfiles) << length;
}

}  // namespace
