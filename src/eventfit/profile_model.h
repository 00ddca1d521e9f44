#pragma once
// The profile's mean: a step function along the trail (off level, star, gap, star, off
// level), blurred by a Gaussian shared by the four edges and integrated over each sample
// (sample k covers k - 0.5 .. k + 0.5).

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace lumentrace::eventfit {

// The parameters the refinement moves, in this order.
enum ParameterIndex : size_t {
    kParStart = 0,  // trail start, samples
    kParDisappearance,
    kParReappearance,
    kParEnd,        // trail end, samples
    kParBlur,       // Gaussian sigma, samples
    kParOff,        // S, the level off the trail
    kParStar,       // B at the trend's centre
    kParTrend,      // B's slope, intensity per sample
    kParLoss,       // the share of the star's light lost in the gap (1 - d)
    kParameterCount
};

using Parameters = std::array<double, kParameterCount>;

// Below this sigma the blur is taken as this sigma: a sharper edge than a hundredth of a
// sample carries no more information and keeps the erf's argument finite.
inline constexpr double kMinimumBlur = 0.01;  // samples

// The fraction of sample k that lies past a step at `edge` (0 before, 1 after) for blur
// sigma `blur`, and its derivatives by the edge and by the blur.
struct StepFraction {
    double value = 0;
    double byEdge = 0;
    double byBlur = 0;
};
StepFraction FractionPast(double k, double edge, double blur);

// How far from an edge, samples, a sample still differs from the plateau (beyond it the
// fraction is exactly 0 or 1 in double precision).
double EdgeReach(double blur);

struct ModelSpan {
    size_t first = 0;  // first sample
    size_t count = 0;
};

// The mean of samples [first, first + count) and, when jacobian is not empty, its
// derivatives (count rows of kParameterCount), row-major. `trendCentre` is where B has its
// constant value, samples; the gap keeps the share d = 1 - loss of B(x), trend included.
// lightFraction, when not empty, gets the star's share of each sample's light relative to
// its full level (1 on the trail, d in a gap, 0 off it), clamped to 0..1.
void EvaluateModel(const Parameters& p, double trendCentre, ModelSpan span,
                   std::span<double> mean, std::span<double> jacobian,
                   std::span<double> lightFraction);

}  // namespace lumentrace::eventfit
