// The figures of everything besides the main event's edges, by hand, for the
// documentation: secondary dips found and invented, single bad samples, the false-alarm
// tail on noise-only trails (white and correlated, three blurs), the stated sensitivity,
// and partial events in correlated noise against the bound.
//   event_figures [profiles per figure, default 200] [sections, default "abcde"]

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eventfit/event_fit.h"
#include "eventfit/random_stream.h"
#include "synthetic_profile.h"

using namespace lumentrace::eventfit;
using namespace lumentrace::eventfit::synthetic;

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;

FitOptions Options(uint64_t seed)
{
    FitOptions o;
    o.seed = seed;
    o.intervalSimulations = 200;
    return o;
}

double Share(long count, long total) { return total > 0 ? static_cast<double>(count) / static_cast<double>(total) : 0; }

void SecondaryDips(int profiles)
{
    long found = 0, placed = 0, centred = 0, invented = 0, mainFound = 0;
    for (int i = 0; i < profiles; ++i) {
        const uint64_t seed = 700000 + static_cast<uint64_t>(i);
        const ProfileCase c = ClearEvent(seed);
        RandomStream random(seed, 1);
        // Anywhere on the trail's inside clear of the main event and its blur.
        const double at = 230.0 + random.Uniform() * 120.0;
        const std::vector<float> plain = DrawProfile(c);
        const FitResult with = FitEvent(WithSecondLoss(plain, c, at, at + 3, 1.0), Options(seed));
        bool hit = false, near = false, middle = false;
        for (const SecondaryEvent& e : with.secondary) {
            if (e.kind != SecondaryKind::Dip) continue;
            hit = hit || std::abs(e.disappearance.value - at) < 4;
            near = near || (std::abs(e.disappearance.value - at) < 1 && std::abs(e.reappearance->value - at - 3) < 1);
            middle = middle || std::abs(0.5 * (e.disappearance.value + e.reappearance->value) - at - 1.5) < 1;
        }
        found += hit;
        placed += near;
        centred += middle;
        const FitResult without = FitEvent(plain, Options(seed));
        mainFound += without.found;
        invented += !without.secondary.empty();
    }
    std::printf("secondary: 3-sample total dips at S/N 8 beside a 40-sample event, blur FWHM %.2f, %d profiles\n",
                kFwhmPerSigma, profiles);
    std::printf("  found %.3f, its middle within a sample %.3f, both edges within a sample %.3f; without the dip: "
                "main found %.3f, a secondary reported %.3f\n",
                Share(found, profiles), Share(centred, profiles), Share(placed, profiles), Share(mainFound, profiles),
                Share(invented, profiles));
}

void BadSamples(int profiles)
{
    long within = 0, noiseWithin = 0, flagged = 0, stillFound = 0;
    for (int i = 0; i < profiles; ++i) {
        const uint64_t seed = 800000 + static_cast<uint64_t>(i);
        const ProfileCase c = ClearEvent(seed);
        RandomStream random(seed, 2);
        std::vector<float> y = DrawProfile(c);
        // 30-300 sigma, evenly in the logarithm; half in the gap, half anywhere on the trail.
        const double height = 30.0 * std::pow(10.0, random.Uniform());
        const double from = i % 2 ? c.disappearance + 1 : c.start + 1;
        const double to = i % 2 ? c.reappearance - 1 : c.end - 1;
        const auto row = static_cast<size_t>(std::lround(from + random.Uniform() * (to - from)));
        y[row] += static_cast<float>(height * c.sigmaBright);
        const FitResult fit = FitEvent(y, Options(seed));
        const bool d = std::abs(fit.edges[kDisappearance].value - c.disappearance) < 4 * fit.edges[kDisappearance].sigma;
        const bool r = std::abs(fit.edges[kReappearance].value - c.reappearance) < 4 * fit.edges[kReappearance].sigma;
        within += d && r;
        noiseWithin += std::abs(fit.noiseBright / c.sigmaBright - 1) < 0.15;
        for (size_t k : fit.outliers) flagged += k == row;
        stillFound += fit.found;
    }
    std::printf("bad samples: one of 30-300 sigma, half in the gap, a clear 40-sample event at S/N 8, %d profiles\n",
                profiles);
    std::printf("  D and R within 4 sigma %.3f, noise within 15 %% %.3f, the row reported %.3f, event found %.3f\n",
                Share(within, profiles), Share(noiseWithin, profiles), Share(flagged, profiles),
                Share(stillFound, profiles));
}

