#include "eventfit/profile_model.h"

#include <algorithm>
#include <cmath>

namespace lumentrace::eventfit {

namespace {

constexpr double kInvSqrt2 = 0.70710678118654752440;
constexpr double kInvSqrt2Pi = 0.39894228040143267794;

double Phi(double z) { return 0.5 * std::erfc(-z * kInvSqrt2); }
double Density(double z) { return kInvSqrt2Pi * std::exp(-0.5 * z * z); }

// The integral of the blurred step from -infinity to t: t Phi(t/s) + s phi(t/s).
double Integral(double t, double s) { return t * Phi(t / s) + s * Density(t / s); }

}  // namespace

double EdgeReach(double blur) { return 0.5 + 9.0 * std::max(blur, kMinimumBlur); }

StepFraction FractionPast(double k, double edge, double blur)
{
    const double s = std::max(blur, kMinimumBlur);
    const double hi = k + 0.5 - edge;
    const double lo = k - 0.5 - edge;
    StepFraction f;
    if (hi <= -9.0 * s) return f;
    if (lo >= 9.0 * s) {
        f.value = 1.0;
        return f;
    }
    f.value = Integral(hi, s) - Integral(lo, s);
    f.byEdge = -(Phi(hi / s) - Phi(lo / s));
    // d/ds of t Phi(t/s) + s phi(t/s) is phi(t/s).
    f.byBlur = blur > kMinimumBlur ? Density(hi / s) - Density(lo / s) : 0.0;
    return f;
}

namespace {

// The blurred step's values at one sample boundary t = boundary - edge.
struct Boundary {
    double phi = 0;       // Phi(t / s)
    double density = 0;   // phi(t / s)
    double integral = 0;  // t Phi(t / s) + s phi(t / s)
};

Boundary AtBoundary(double t, double s)
{
    const double z = t / s;
    Boundary b;
    b.phi = Phi(z);
    b.density = Density(z);
    b.integral = t * b.phi + s * b.density;
    return b;
}

// One edge's fractions along consecutive samples: each sample's upper boundary is the
// next one's lower, so every boundary's erf and exp are computed once.
class EdgeFractions {
public:
    EdgeFractions(double edge, double blur)
        : edge_(edge), blur_(blur), s_(std::max(blur, kMinimumBlur)), reach_(EdgeReach(blur))
    {
    }

    StepFraction At(double k)
    {
        if (k - edge_ > reach_) return {1.0, 0.0, 0.0};
        if (edge_ - k > reach_) return {};
        const Boundary lo = (haveUpper_ && upperOf_ == k - 1.0) ? upper_ : AtBoundary(k - 0.5 - edge_, s_);
        upper_ = AtBoundary(k + 0.5 - edge_, s_);
        upperOf_ = k;
        haveUpper_ = true;
        StepFraction f;
        f.value = upper_.integral - lo.integral;
        f.byEdge = -(upper_.phi - lo.phi);
        // d/ds of t Phi(t/s) + s phi(t/s) is phi(t/s).
        f.byBlur = blur_ > kMinimumBlur ? upper_.density - lo.density : 0.0;
        return f;
    }

private:
    double edge_;
    double blur_;
    double s_;
    double reach_;
    Boundary upper_;
    double upperOf_ = 0;
    bool haveUpper_ = false;
};

}  // namespace

void EvaluateModel(const Parameters& p, double trendCentre, ModelSpan span,
                   std::span<double> mean, std::span<double> jacobian,
                   std::span<double> lightFraction)
{
    const bool withJacobian = !jacobian.empty();
    const double blur = p[kParBlur];
    EdgeFractions startEdge(p[kParStart], blur);
    EdgeFractions endEdge(p[kParEnd], blur);
    EdgeFractions disappearanceEdge(p[kParDisappearance], blur);
    EdgeFractions reappearanceEdge(p[kParReappearance], blur);
    for (size_t i = 0; i < span.count; ++i) {
        const double k = static_cast<double>(span.first + i);
        const double star = p[kParStar] + p[kParTrend] * (k - trendCentre);
        const StepFraction a = startEdge.At(k);
        const StepFraction e = endEdge.At(k);
        const StepFraction d = disappearanceEdge.At(k);
        const StepFraction r = reappearanceEdge.At(k);
        const double onTrail = a.value - e.value;
        const double inGap = d.value - r.value;
        const double loss = p[kParLoss];
        const double share = onTrail - loss * inGap;  // of the star's light at k
        mean[i] = p[kParOff] + star * share;
        if (!lightFraction.empty()) lightFraction[i] = std::clamp(share, 0.0, 1.0);
        if (withJacobian) {
            double* row = &jacobian[i * kParameterCount];
            row[kParStart] = star * a.byEdge;
            row[kParEnd] = -star * e.byEdge;
            row[kParDisappearance] = -star * loss * d.byEdge;
            row[kParReappearance] = star * loss * r.byEdge;
            row[kParBlur] = star * (a.byBlur - e.byBlur - loss * (d.byBlur - r.byBlur));
            row[kParOff] = 1.0;
            row[kParStar] = share;
            row[kParTrend] = share * (k - trendCentre);
            row[kParLoss] = -star * inGap;
        }
    }
}

}  // namespace lumentrace::eventfit
