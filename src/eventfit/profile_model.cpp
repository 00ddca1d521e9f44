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

void EvaluateModel(const Parameters& p, double trendCentre, ModelSpan span,
                   std::span<double> mean, std::span<double> jacobian,
                   std::span<double> lightFraction)
{
    const bool withJacobian = !jacobian.empty();
    const double blur = p[kParBlur];
    const double reach = EdgeReach(blur);
    for (size_t i = 0; i < span.count; ++i) {
        const double k = static_cast<double>(span.first + i);
        const double star = p[kParStar] + p[kParTrend] * (k - trendCentre);
        StepFraction a;
        StepFraction e;
        StepFraction d;
        StepFraction r;
        // Far from every edge the fractions are plain 0 or 1: skip the erf there.
        auto fraction = [&](double edge) {
            if (k - edge > reach) return StepFraction{1.0, 0.0, 0.0};
            if (edge - k > reach) return StepFraction{};
            return FractionPast(k, edge, blur);
        };
        a = fraction(p[kParStart]);
        e = fraction(p[kParEnd]);
        d = fraction(p[kParDisappearance]);
        r = fraction(p[kParReappearance]);
        const double onTrail = a.value - e.value;
        const double inGap = d.value - r.value;
        mean[i] = p[kParOff] + star * onTrail - p[kParDrop] * inGap;
        if (!lightFraction.empty()) {
            const double full = star;
            lightFraction[i] =
                full != 0.0 ? std::clamp((star * onTrail - p[kParDrop] * inGap) / full, 0.0, 1.0)
                            : 0.0;
        }
        if (withJacobian) {
            double* row = &jacobian[i * kParameterCount];
            row[kParStart] = star * a.byEdge;
            row[kParEnd] = -star * e.byEdge;
            row[kParDisappearance] = -p[kParDrop] * d.byEdge;
            row[kParReappearance] = p[kParDrop] * r.byEdge;
            row[kParBlur] = star * (a.byBlur - e.byBlur) - p[kParDrop] * (d.byBlur - r.byBlur);
            row[kParOff] = 1.0;
            row[kParStar] = onTrail;
            row[kParTrend] = onTrail * (k - trendCentre);
            row[kParDrop] = -inGap;
        }
    }
}

}  // namespace lumentrace::eventfit
