// The event fit on single profiles: what it refuses, what it recovers from a profile with
// almost no noise, that its result depends on neither the run nor the thread count, and
// the times its edges give through the window's own rule.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "eventfit/event_fit.h"
#include "synthetic_profile.h"

namespace {

using namespace lumentrace;
using namespace lumentrace::eventfit;
using synthetic::ProfileCase;

FitOptions Quick()
{
    FitOptions options;
    options.falseAlarmSimulations = 200;
    options.intervalSimulations = 200;
    return options;
}

std::vector<float> Noise(size_t n, double level, double sigma, uint64_t seed)
{
    ProfileCase c;
    c.length = static_cast<int>(n);
    c.star = 0;
    c.off = level;
    c.gap = false;
    c.sigmaBright = c.sigmaDim = sigma;
    c.seed = seed;
    return synthetic::DrawProfile(c);
}

TEST(EventFitProblems, ProfilesWithoutATrailAreErrorsNotEvents)
{
    std::vector<float> nan = synthetic::DrawProfile(ProfileCase{});
    nan[123] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> infinite = synthetic::DrawProfile(ProfileCase{});
    infinite[0] = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> profile;
        FitProblemKind kind;
    };
    const Case cases[] = {
        {"empty", {}, FitProblemKind::TooShort},
        {"ten samples", std::vector<float>(10, 5.0f), FitProblemKind::TooShort},
        {"a NaN", nan, FitProblemKind::NotFinite},
        {"an infinity", infinite, FitProblemKind::NotFinite},
        {"constant", std::vector<float>(300, 12000.0f), FitProblemKind::NoTrail},
        {"noise on a pedestal", Noise(400, 12000, 30, 3), FitProblemKind::NoTrail},
    };
    for (const Case& c : cases) {
        const FitResult fit = FitEvent(c.profile, Quick());
        EXPECT_EQ(fit.problem, c.kind) << c.name;
        EXPECT_FALSE(fit.message.empty()) << c.name;
        EXPECT_FALSE(fit.found) << c.name;
    }
}

// With noise a thousandth of the star the fit must land on the truth: the model, the
// blur, the pedestal, the trend and a partial depth all enter.
TEST(EventFitRecovery, EdgesLevelsAndBlurOfQuietProfiles)
{
    struct Case {
        const char* name;
        double blur, off, trend, remaining, duration;
    };
    const Case cases[] = {
        {"total, blurred", 2.0, 0, 0, 0, 25.4},
        {"partial on a pedestal with a trend", 1.2, 12000, 0.8, 0.35, 40.1},
        {"sharp and short", 0.3, 0, -0.5, 0, 4.6},
    };
    for (const Case& k : cases) {
        ProfileCase c;
        c.blurSigma = k.blur;
        c.off = k.off;
        c.trend = k.trend;
        c.remaining = k.remaining;
        c.reappearance = c.disappearance + k.duration;
        c.sigmaBright = 1.0;
        c.sigmaDim = 0.7;
        const FitResult fit = FitEvent(synthetic::DrawProfile(c), Quick());
        ASSERT_EQ(fit.problem, FitProblemKind::None) << k.name << ": " << fit.message;
        const double truth[4] = {c.start, c.disappearance, c.reappearance, c.end};
        for (size_t e = 0; e < 4; ++e) {
            EXPECT_NEAR(fit.edges[e].value, truth[e], 0.02) << k.name << " edge " << e;
            EXPECT_LE(fit.edges[e].interval997.low, fit.edges[e].interval95.low) << k.name;
            EXPECT_LE(fit.edges[e].interval95.low, fit.edges[e].interval68.low) << k.name;
            EXPECT_LE(fit.edges[e].interval68.low, fit.edges[e].value) << k.name;
            EXPECT_LE(fit.edges[e].value, fit.edges[e].interval68.high) << k.name;
            EXPECT_LE(fit.edges[e].interval68.high, fit.edges[e].interval95.high) << k.name;
            EXPECT_LE(fit.edges[e].interval95.high, fit.edges[e].interval997.high) << k.name;
        }
        EXPECT_NEAR(fit.blurSigma, std::max(k.blur, 0.3), 0.05 * k.blur + 0.02) << k.name;
        EXPECT_NEAR(fit.offLevel, k.off, 0.5) << k.name;
        const double mid = 0.5 * (c.disappearance + c.reappearance);
        const double star = c.star + c.trend * (mid - 0.5 * (c.start + c.end));
        EXPECT_NEAR(fit.brightLevel, k.off + star, 1.0) << k.name;
        EXPECT_NEAR(fit.dimLevel, k.off + k.remaining * star, 1.5) << k.name;
        EXPECT_NEAR(fit.depthFraction, k.remaining, 0.003) << k.name;
        EXPECT_NEAR(fit.trendPerSample, k.trend, 0.01) << k.name;
        EXPECT_NEAR(fit.noiseBright, 1.0, 0.15) << k.name;
        EXPECT_NEAR(fit.noiseDim, 0.7, 0.15) << k.name;
        EXPECT_TRUE(fit.found) << k.name;
        EXPECT_LT(fit.falseAlarmProbability, 1e-6) << k.name;
        if (k.remaining > 0) {
            EXPECT_NEAR(fit.magDrop, -2.5 * std::log10(k.remaining), 0.01) << k.name;
        }
        ASSERT_EQ(fit.model.size(), static_cast<size_t>(c.length));
        ASSERT_EQ(fit.residuals.size(), static_cast<size_t>(c.length));
        EXPECT_EQ(fit.edgeDraws.size(), 200u);
    }
}

