#pragma once
// Event timing by a model fit of a drift-scan profile: the four edges (trail start,
// disappearance, reappearance, trail end) by maximum likelihood, their intervals at stated
// confidence, and the probability that noise alone makes a dip as significant.
// Standard C++ only: the command, the picker, the tests and the benchmark all link it.
//
// Positions are the main window's row coordinates: sample k covers k - 0.5 .. k + 0.5,
// row 0 is the profile's first line.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "eventfit/intervals.h"
#include "rules/event_time_rule.h"

namespace lumentrace::eventfit {

struct FitOptions {
    // Gaussian sigma of the blur along the trail, samples, when the caller knows it (the
    // cross-trail width from the extraction): the starting value, reported beside the fit.
    std::optional<double> knownBlurSigma;
    bool fixBlur = false;                 // keep the blur at knownBlurSigma
    double threshold = 1e-3;              // an event is found below this false-alarm probability
    int falseAlarmSimulations = 0;        // 0: enough to resolve the threshold (at least 2000)
    int intervalSimulations = 0;          // 0: the library's default, 600 bootstrap draws, at
                                          // blurs spread over those the profile allows; about
                                          // a third of them count (those whose refitted blur
                                          // comes near the profile's)
    uint64_t seed = 1;                    // every simulation is reproducible from it
    int threads = 0;                      // 0: the machine's cores, at most 8; any count gives the same result
    const std::atomic<bool>* cancel = nullptr;      // set by another thread: stop soon
    std::function<void(double fraction)> progress;  // 0..1, called from the fitting thread
};

enum class FitProblemKind : uint8_t {
    None,
    TooShort,    // too few samples to hold a trail
    NoTrail,     // no trail stands above the noise: an error, not an event
    NotFinite,   // a value is NaN or infinite
    Cancelled,
};

enum EdgeIndex : size_t { kStart = 0, kDisappearance = 1, kReappearance = 2, kEnd = 3 };

enum class SecondaryKind : uint8_t {
    Dip,   // a short loss of light that comes back (a satellite, a ring)
    Step,  // a drop or a rise that stays (a close double star)
};

// An event found on the residuals of the main fit, elsewhere on the trail.
struct SecondaryEvent {
    SecondaryKind kind = SecondaryKind::Dip;
    // A dip's two edges, positions in samples with their intervals; a step has only
    // `disappearance` (the edge, whether the light drops or rises there).
    Estimate disappearance;
    std::optional<Estimate> reappearance;
    bool rise = false;          // a step where the light rises
    double depthFraction = 0;   // light left in the dip, or past a drop step, of the star's (0: total)
    double statistic = 0;       // the search's, as the main event's
    double falseAlarmProbability = 1;  // over every position and duration searched
};

// What this profile could have seen: the shortest event, anywhere on the trail's inside,
// that the search finds below the threshold with 99 % probability, from the profile's own
// noise, correlation and blur.
struct Sensitivity {
    bool measured = false;               // false when the trail's inside is too short
    double totalEventSamples99 = 0;      // a total event, samples
    double halfDepthEventSamples99 = 0;  // an event that keeps 50 % of the light, samples
    double thresholdStatistic = 0;       // the search statistic at the threshold
};

// The false-alarm probability's verdict: the probability's own 95 % range against the
// threshold.
enum class Verdict : uint8_t {
    NoEvent,   // the range lies at or above the threshold
    Found,     // the range lies below it
    Marginal,  // the range straddles it after the most simulations
};

struct FitResult {
    FitProblemKind problem = FitProblemKind::None;
    std::string message;  // for the user, when problem is not None

    std::array<Estimate, 4> edges;  // positions, samples; in EdgeIndex order

    double offLevel = 0;     // S: the level off the trail
    double brightLevel = 0;  // S + B at the event's middle
    double dimLevel = 0;     // S + d B at the event's middle
    double depthFraction = 0;  // d: 0 for a total event
    double trendPerSample = 0; // B's slope, intensity units per sample
    double dnr = 0;            // drop / noise on the trail per sample
    double magDrop = 0;        // -2.5 log10(dim / bright), light above S; +infinity when
                               // the gap holds no light above S (d <= 0)
    double blurSigma = 0;      // fitted, samples
    double blurFwhm = 0;       // 2.3548 sigma, samples
    std::optional<double> knownBlurFwhm;  // from the caller, samples
    double noiseBright = 0;    // per-sample noise on the trail, intensity units
    double noiseDim = 0;       // per-sample noise in the gap and off the trail
    std::vector<double> arCoefficients;  // autoregressive model of the noise
    double noiseCorrelation = 0;         // lag-1 correlation of the noise

