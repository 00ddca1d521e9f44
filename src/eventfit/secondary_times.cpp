#include <cmath>

#include "eventfit/event_fit.h"
#include "eventfit/random_stream.h"

namespace lumentrace::eventfit {

namespace {
// A secondary edge's draws come from their own fixed stream, as reproducible as the fit's.
constexpr uint64_t kSecondarySeed = 0x5365636F6E64ull;
// A step's one edge stands for both marks, the second this far past the first, samples.
constexpr double kStepMarkGap = 1e-3;

// The main fit with its gap's edges replaced: draws keep the trail ends' spread and take
// the secondary edges' from their sigmas (normal, the local fit's curvature).
FitResult WithGap(const FitResult& fit, const Estimate& d, const Estimate& r)
{
    FitResult shell;
    shell.problem = fit.problem;
    shell.edges = fit.edges;
    shell.edges[kDisappearance] = d;
    shell.edges[kReappearance] = r;
    shell.edgeDraws = fit.edgeDraws;
    RandomStream random(kSecondarySeed, static_cast<uint64_t>(std::llround(d.value * 1000.0)));
    for (std::array<double, 4>& draw : shell.edgeDraws) {
        draw[kDisappearance] = d.value + d.sigma * random.Normal();
        draw[kReappearance] = std::max(draw[kDisappearance] + kStepMarkGap, r.value + r.sigma * random.Normal());
    }
    return shell;
}
}  // namespace

FittedTimes TimesOfSecondary(const FitResult& fit, const SecondaryEvent& event, const ExposureTexts& exposure,
                             const ReferenceLines& references, double timingUncertainty)
{
    Estimate r = event.reappearance.value_or(event.disappearance);
    if (!event.reappearance) {
        r.value += kStepMarkGap;
        r.sigma = 0;
    }
    return TimesOfFit(WithGap(fit, event.disappearance, r), exposure, references, timingUncertainty);
}

FittedTimes TimesOfSecondaryOnClock(const FitResult& fit, const SecondaryEvent& event,
                                    const ExposureClock& clock, double clockSigma)
{
    Estimate r = event.reappearance.value_or(event.disappearance);
    if (!event.reappearance) {
        r.value += kStepMarkGap;
        r.sigma = 0;
    }
    return TimesOfFitOnClock(WithGap(fit, event.disappearance, r), clock, clockSigma);
}

namespace {

// Seconds per sample from the times `timed` gives two marks half the trail apart; 0 when
// it gives none.
template <class Timed>
double SecondsPerSampleBy(const FitResult& fit, const Timed& timed)
{
    if (fit.problem != FitProblemKind::None) return 0;
    const double start = fit.edges[kStart].value;
    const double end = fit.edges[kEnd].value;
    const double length = 0.5 * (end - start);
    if (!(length > 0)) return 0;
    FitResult shell;
    shell.edges = fit.edges;
    shell.edges[kDisappearance] = FromCurvature(start + 0.25 * (end - start), 0);
    shell.edges[kReappearance] = FromCurvature(start + 0.75 * (end - start), 0);
    const FittedTimes t = timed(shell);
    if (t.outcome != EventTimesOutcome::Computed) return 0;
    return t.duration.value / length;
}

}  // namespace

double SecondsPerSample(const FitResult& fit, const ExposureTexts& exposure, const ReferenceLines& references)
{
    return SecondsPerSampleBy(fit, [&](const FitResult& shell) { return TimesOfFit(shell, exposure, references, 0); });
}

double SecondsPerSampleOnClock(const FitResult& fit, const ExposureClock& clock)
{
    return SecondsPerSampleBy(fit, [&](const FitResult& shell) { return TimesOfFitOnClock(shell, clock, 0); });
}

}  // namespace lumentrace::eventfit