// Short partial dips at S/N 4 whose noise makes a shallower, wider dip nearly as good: an
// edge scan that held the depth left the disappearance there, 6 and 2.4 samples early,
// where the deeper dip fits better by a chi-square of 4.6 and 2.3.
TEST(EventFitRecovery, AShortPartialDipIsNotTakenForAWiderShallowerOne)
{
    for (const uint64_t seed : {1001013ull, 1001044ull}) {
        ProfileCase c;
        c.length = 500;
        c.start = 60.3 + 0.37 * static_cast<double>(seed % 7);
        c.end = 440.6 - 0.29 * static_cast<double>(seed % 5);
        c.disappearance = 230.2 + 0.13 * static_cast<double>(seed % 11);
        c.reappearance = c.disappearance + 8;
        c.blurSigma = 0.6;
        c.off = 12000;
        c.remaining = 0.2;
        c.sigmaBright = c.star / 4;
        c.sigmaDim = 0.7 * c.sigmaBright;
        c.seed = seed;
        const FitResult fit = FitEvent(synthetic::DrawProfile(c), Quick());
        ASSERT_EQ(fit.problem, FitProblemKind::None) << seed;
        EXPECT_NEAR(fit.edges[kDisappearance].value, c.disappearance, 1.0) << seed;
        EXPECT_NEAR(fit.edges[kReappearance].value, c.reappearance, 1.0) << seed;
    }
}

// The profile read backwards is the same event run backwards: the trail's end of one is
// the start of the other, to rounding, correlated noise and trend included.
TEST(EventFitRecovery, AMirroredProfileGivesMirroredEdges)
{
    ProfileCase c;
    c.length = 500;
    c.start = 60.67;
    c.end = 440.31;
    c.disappearance = 230.5;
    c.reappearance = 250.5;
    c.blurSigma = 0.5;
    c.trend = 0.3;
    c.sigmaBright = c.star / 8;
    c.sigmaDim = 0.7 * c.sigmaBright;
    c.correlation = 0.3;
    c.seed = 77;
    const std::vector<float> y = synthetic::DrawProfile(c);
    const std::vector<float> mirrored(y.rbegin(), y.rend());
    const FitResult forward = FitEvent(y, Quick());
    const FitResult backward = FitEvent(mirrored, Quick());
    ASSERT_EQ(forward.problem, FitProblemKind::None);
    ASSERT_EQ(backward.problem, FitProblemKind::None);
    const double last = static_cast<double>(c.length - 1);
    for (size_t e = 0; e < 4; ++e)
        EXPECT_NEAR(backward.edges[3 - e].value, last - forward.edges[e].value, 1e-6) << "edge " << e;
    EXPECT_NEAR(backward.blurSigma, forward.blurSigma, 1e-6);
}

// Intensities in other units are the same profile: a profile multiplied by 1e-15 gives the
// same edges, and levels 1e-15 as large.
TEST(EventFitRecovery, AProfileInOtherUnitsGivesTheSameEvent)
{
    ProfileCase c;
    c.length = 400;
    c.disappearance = 190.5;
    c.reappearance = 210.5;
    c.sigmaBright = c.star / 10;
    c.sigmaDim = 0.7 * c.sigmaBright;
    c.seed = 5;
    const std::vector<float> y = synthetic::DrawProfile(c);
    for (const double scale : {1e-15, 1e-10}) {
        std::vector<float> scaled(y.size());
        for (size_t k = 0; k < y.size(); ++k)
            scaled[k] = static_cast<float>(y[k] * scale);
        const FitResult one = FitEvent(y, Quick());
        const FitResult other = FitEvent(scaled, Quick());
        ASSERT_EQ(one.problem, FitProblemKind::None) << one.message;
        ASSERT_EQ(other.problem, FitProblemKind::None) << scale << ": " << other.message;
        EXPECT_EQ(other.found, one.found) << scale;
        for (size_t e = 0; e < 4; ++e)
            EXPECT_NEAR(other.edges[e].value, one.edges[e].value, 1e-3 + 0.01 * one.edges[e].sigma)
                << scale << " edge " << e;
        EXPECT_NEAR(other.brightLevel / scale, one.brightLevel, 1e-4 * one.brightLevel) << scale;
        EXPECT_NEAR(other.noiseBright / scale, one.noiseBright, 1e-3 * one.noiseBright) << scale;
    }
}