    // The search's best dip: its summed drop over the sum's sigma under the measured
    // correlation, after a straight line through the trail's inside (levels, trend and
    // noise level do not enter it).
    double detectionStatistic = 0;
    double falseAlarmProbability = 1;
    Interval falseAlarmRange{0, 1};      // 95 % range of the probability from the simulations
    int falseAlarmSimulations = 0;       // run, more where the range straddled the threshold
    Verdict verdict = Verdict::NoEvent;
    bool found = false;                  // falseAlarmProbability < threshold

    // Rows taken out of the likelihood as isolated outliers (set to the model), sorted.
    std::vector<size_t> outliers;
    std::vector<SecondaryEvent> secondary;  // those below the threshold, by position
    Sensitivity sensitivity;

    std::vector<double> model;      // fitted mean per sample
    std::vector<double> residuals;  // data - model per sample
    // Joint draws of the four positions from the interval method (a parametric bootstrap
    // whose quantiles are the intervals), for times and plots.
    std::vector<std::array<double, 4>> edgeDraws;
};

FitResult FitEvent(std::span<const float> profile, const FitOptions& options);

// The event's times from the fitted edges, converted by the main window's own rule.
struct TimeEstimate {
    std::string utc;  // "hh:mm:ss.sss"
    Estimate seconds; // seconds since 0 h UTC of the event date, past 86400 after midnight
};

struct FittedTimes {
    EventTimesOutcome outcome = EventTimesOutcome::NotFourMarks;
    TimeEstimate disappearance;
    TimeEstimate reappearance;
    TimeEstimate mid;
    Estimate duration;  // seconds
};

// timingUncertainty: the information file's timing uncertainty, seconds, taken as one
// standard deviation of the exposure clock: one offset common to D, R and the mid-time
// (the duration does not see it). The intervals include it and the spread of the
// trail-end positions, which set the drift scale (every joint draw of the four edges goes
// through ComputeEventTimes). A fit that failed gives outcome NoResult.
FittedTimes TimesOfFit(const FitResult& fit, const ExposureTexts& exposure,
                       const ReferenceLines& references, double timingUncertainty);

// The exposure's clock along a profile, for a fit made from the image itself: the exact
// times, not the information file's rounded texts. Seconds from 0 h UTC of the event date.
struct ExposureClock {
    // Which fitted edge carries a time: both trail ends (the scale runs from `open` at the
    // start edge to `close` at the end edge), or only the one that is not the image's edge,
    // the rest following from the drift rate.
    enum class Anchor { BothEnds, Start, End };
    Anchor anchor = Anchor::BothEnds;
    double open = 0;  // seconds: the shutter open at the star, delays applied
    double close = 0; // seconds: the shutter closed at the star
    double samplesPerSecond = 0;      // drift rate along the profile, for Start and End
    double samplesPerSecondSigma = 0; // its 1 sigma, drawn into the intervals
};

// As TimesOfFit, on the exact clock; `clockSigma` is the clock's 1 sigma, seconds. The
// texts are "hh:mm:ss.sss" of the time of day.
FittedTimes TimesOfFitOnClock(const FitResult& fit, const ExposureClock& clock, double clockSigma);

// "YYYY-MM-DD" of a time `seconds` from 0 h UTC of `eventDate` ("YYYY-MM-DD"): past 86400
// the next day's; "" when eventDate is not a date.
std::string DateOfTime(const std::string& eventDate, double seconds);

// A secondary event's times, by the same rule and the same clock: its edges take the
// main event's places among the four marks (a step's one edge gives disappearance and
// reappearance alike), the trail ends and their spread as the main fit's.
FittedTimes TimesOfSecondary(const FitResult& fit, const SecondaryEvent& event, const ExposureTexts& exposure,
                             const ReferenceLines& references, double timingUncertainty);

// Seconds per sample along the trail by the same rule (0 when the rule gives no times).
double SecondsPerSample(const FitResult& fit, const ExposureTexts& exposure, const ReferenceLines& references);

// The same two on the exact clock of a fit made from the image itself.
FittedTimes TimesOfSecondaryOnClock(const FitResult& fit, const SecondaryEvent& event,
                                    const ExposureClock& clock, double clockSigma);
double SecondsPerSampleOnClock(const FitResult& fit, const ExposureClock& clock);

}  // namespace lumentrace::eventfit
