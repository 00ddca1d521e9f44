// The event fit's statistics over many synthetic cases, by hand, for the figures of its
// documentation: bias, rms against the Cramer-Rao bound, against the half-level locator,
// interval coverage, false alarms on noise-only trails, detection, per regime.
//   fit_figures [realizations per case] [noise-only profiles] [threads per fit, 0: the default]
//               [mirror: 1 fits every case's profile read backwards, its edges mapped back]
//   FIT_FIGURES_CASES=3,9 runs only those cases (0-based); FIT_FIGURES_DUMP=1 prints every
//   realization's errors and interval widths, samples.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "eventfit/event_fit.h"
#include "synthetic_profile.h"

using namespace lumentrace::eventfit;
using namespace lumentrace::eventfit::synthetic;

namespace {

// One row of the case table, in units relative to the star: Make scales it to a star of 1000. The
// rows in main are filled by position, so a field moved or inserted here shifts the meaning of
// every number in that table.
struct CaseSetup {
    const char* regime;
    double blur;
    double snr;        // star / sigmaBright
    double duration;   // samples
    double remaining;
    double correlation;
    double trend;      // share of the star per 1000 samples
    double off;
};

// The seed moves the edges as well as the noise, so the realizations of a case meet the sample
// grid at different fractions. The periods 7, 5 and 11 share no factor, so a combination of shifts
// returns only after 385 consecutive seeds. Seed 1000 gives a start of 60.3 + 0.37 * 6 = 62.52, an
// end of 440.6 and a disappearance of 230.2 + 0.13 * 10 = 231.5.
ProfileCase Make(const CaseSetup& s, uint64_t seed)
{
    ProfileCase c;
    c.length = 500;
    c.start = 60.3 + 0.37 * static_cast<double>(seed % 7);
    c.end = 440.6 - 0.29 * static_cast<double>(seed % 5);
    c.disappearance = 230.2 + 0.13 * static_cast<double>(seed % 11);
    // Tied to the shifted disappearance, so that the event keeps its exact duration whatever the
    // seed.
    c.reappearance = c.disappearance + s.duration;
    c.blurSigma = s.blur;
    c.star = 1000;
    c.off = s.off;
    // Turned from a share per 1000 samples into level per sample: 0.2 becomes 0.2 * 1000 / 1000 =
    // 0.2, which adds up to 100, a tenth of the star, over the 500 samples.
    c.trend = s.trend * c.star / 1000.0;
    c.remaining = s.remaining;
    // S/N 8 gives a sigma of 125 on the trail and, by the next line, 87.5 off it.
    c.sigmaBright = c.star / s.snr;
    c.sigmaDim = c.sigmaBright * 0.7;
    c.correlation = s.correlation;
    c.seed = seed;
    return c;
}

}  // namespace

// Counts as fractions of a total.
double Share(int count, int total) { return static_cast<double>(count) / static_cast<double>(total); }