// The same profile and seed give the same numbers, bit for bit, at any thread count; the
// seed alone changes the simulations.
TEST(EventFitRepeatability, SameResultOnEveryRunAndEveryThreadCount)
{
    ProfileCase c;
    c.correlation = 0.4;
    c.seed = 11;
    const std::vector<float> profile = synthetic::DrawProfile(c);
    std::vector<FitResult> fits;
    for (int threads : {1, 3, 8, 3}) {
        FitOptions options = Quick();
        options.threads = threads;
        fits.push_back(FitEvent(profile, options));
    }
    for (size_t i = 1; i < fits.size(); ++i) {
        for (size_t e = 0; e < 4; ++e) {
            EXPECT_EQ(fits[i].edges[e].value, fits[0].edges[e].value);
            EXPECT_EQ(fits[i].edges[e].interval95.low, fits[0].edges[e].interval95.low);
            EXPECT_EQ(fits[i].edges[e].interval997.high, fits[0].edges[e].interval997.high);
        }
        EXPECT_EQ(fits[i].falseAlarmProbability, fits[0].falseAlarmProbability);
        EXPECT_EQ(fits[i].edgeDraws, fits[0].edgeDraws);
    }
    FitOptions other = Quick();
    other.seed = 2;
    const FitResult reseeded = FitEvent(profile, other);
    EXPECT_EQ(reseeded.edges[1].value, fits[0].edges[1].value);  // the estimate needs no draws
    EXPECT_NE(reseeded.edgeDraws, fits[0].edgeDraws);
}

TEST(EventFitControl, CancelStopsAndProgressRunsFromZeroToOne)
{
    const std::vector<float> profile = synthetic::DrawProfile(ProfileCase{});
    std::atomic<bool> cancel{true};
    FitOptions options = Quick();
    options.cancel = &cancel;
    EXPECT_EQ(FitEvent(profile, options).problem, FitProblemKind::Cancelled);

    std::vector<double> seen;
    FitOptions watched = Quick();
    watched.falseAlarmSimulations = 1000;
    watched.progress = [&](double f) { seen.push_back(f); };
    ASSERT_EQ(FitEvent(profile, watched).problem, FitProblemKind::None);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
}

// A fixed blur stays where the caller put it and is reported beside the fitted one.
TEST(EventFitRecovery, AKnownBlurIsTheStartOrStaysFixed)
{
    ProfileCase c;
    c.blurSigma = 2.5;
    c.sigmaBright = 20;
    c.sigmaDim = 15;
    const std::vector<float> profile = synthetic::DrawProfile(c);
    FitOptions fixed = Quick();
    fixed.knownBlurSigma = 1.0;
    fixed.fixBlur = true;
    const FitResult kept = FitEvent(profile, fixed);
    EXPECT_EQ(kept.blurSigma, 1.0);
    ASSERT_TRUE(kept.knownBlurFwhm.has_value());
    EXPECT_NEAR(*kept.knownBlurFwhm, 2.3548, 1e-3);
    FitOptions started = fixed;
    started.fixBlur = false;
    EXPECT_NEAR(FitEvent(profile, started).blurSigma, 2.5, 0.2);
}

FitResult HandMadeFit(std::array<double, 4> edges)
{
    FitResult fit;
    for (size_t e = 0; e < 4; ++e) fit.edges[e].value = edges[e];
    return fit;
}

const ExposureTexts kExposure{"20:10:00", "20:12:00"};

// A reference line in the information file's columns: the position from column 2, the
// time of day "hh:mm:ss.ss" from column 28.
std::string ReferenceLine(const char* position, const char* time)
{
    std::string line(40, ' ');
    line.replace(1, std::string(position).size(), position);
    line.replace(27, std::string(time).size(), time);
    return line;
}