void NoiseOnly(int profiles)
{
    std::printf("noise only: found at 1e-3, p < 0.01, p < 0.1, marginal; simulations run (mean)\n");
    for (double correlation : {0.0, 0.5}) {
        long found = 0, below001 = 0, below01 = 0, marginal = 0, total = 0;
        double simulations = 0;
        for (double fwhm : {1.5, 3.0, 5.0}) {
            for (int i = 0; i < profiles; ++i) {
                ProfileCase c;
                c.gap = false;
                c.blurSigma = fwhm / kFwhmPerSigma;
                c.correlation = correlation;
                c.seed = 900000 + static_cast<uint64_t>(i) + static_cast<uint64_t>(fwhm * 10000) +
                         (correlation > 0 ? 500000 : 0);
                FitOptions o = Options(c.seed);
                o.intervalSimulations = 20;  // not under test here
                const FitResult fit = FitEvent(DrawProfile(c), o);
                found += fit.verdict == Verdict::Found;
                marginal += fit.verdict == Verdict::Marginal;
                below001 += fit.falseAlarmProbability < 0.01;
                below01 += fit.falseAlarmProbability < 0.1;
                simulations += fit.falseAlarmSimulations;
                ++total;
            }
        }
        std::printf("  %s, blur FWHM 1.5, 3 and 5 samples, %ld trails: found %ld, p < 0.01 %.4f, p < 0.1 %.4f, "
                    "marginal %ld; %.0f simulations\n",
                    correlation > 0 ? "AR(1) 0.5" : "white", total, found, Share(below001, total),
                    Share(below01, total), marginal, simulations / static_cast<double>(total));
    }
}

void SensitivityFigure(int profiles)
{
    struct Setup {
        const char* name;
        double snr;
        double correlation;
        double blur;
    };
    const Setup setups[] = {{"white, S/N 2.5, blur sigma 1", 2.5, 0, 1.0},
                            {"AR(1) 0.5, S/N 4, blur sigma 1.5", 4, 0.5, 1.5},
                            {"white, S/N 8, blur sigma 0.5", 8, 0, 0.5}};
    std::printf("sensitivity: total events at 1.25 and 0.6 times the stated length, %d profiles each\n",
                profiles);
    for (const Setup& s : setups) {
        ProfileCase quiet = ClearEvent(990000);
        quiet.gap = false;
        quiet.sigmaBright = quiet.star / s.snr;
        quiet.sigmaDim = 0.7 * quiet.sigmaBright;
        quiet.correlation = s.correlation;
        quiet.blurSigma = s.blur;
        const FitResult reference = FitEvent(DrawProfile(quiet), Options(990000));
        const double length = reference.sensitivity.totalEventSamples99;
        long longer = 0, shorter = 0;
        for (int i = 0; i < profiles; ++i) {
            ProfileCase c = quiet;
            c.gap = true;
            c.seed = 990100 + static_cast<uint64_t>(i);
            RandomStream random(c.seed, 3);
            c.disappearance = 80 + random.Uniform() * 200;
            c.reappearance = c.disappearance + 1.25 * length;
            FitOptions o = Options(c.seed);
            o.intervalSimulations = 20;
            longer += FitEvent(DrawProfile(c), o).found;
            c.reappearance = c.disappearance + 0.6 * length;
            shorter += FitEvent(DrawProfile(c), o).found;
        }
        std::printf("  %s: stated %.2f samples (50 %% deep: %.2f); found at 1.25 x %ld of %d, at 0.6 x %ld of %d\n",
                    s.name, length, reference.sensitivity.halfDepthEventSamples99, longer, profiles, shorter,
                    profiles);
    }
}

void PartialCorrelated(int profiles)
{
    std::printf("partial events in correlated noise: 50 %% deep, 40 samples, S/N 8, AR(1) 0.5, %d profiles\n",
                profiles);
    for (double blur : {1.0, 1.5, 2.5}) {
        ProfileCase base = ClearEvent(1);
        base.remaining = 0.5;
        base.correlation = 0.5;
        base.blurSigma = blur;
        base.sigmaDim = base.sigmaBright;
        const std::array<double, 4> bound = CramerRaoEdges(base);
        double err2[4] = {};
        for (int i = 0; i < profiles; ++i) {
            ProfileCase c = base;
            c.seed = 1100000 + static_cast<uint64_t>(i);
            FitOptions o = Options(c.seed);
            o.falseAlarmSimulations = 200;
            o.intervalSimulations = 20;
            const FitResult fit = FitEvent(DrawProfile(c), o);
            const double truth[4] = {c.start, c.disappearance, c.reappearance, c.end};
            for (size_t e = 0; e < 4; ++e) err2[e] += std::pow(fit.edges[e].value - truth[e], 2);
        }
        std::printf("  blur sigma %.1f: rms / bound start %.2f, D %.2f, R %.2f, end %.2f\n", blur,
                    std::sqrt(err2[0] / profiles) / bound[0], std::sqrt(err2[1] / profiles) / bound[1],
                    std::sqrt(err2[2] / profiles) / bound[2], std::sqrt(err2[3] / profiles) / bound[3]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int profiles = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string sections = argc > 2 ? argv[2] : "abcde";
    if (sections.find('a') != std::string::npos) SecondaryDips(profiles);
    if (sections.find('b') != std::string::npos) BadSamples(profiles);
    if (sections.find('c') != std::string::npos) NoiseOnly(profiles);
    if (sections.find('d') != std::string::npos) SensitivityFigure(30);
    if (sections.find('e') != std::string::npos) PartialCorrelated(profiles);
    std::fflush(stdout);
    return 0;
}