int main(int argc, char** argv)
{
    const int realizations = argc > 1 ? std::atoi(argv[1]) : 100;
    // Zero or less skips both the false-alarm and the detection trials, which share this count.
    const int noiseOnly = argc > 2 ? std::atoi(argv[2]) : 400;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
    // A fit that treats both ends alike gives the same figures either way, to sampling.
    const bool mirror = argc > 4 && std::atoi(argv[4]) != 0;
    // The regime text decides the pool: exactly "clear" goes to one, anything else to the other.
    // The position of a row is the index FIT_FIGURES_CASES takes and also sets its seeds, so a row
    // inserted in the middle changes the noise of the rows after it.
    const std::vector<CaseSetup> setups = {
        {"clear", 0.5, 8, 20, 0, 0, 0, 0},      {"clear", 1.5, 8, 20, 0, 0.3, 0.2, 0},
        {"clear", 3.0, 8, 40, 0, 0, 0, 12000},  {"clear", 1.5, 16, 15, 0.3, 0, 0, 0},
        {"clear", 0.8, 10, 60, 0, 0.5, -0.3, 0}, {"clear", 2.0, 12, 25, 0, 0, 0, 0},
        {"hard", 1.5, 8, 6, 0, 0, 0, 0},         {"hard", 2.5, 8, 10, 0, 0.3, 0, 0},
        {"hard", 1.0, 4, 20, 0, 0, 0, 0},        {"hard", 1.5, 4, 12, 0, 0.4, 0.2, 0},
        {"hard", 0.6, 4, 8, 0.2, 0, 0, 12000},   {"hard", 3.0, 5, 8, 0, 0, 0, 0},
    };
    std::printf("regime blur snr dur rem phi | edge bias/crb rms/crb locator/fit | cover68 95 99.7\n");
    // Sums over the cases of one regime. Each case adds four entries, one per edge, to count and
    // to the full locator lists, but adds its realizations to drawn only once.
    struct Pool {
        double ratio2 = 0;
        int count = 0;
        double worst = 0;
        std::vector<double> locator;
        // The "blurred or noisy" trails: blur sigma 1 or more, or S/N 5 or less.
        std::vector<double> locatorBlurredOrNoisy;
        // Starts far above a plausible ratio because the worst locator figure is the smallest: the
        // less the fit gains over the locator, the lower it is.
        double worstLocator = 1e9;
        // The locator's own rms over the bound: where it is under 1.5, no estimator can be
        // 1.5 times better than the locator.
        std::vector<double> locatorOverBound;
        long long cover[4][3] = {};  // per edge and level
        long long drawn = 0;         // profiles, each counted once per edge
    };
    Pool clear, hard;
    // Coverage over both regimes and all four edges together; total therefore grows by four times
    // the realizations per case.
    long long inside[3] = {0, 0, 0};
    long long total = 0;
    std::vector<bool> chosen(setups.size(), true);
    if (const char* only = std::getenv("FIT_FIGURES_CASES")) {
        chosen.assign(setups.size(), false);
        // Reads numbers parted by single commas and stops at the first text that is not a number.
        // "3,9" picks cases 3 and 9; "3,,9" picks only 3, since the second comma ends the list. An
        // index outside the table is skipped and the reading goes on.
        for (const char* at = only; *at;) {
            char* next = nullptr;
            const long index = std::strtol(at, &next, 10);
            if (next == at) break;
            if (index >= 0 && static_cast<size_t>(index) < setups.size()) chosen[static_cast<size_t>(index)] = true;
            at = *next == ',' ? next + 1 : next;
        }
    }
    const bool dump = std::getenv("FIT_FIGURES_DUMP") != nullptr;
    for (size_t caseIndex = 0; caseIndex < setups.size(); ++caseIndex) {
        if (!chosen[caseIndex]) continue;
        const CaseSetup& s = setups[caseIndex];
        // Every case its own noise: shared draws would make the cases' errors move together.
        const uint64_t seedBase = 1000 + 100000 * static_cast<uint64_t>(caseIndex);
        // Sums per edge over the realizations of this case: squared errors of the fit, signed
        // errors of the fit, squared errors of the locator.
        double err2[4] = {}, bias[4] = {}, loc2[4] = {};
        int cover[4][3] = {};
        // The bound depends on the parameters and not on a noise draw, so one per case serves. It
        // is taken at the edge positions of seed 1, although the realizations place their edges at
        // other fractions of a sample.
        std::array<double, 4> crb = CramerRaoEdges(Make(s, 1));
        for (int r = 0; r < realizations; ++r) {
            // The bases are 100000 apart, so the seeds of two cases stay disjoint up to that many
            // realizations. The last case starts at 1101000, well under the 7000000 where the
            // noise-only trials begin.
            const ProfileCase c = Make(s, seedBase + static_cast<uint64_t>(r));
            const std::vector<float> y = DrawProfile(c);
            FitOptions options;
            options.threads = threads;
            // No figure of this loop uses the false-alarm probability, so its precision is not at
            // stake here.
            options.falseAlarmSimulations = 200;
            options.seed = seedBase + static_cast<uint64_t>(r);
            // Only the fit sees the reversed samples. y itself keeps its direction, because the
            // locator below reads it against the unmirrored truth.
            FitResult fit = FitEvent(mirror ? std::vector<float>(y.rbegin(), y.rend()) : y, options);
            if (mirror) {
                const double last = static_cast<double>(y.size() - 1);
                // Reflection swaps the ends of an interval, so the new low comes from the old
                // high: with last = 499, the interval 229 to 231 becomes 268 to 270.
                auto back = [&](const Interval& i) { return Interval{last - i.high, last - i.low}; };
                // A copy, because the loop writes the same array it reads: in place, edges 2 and 3
                // would be built from values already replaced. The order turns round too, as the
                // trail's end is the first edge of the mirrored profile.
                const std::array<Estimate, 4> read = fit.edges;
                for (size_t e = 0; e < 4; ++e) {
                    const Estimate& m = read[3 - e];
                    fit.edges[e] = {last - m.value, m.sigma, back(m.interval68), back(m.interval95),
                                    back(m.interval997)};
                }
            }
            // Same order as fit.edges, the array from CramerRaoEdges and the edge index of
            // HalfLevelLocator; all four must change together.
            const double truth[4] = {c.start, c.disappearance, c.reappearance, c.end};
            if (dump) {
                std::printf("  case %zu r %d blur %.2f ar %.2f |", caseIndex, r, fit.blurSigma, fit.noiseCorrelation);
                for (size_t e = 0; e < 4; ++e)
                    std::printf(" %+.2f [%.2f %.2f]", fit.edges[e].value - truth[e],
                                fit.edges[e].interval95.low - truth[e], fit.edges[e].interval95.high - truth[e]);
                std::printf("\n");
            }
            for (int e = 0; e < 4; ++e) {
                const double err = fit.edges[static_cast<size_t>(e)].value - truth[e];
                err2[e] += err * err;
                bias[e] += err;
                const Estimate& est = fit.edges[static_cast<size_t>(e)];
                // Each comparison adds 0 or 1. Both ends of the interval count as inside.
                cover[e][0] += est.interval68.low <= truth[e] && truth[e] <= est.interval68.high;
                cover[e][1] += est.interval95.low <= truth[e] && truth[e] <= est.interval95.high;
                cover[e][2] += est.interval997.low <= truth[e] && truth[e] <= est.interval997.high;
                // The locator is told the true levels' case and searches around the true edge, a
                // start the fit does not get.
                const double loc = HalfLevelLocator(y, c, e);
                loc2[e] += (loc - truth[e]) * (loc - truth[e]);
            }
        }
        Pool& pool = std::string(s.regime) == "clear" ? clear : hard;
        for (int e = 0; e < 4; ++e) {
            // Taken about the truth and not about the mean, so a bias raises it as well as the
            // scatter.
            const double rms = std::sqrt(err2[e] / realizations);
            const double ratio = rms / crb[static_cast<size_t>(e)];
            // Above 1 the fit is the better of the two: 2 means the locator's rms is twice that of
            // the fit.
            const double locator = std::sqrt(loc2[e] / realizations) / rms;
            pool.ratio2 += ratio * ratio;
            pool.count += 1;
            pool.worst = std::max(pool.worst, ratio);
            pool.locator.push_back(locator);
            // The fit's rms cancels in this product, which leaves the locator's rms over the
            // bound.
            pool.locatorOverBound.push_back(locator * ratio);
            if (s.blur >= 1.0 || s.snr <= 5) pool.locatorBlurredOrNoisy.push_back(locator);
            for (int l = 0; l < 3; ++l) pool.cover[e][l] += cover[e][l];
            pool.worstLocator = std::min(pool.worstLocator, locator);
            for (int l = 0; l < 3; ++l) inside[l] += cover[e][l];
            total += realizations;
            std::printf("%s %.1f %.0f %.0f %.1f %.1f | %d %+.3f %.3f %.2f | %.3f %.3f %.3f\n", s.regime,
                        s.blur, s.snr, s.duration, s.remaining, s.correlation, e,
                        bias[e] / realizations / crb[static_cast<size_t>(e)], ratio, locator,
                        cover[e][0] / double(realizations), cover[e][1] / double(realizations),
                        cover[e][2] / double(realizations));
        }
        // Outside the edge loop, so that it is the right divisor for the coverage of a single
        // edge.
        pool.drawn += realizations;
        // Shows the rows of a finished case at once, also when the output goes to a file or a
        // pipe.
        std::fflush(stdout);
    }
    for (Pool* p : {&clear, &hard}) {
        // A regime left out by FIT_FIGURES_CASES has no entries: its mean would divide by zero and
        // its median would index an empty list.
        if (p->count == 0) continue;
        for (int e = 0; e < 4; ++e)
            std::printf("%s edge %d coverage 68 %.3f 95 %.3f 99.7 %.3f\n", p == &clear ? "clear" : "hard", e,
                        Share(static_cast<int>(p->cover[e][0]), static_cast<int>(p->drawn)),
                        Share(static_cast<int>(p->cover[e][1]), static_cast<int>(p->drawn)),
                        Share(static_cast<int>(p->cover[e][2]), static_cast<int>(p->drawn)));
        // Sorted for the median, which is the element at size / 2, the upper of the middle two
        // when the size is even. With every case run, the clear pool has 16 of its 24 edges in
        // this list and the hard pool all 24.
        std::sort(p->locatorBlurredOrNoisy.begin(), p->locatorBlurredOrNoisy.end());
        if (!p->locatorBlurredOrNoisy.empty())
            std::printf("%s: locator/fit median on blurred or noisy trails (blur >= 1 or S/N <= 5) %.2f\n",
                        p == &clear ? "clear" : "hard",
                        p->locatorBlurredOrNoisy[p->locatorBlurredOrNoisy.size() / 2]);
        std::sort(p->locator.begin(), p->locator.end());
        // The pooled figure is the root of the mean squared ratio, so a poor edge weighs more than
        // in a plain mean: ratios 1 and 2 pool to 1.58.
        std::printf("%s: pooled rms/crb %.3f worst %.3f; locator/fit median %.2f worst %.2f\n",
                    p == &clear ? "clear" : "hard", std::sqrt(p->ratio2 / p->count), p->worst,
                    p->locator[p->locator.size() / 2], p->worstLocator);
    }
    {
        std::vector<double> all = clear.locator;
        all.insert(all.end(), hard.locator.begin(), hard.locator.end());
        std::sort(all.begin(), all.end());
        if (!all.empty()) std::printf("all cases: locator/fit median %.2f over %zu edges\n", all[all.size() / 2], all.size());
        for (Pool* p : {&clear, &hard}) {
            if (p->locatorOverBound.empty()) continue;
            const auto within = std::count_if(p->locatorOverBound.begin(), p->locatorOverBound.end(),
                                              [](double v) { return v < 1.5; });
            std::printf("%s: the locator's rms is under 1.5 bounds on %ld of %zu edges (lowest %.2f)\n",
                        p == &clear ? "clear" : "hard", static_cast<long>(within), p->locatorOverBound.size(),
                        *std::min_element(p->locatorOverBound.begin(), p->locatorOverBound.end()));
        }
    }
    std::printf("coverage 68 %.4f 95 %.4f 99.7 %.4f\n", static_cast<double>(inside[0]) / static_cast<double>(total),
                static_cast<double>(inside[1]) / static_cast<double>(total), static_cast<double>(inside[2]) / static_cast<double>(total));

    // False alarms: noise-only trails, white and correlated, through the default search.
    for (double phi : {0.0, 0.5}) {
        // The count is the same for both correlations, so there is nothing to continue with.
        if (noiseOnly <= 0) break;
        int below001 = 0, below01 = 0, found = 0;
        for (int r = 0; r < noiseOnly; ++r) {
            ProfileCase c;
            c.length = 500;
            c.start = 60.3;
            c.end = 440.6;
            // With no event in the profile, whatever the fit finds is a false alarm.
            c.gap = false;
            c.blurSigma = 1.5;
            c.sigmaBright = 125;
            c.sigmaDim = 80;
            c.correlation = phi;
            // The offset gives the correlated trails their own draws, apart from the white ones up
            // to 500000 profiles.
            c.seed = 7000000 + static_cast<uint64_t>(r) + (phi > 0 ? 500000 : 0);
            FitOptions options;
            options.threads = threads;
            options.seed = c.seed;
            const FitResult fit = FitEvent(DrawProfile(c), options);
            // A well calibrated probability falls below 0.01 on about one noise-only trail in a
            // hundred: 4 of 400, where a single trail moves the share by 0.0025.
            below001 += fit.falseAlarmProbability < 0.01;
            below01 += fit.falseAlarmProbability < 0.1;
            found += fit.found;
        }
        std::printf("noise only, correlation %.1f: below 0.01 %.4f, below 0.1 %.4f, found %.4f (%d)\n", phi,
                    Share(below001, noiseOnly), Share(below01, noiseOnly), Share(found, noiseOnly),
                    noiseOnly);
        std::fflush(stdout);
    }
    // Detection of short shallow events: 8 samples at S/N 4 per sample.
    for (double phi : {0.0, 0.3}) {
        if (noiseOnly <= 0) break;
        int found = 0;
        for (int r = 0; r < noiseOnly; ++r) {
            ProfileCase c;
            c.length = 500;
            c.start = 60.3;
            c.end = 440.6;
            // Sweeps the event along the trail in steps of 0.7 sample, from 150.4 to 289.7, then
            // starts over. The reappearance stays at or under 297.7, well inside the trail's end
            // at 440.6.
            c.disappearance = 150.4 + 0.7 * (r % 200);
            c.reappearance = c.disappearance + 8;
            c.blurSigma = 1.0;
            c.sigmaBright = 250;
            c.sigmaDim = 160;
            c.correlation = phi;
            c.seed = 9000000 + static_cast<uint64_t>(r) + (phi > 0 ? 500000 : 0);
            FitOptions options;
            options.threads = threads;
            options.seed = c.seed;
            // The test below reads only the edge value and no interval, so few simulations are
            // enough.
            options.intervalSimulations = 100;
            const FitResult fit = FitEvent(DrawProfile(c), options);
            // The event must also be found in the right place: within 4 samples, half its
            // duration. A false alarm elsewhere on the trail does not count as a detection.
            found += fit.found && std::abs(fit.edges[1].value - c.disappearance) < 4;
        }
        std::printf("detection, 8 samples at S/N 4, correlation %.1f: found %.4f (%d)\n", phi,
                    Share(found, noiseOnly), noiseOnly);
    }
    // The speed of one 4097-sample profile: fit, intervals and false-alarm probability.
    {
        ProfileCase c;
        c.length = 4097;
        c.start = 300.3;
        c.end = 3800.6;
        c.disappearance = 2000.2;
        c.reappearance = 2040.7;
        c.sigmaBright = 125;
        c.sigmaDim = 80;
        c.correlation = 0.3;
        // Drawn once, outside the timed part, so the five runs fit the same samples and the time
        // holds no drawing.
        const std::vector<float> y = DrawProfile(c);
        double best = 1e300;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const FitResult fit = FitEvent(y, [&] { FitOptions o; o.threads = threads; return o; }());
            // The shortest run is kept, as the one least disturbed by other work on the machine.
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::printf("4097 samples: %.1f ms (best of 5)\n", best);
    }
    return 0;
}
