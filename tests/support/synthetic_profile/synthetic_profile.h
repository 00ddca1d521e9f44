#pragma once
// Synthetic drift-scan profiles with known truth, for the event fit's tests, its
// benchmark and the `make_profile` and `fit_figures` tools: a blurred, sample-integrated
// step function with a trend, a partial or total gap, and white or correlated noise.
// The mean is integrated numerically on a fine grid, independently of the fit's own
// closed form, so that the tests check the fit against the physics, not against itself.

#include <array>
#include <cstdint>
#include <vector>

namespace lumentrace::eventfit::synthetic {

struct ProfileCase {
    int length = 400;           // samples
    double start = 60.3;        // trail start, samples (row coordinate)
    double disappearance = 190.2;
    double reappearance = 215.7;
    double end = 340.6;         // trail end, samples
    double blurSigma = 1.5;     // Gaussian sigma along the trail, samples
    double off = 0.0;           // level off the trail (a pedestal for non-subtracted profiles)
    double star = 1000.0;       // star's level on the trail at its middle, intensity
    double trend = 0.0;         // star's level change per sample, intensity
    double remaining = 0.0;     // share of the star's light left in the gap (0: total)
    bool gap = true;            // false: a noise-only trail with no event
    double sigmaBright = 125.0; // per-sample noise on the trail, intensity
    double sigmaDim = 80.0;     // per-sample noise off the trail and in a total gap
    double correlation = 0.0;   // AR(1) coefficient of the noise
    uint64_t seed = 1;
};

// The expected profile: every sample the mean of 64 points across it.
std::vector<double> MeanProfile(const ProfileCase& c);

// A clear total event of `duration` samples at S/N 8 (blur sigma 1) on a 420-sample
// profile, trail from about 50 to 370, the event from about 150; the ends and the
// disappearance move by fractions of a sample with the seed.
ProfileCase ClearEvent(uint64_t seed, double duration = 40);

// The profile with a second loss of light: `loss` of the star's light from `from` to `to`
// (samples), blurred and integrated as the case's own gap. A `to` past the trail's end
// makes a step that lasts (a close double star).
std::vector<float> WithSecondLoss(std::vector<float> profile, const ProfileCase& c, double from, double to,
                                  double loss);
// The star's share of each sample's light relative to its full level (noise weight).
std::vector<double> LightShare(const ProfileCase& c);
// Mean plus noise, as a profile file holds it.
std::vector<float> DrawProfile(const ProfileCase& c);

// Cramer-Rao bounds (standard deviations, samples) of the four edges with every other
// parameter unknown (levels, trend, depth, blur), from the Fisher matrix of the mean
// profile under the case's correlated noise; finite differences of MeanProfile.
std::array<double, 4> CramerRaoEdges(const ProfileCase& c);

// The reference the fit is compared with: where linear interpolation between samples
// crosses the half level between the given bright and dim levels, the crossing nearest
// `near` within `reach` samples; falling (true) or rising.
double HalfLevelCrossing(const std::vector<float>& profile, double bright, double dim,
                         double near, double reach, bool falling);

// The half-level locator as the main window runs it on this case's edge (0 start, 1 D,
// 2 R, 3 end), re-evaluated at the true edge: the crossing of the half level between the
// means of the rows 4 to 8 before and after it. Knowing where to look favours it.
double HalfLevelLocator(const std::vector<float>& profile, const ProfileCase& c, int edge);

}  // namespace lumentrace::eventfit::synthetic