TEST(FittedTimes, FourMarksAtTheFittedEdgesGiveTheWindowsTimes)
{
    ProfileCase c;
    c.sigmaBright = 40;
    c.sigmaDim = 30;
    const FitResult fit = FitEvent(synthetic::DrawProfile(c), Quick());
    ASSERT_EQ(fit.problem, FitProblemKind::None);
    for (const ReferenceLines& references :
         {ReferenceLines{},
          ReferenceLines{true, {ReferenceLine("10", "20:10:03.00"), ReferenceLine("50", "20:10:15.10"),
                                ReferenceLine("300", "20:11:29.90"), ReferenceLine("340", "20:11:42.00")}}}) {
        MarkPositions marks;
        marks.start = static_cast<float>(fit.edges[kStart].value);
        marks.disappearance = static_cast<float>(fit.edges[kDisappearance].value);
        marks.reappearance = static_cast<float>(fit.edges[kReappearance].value);
        marks.end = static_cast<float>(fit.edges[kEnd].value);
        const EventTimes rule = ComputeEventTimes(4, marks, kExposure, references);
        ASSERT_EQ(rule.outcome, EventTimesOutcome::Computed);
        const FittedTimes times = TimesOfFit(fit, kExposure, references, 0.0);
        ASSERT_EQ(times.outcome, EventTimesOutcome::Computed);
        EXPECT_EQ(times.disappearance.utc, rule.disappearanceTextFine);
        EXPECT_EQ(times.reappearance.utc, rule.reappearanceTextFine);
        EXPECT_EQ(times.disappearance.seconds.value, SecondsOfDayNumber(rule.disappearanceJD));
        EXPECT_EQ(times.reappearance.seconds.value, SecondsOfDayNumber(rule.reappearanceJD));
        EXPECT_NEAR(times.duration.value, rule.duration, 1e-3);
        EXPECT_NEAR(times.mid.seconds.value,
                    0.5 * (times.disappearance.seconds.value + times.reappearance.seconds.value), 1e-9);
        for (const Estimate* e : {&times.disappearance.seconds, &times.reappearance.seconds,
                                  &times.mid.seconds, &times.duration}) {
            EXPECT_GT(e->sigma, 0.0);
            EXPECT_LT(e->interval95.low, e->value);
            EXPECT_GT(e->interval95.high, e->value);
        }
    }
}

// The trail ends set the drift scale, so their spread alone moves the event times; the
// clock's uncertainty moves both times together and leaves the duration alone.
TEST(FittedTimes, IntervalsCarryTheTrailEndsAndTheClock)
{
    FitResult fit = HandMadeFit({60.0, 200.0, 230.0, 340.0});
    for (int i = 0; i < 400; ++i) {
        const double wobble = 0.5 * std::sin(0.37 * i + 1.0);  // samples, start and end only
        fit.edgeDraws.push_back({60.0 + wobble, 200.0, 230.0, 340.0 - 0.7 * wobble});
    }
    const FittedTimes quiet = TimesOfFit(fit, kExposure, ReferenceLines{}, 0.0);
    ASSERT_EQ(quiet.outcome, EventTimesOutcome::Computed);
    EXPECT_GT(quiet.disappearance.seconds.sigma, 0.0);
    EXPECT_GT(quiet.duration.sigma, 0.0);
    const FittedTimes clocked = TimesOfFit(fit, kExposure, ReferenceLines{}, 0.5);
    EXPECT_GT(clocked.disappearance.seconds.sigma, 0.4);
    EXPECT_GT(clocked.mid.seconds.sigma, 0.4);
    EXPECT_NEAR(clocked.duration.sigma, quiet.duration.sigma, 1e-9);
    EXPECT_EQ(clocked.disappearance.utc, quiet.disappearance.utc);
}

TEST(FittedTimes, TheRulesOutcomeAndAFailedFitPassThrough)
{
    const FitResult fit = HandMadeFit({60.0, 200.0, 230.0, 340.0});
    EXPECT_EQ(TimesOfFit(fit, ExposureTexts{"20:10:00", "20:10:00"}, ReferenceLines{}, 0).outcome,
              EventTimesOutcome::SameTexts);
    EXPECT_EQ(TimesOfFit(fit, ExposureTexts{"201000", "20:12:00"}, ReferenceLines{}, 0).outcome,
              EventTimesOutcome::IllegalText);
    FitResult failed;
    failed.problem = FitProblemKind::NoTrail;
    EXPECT_EQ(TimesOfFit(failed, kExposure, ReferenceLines{}, 0).outcome, EventTimesOutcome::NoResult);
}

}  // namespace
