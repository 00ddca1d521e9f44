// The event fit's statistics on synthetic profiles with known truth: bias and rms against
// the Cramer-Rao bound of each case (levels, blur and noise unknown), against the
// half-level locator, the coverage of its intervals, its false alarms on noise-only trails
// (white and correlated) and its detection of short shallow events. Every profile and
// every simulation is seeded, so each run gives the same counts; the bounds below leave
// room for the sampling spread of these few hundred profiles (tools/eventfit/fit_figures
// runs the same cases many more times for the figures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eventfit/event_fit.h"
#include "synthetic_profile.h"

namespace {

using namespace lumentrace::eventfit;
using synthetic::ProfileCase;

struct Regime {
    const char* name;
    double blur;      // sigma, samples
    double snr;       // star over noise per sample on the trail
    double duration;  // samples
    double remaining; // light left in the gap
    double correlation;
    double trend;     // intensity per sample
    double off;       // pedestal
};

ProfileCase CaseOf(const Regime& r, uint64_t seed)
{
    ProfileCase c;
    c.length = 420;
    c.start = 50.3 + 0.37 * static_cast<double>(seed % 7);
    c.end = 370.6 - 0.29 * static_cast<double>(seed % 5);
    c.disappearance = 190.2 + 0.13 * static_cast<double>(seed % 11);
    c.reappearance = c.disappearance + r.duration;
    c.blurSigma = r.blur;
    c.star = 1000;
    c.off = r.off;
    c.trend = r.trend;
    c.remaining = r.remaining;
    c.sigmaBright = c.star / r.snr;
    c.sigmaDim = 0.7 * c.sigmaBright;
    c.correlation = r.correlation;
    c.seed = seed;
    return c;
}

struct Tally {
    double sumRatio2 = 0;   // sum over case edges of (rms / bound)^2
    double worstRatio = 0;
    double worstBias = 0;   // |mean error| / bound
    std::vector<double> locatorOverFit;
    long inside[3] = {0, 0, 0};
    long total = 0;
    long insideByEdge[4][3] = {};  // the same counts per edge: every edge must hold its level
    long perEdge = 0;              // profiles, each edge once
    int edgesCounted = 0;
};

void RunRegimes(const std::vector<Regime>& regimes, int realizations, uint64_t seedBase, Tally& tally)
{
    for (size_t g = 0; g < regimes.size(); ++g) {
        const Regime& r = regimes[g];
        const std::array<double, 4> bound = synthetic::CramerRaoEdges(CaseOf(r, 0));
        double err2[4] = {}, sum[4] = {}, locator2[4] = {};
        for (int i = 0; i < realizations; ++i) {
            const uint64_t seed = seedBase + 1000 * g + static_cast<uint64_t>(i);
            const ProfileCase c = CaseOf(r, seed);
            const std::vector<float> y = synthetic::DrawProfile(c);
            FitOptions options;
            options.seed = seed;
            options.falseAlarmSimulations = 100;  // not under test here
            options.intervalSimulations = 250;
            const FitResult fit = FitEvent(y, options);
            ASSERT_EQ(fit.problem, FitProblemKind::None) << r.name << ": " << fit.message;
            const double truth[4] = {c.start, c.disappearance, c.reappearance, c.end};
            for (size_t e = 0; e < 4; ++e) {
                const Estimate& est = fit.edges[e];
                const double err = est.value - truth[e];
                err2[e] += err * err;
                sum[e] += err;
                const double loc = synthetic::HalfLevelLocator(y, c, static_cast<int>(e));
                locator2[e] += (loc - truth[e]) * (loc - truth[e]);
                const bool in[3] = {est.interval68.low <= truth[e] && truth[e] <= est.interval68.high,
                                    est.interval95.low <= truth[e] && truth[e] <= est.interval95.high,
                                    est.interval997.low <= truth[e] && truth[e] <= est.interval997.high};
                for (size_t l = 0; l < 3; ++l) {
                    tally.inside[l] += in[l];
                    tally.insideByEdge[e][l] += in[l];
                }
                tally.total += 1;
            }
            tally.perEdge += 1;
        }
        for (size_t e = 0; e < 4; ++e) {
            const double rms = std::sqrt(err2[e] / realizations);
            const double ratio = rms / bound[e];
            tally.sumRatio2 += ratio * ratio;
            tally.worstRatio = std::max(tally.worstRatio, ratio);
            tally.worstBias = std::max(tally.worstBias, std::abs(sum[e] / realizations) / bound[e]);
            tally.locatorOverFit.push_back(std::sqrt(locator2[e] / realizations) / rms);
            tally.edgesCounted += 1;
        }
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Share(long count, long total) { return static_cast<double>(count) / static_cast<double>(total); }

// Edges clear of each other (at least 3 blur FWHM apart) at S/N 8 or more: near the bound.
TEST(EventFitStatistics, ClearEventsNearTheBoundWithHonestIntervals)
{
    const std::vector<Regime> regimes = {
        {"blurred", 2.0, 8, 30, 0, 0, 0, 0},
        {"correlated noise, trend", 1.2, 10, 25, 0, 0.4, 0.3, 0},
        {"partial on a pedestal", 1.5, 12, 30, 0.3, 0, 0, 12000},
        {"wide blur", 3.0, 8, 40, 0, 0, 0, 0},
    };
    Tally t;
    RunRegimes(regimes, 40, 100000, t);
    const double pooled = std::sqrt(t.sumRatio2 / t.edgesCounted);
    EXPECT_LT(pooled, 1.15);
    EXPECT_LT(t.worstRatio, 1.45);
    EXPECT_LT(t.worstBias, 0.5);  // 40 draws: the mean's own spread is 0.16 bounds
    EXPECT_GE(Median(t.locatorOverFit), 1.5);
    EXPECT_GE(*std::min_element(t.locatorOverFit.begin(), t.locatorOverFit.end()), 1.0);
    EXPECT_GT(Share(t.inside[0], t.total), 0.62);
    EXPECT_LT(Share(t.inside[0], t.total), 0.75);
    EXPECT_GT(Share(t.inside[1], t.total), 0.92);
    EXPECT_LT(Share(t.inside[1], t.total), 0.98);
    EXPECT_GT(Share(t.inside[2], t.total), 0.985);
    // Each edge on its own, the trail's ends included: 160 profiles an edge, whose 95 %
    // share spreads by 0.017.
    for (size_t e = 0; e < 4; ++e) {
        const double at68 = Share(t.insideByEdge[e][0], t.perEdge);
        const double at95 = Share(t.insideByEdge[e][1], t.perEdge);
        const double at997 = Share(t.insideByEdge[e][2], t.perEdge);
        EXPECT_GT(at68, 0.60) << "edge " << e;
        EXPECT_LT(at68, 0.77) << "edge " << e;
        EXPECT_GT(at95, 0.91) << "edge " << e;
        EXPECT_LT(at95, 0.99) << "edge " << e;
        EXPECT_GT(at997, 0.975) << "edge " << e;
    }
}

// Short events (under 3 blur FWHM) and S/N 4: further from the bound, still covered.
TEST(EventFitStatistics, ShortAndFaintEventsKeepTheirIntervals)
{
    const std::vector<Regime> regimes = {
        {"short", 1.5, 8, 6, 0, 0, 0, 0},
        {"faint", 1.0, 4, 20, 0, 0, 0, 0},
        {"faint, correlated, short", 1.5, 4, 12, 0, 0.4, 0, 0},
    };
    Tally t;
    RunRegimes(regimes, 40, 200000, t);
    EXPECT_LT(std::sqrt(t.sumRatio2 / t.edgesCounted), 1.45);
    // Against the half-level locator, which is even told where the edge is: 1.5 times
    // better in the median, and not worse on any edge beyond the spread of a ratio of two
    // rms over 40 profiles (about 0.1; over 1000 the closest edge, the disappearance of the
    // faint correlated event, is at 1.10).
    EXPECT_GE(*std::min_element(t.locatorOverFit.begin(), t.locatorOverFit.end()), 0.9);
    EXPECT_GE(Median(t.locatorOverFit), 1.5);
    EXPECT_GT(Share(t.inside[0], t.total), 0.62);
    EXPECT_GT(Share(t.inside[1], t.total), 0.92);
    EXPECT_GT(Share(t.inside[2], t.total), 0.98);
    // Each edge on its own at 95 % and 99.7 %: 120 profiles an edge (spread 0.02 at 95 %).
    for (size_t e = 0; e < 4; ++e) {
        EXPECT_GT(Share(t.insideByEdge[e][1], t.perEdge), 0.90) << "edge " << e;
        EXPECT_GT(Share(t.insideByEdge[e][2], t.perEdge), 0.97) << "edge " << e;
    }
}

// Noise only: the probability must be uniform-or-safer, and the default threshold rare.
TEST(EventFitStatistics, FalseAlarmsOnNoiseOnlyTrailsAreCalibrated)
{
    for (double correlation : {0.0, 0.5}) {
        const int profiles = 200;
        int below001 = 0, below01 = 0, found = 0;
        // 1000 noise-only searches a profile resolve 0.01 and 0.1; the tail model carries
        // the default threshold.
        for (int i = 0; i < profiles; ++i) {
            ProfileCase c;
            c.gap = false;
            c.correlation = correlation;
            c.seed = 300000 + static_cast<uint64_t>(i) + (correlation > 0 ? 5000 : 0);
            FitOptions options;
            options.seed = c.seed;
            options.intervalSimulations = 20;  // not under test here
            options.falseAlarmSimulations = 1000;
            const FitResult fit = FitEvent(synthetic::DrawProfile(c), options);
            ASSERT_EQ(fit.problem, FitProblemKind::None);
            below001 += fit.falseAlarmProbability < 0.01;
            below01 += fit.falseAlarmProbability < 0.1;
            found += fit.found;
        }
        EXPECT_LE(Share(below001, profiles), 0.025) << correlation;
        EXPECT_GE(Share(below01, profiles), 0.04) << correlation;
        EXPECT_LE(Share(below01, profiles), 0.17) << correlation;
        EXPECT_LE(found, 1) << correlation;  // 0.6 % of 200
    }
}

// Dips of 8 samples at S/N 4 per sample, anywhere in the trail, white or correlated.
TEST(EventFitStatistics, FindsShortShallowEvents)
{
    const int profiles = 100;
    int found = 0;
    for (int i = 0; i < profiles; ++i) {
        ProfileCase c;
        c.blurSigma = 1.0;
        c.disappearance = 100.3 + 1.7 * i;
        c.reappearance = c.disappearance + 8;
        c.sigmaBright = c.star / 4;
        c.sigmaDim = 0.7 * c.sigmaBright;
        c.correlation = i % 2 ? 0.3 : 0.0;
        c.seed = 400000 + static_cast<uint64_t>(i);
        FitOptions options;
        options.seed = c.seed;
        options.intervalSimulations = 20;
        const FitResult fit = FitEvent(synthetic::DrawProfile(c), options);
        found += fit.found && std::abs(fit.edges[kDisappearance].value - c.disappearance) < 3;
    }
    EXPECT_GE(Share(found, profiles), 0.98);
}

}  // namespace
