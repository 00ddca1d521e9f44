#include "synthetic_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "eventfit/random_stream.h"
#include "rules/locate.h"

namespace lumentrace::eventfit::synthetic {

namespace {

constexpr int kPointsPerSample = 64;

double Step(double x, double edge, double blur)
{
    if (blur <= 0) return x >= edge ? 1.0 : 0.0;
    return 0.5 * std::erfc(-(x - edge) / (blur * std::sqrt(2.0)));
}

struct Shape {
    double mean;
    double share;
};

// The light at point x along the trail.
Shape LightAt(const ProfileCase& c, double x)
{
    const double middle = 0.5 * (c.start + c.end);
    const double star = c.star + c.trend * (x - middle);
    const double onTrail = Step(x, c.start, c.blurSigma) - Step(x, c.end, c.blurSigma);
    const double inGap =
        c.gap ? Step(x, c.disappearance, c.blurSigma) - Step(x, c.reappearance, c.blurSigma) : 0.0;
    const double share = onTrail - (1.0 - c.remaining) * inGap;
    return {c.off + star * share, share};
}

}  // namespace

std::vector<double> MeanProfile(const ProfileCase& c)
{
    std::vector<double> mean(static_cast<size_t>(c.length));
    for (int k = 0; k < c.length; ++k) {
        double acc = 0;
        for (int j = 0; j < kPointsPerSample; ++j)
            acc += LightAt(c, k - 0.5 + (j + 0.5) / kPointsPerSample).mean;
        mean[static_cast<size_t>(k)] = acc / kPointsPerSample;
    }
    return mean;
}

std::vector<double> LightShare(const ProfileCase& c)
{
    std::vector<double> share(static_cast<size_t>(c.length));
    for (int k = 0; k < c.length; ++k) {
        double acc = 0;
        for (int j = 0; j < kPointsPerSample; ++j)
            acc += LightAt(c, k - 0.5 + (j + 0.5) / kPointsPerSample).share;
        share[static_cast<size_t>(k)] = std::clamp(acc / kPointsPerSample, 0.0, 1.0);
    }
    return share;
}

std::vector<float> DrawProfile(const ProfileCase& c)
{
    const std::vector<double> mean = MeanProfile(c);
    const std::vector<double> share = LightShare(c);
    RandomStream random(c.seed, 7);
    std::vector<float> out(mean.size());
    const double phi = c.correlation;
    const double innovation = std::sqrt(1.0 - phi * phi);
    double z = random.Normal();
    for (size_t k = 0; k < mean.size(); ++k) {
        if (k > 0) z = phi * z + innovation * random.Normal();
        const double vb = c.sigmaBright * c.sigmaBright;
        const double vd = c.sigmaDim * c.sigmaDim;
        out[k] = static_cast<float>(mean[k] + std::sqrt(vd + (vb - vd) * share[k]) * z);
    }
    return out;
}

std::array<double, 4> CramerRaoEdges(const ProfileCase& c)
{
    // Parameters: the four edges, blur, off level, star level, trend, remaining share.
    constexpr int P = 9;
    const size_t n = static_cast<size_t>(c.length);
    auto with = [&](int index, double delta) {
        ProfileCase m = c;
        double* fields[P] = {&m.start, &m.disappearance, &m.reappearance, &m.end, &m.blurSigma,
                             &m.off,   &m.star,          &m.trend,        &m.remaining};
        *fields[index] += delta;
        return MeanProfile(m);
    };
    const double steps[P] = {1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3 * c.star, 1e-3 * c.star,
                             1e-6 * c.star, 1e-4};
    std::vector<std::vector<double>> derivative(P, std::vector<double>(n));
    const std::vector<double> share = LightShare(c);
    const double phi = c.correlation;
    const double innovation = std::sqrt(1.0 - phi * phi);
    for (int p = 0; p < P; ++p) {
        if (p == 4 && c.blurSigma <= 0) continue;
        const std::vector<double> up = with(p, steps[p]);
        const std::vector<double> down = with(p, -steps[p]);
        std::vector<double> z(n);
        for (size_t k = 0; k < n; ++k) {
            const double vb = c.sigmaBright * c.sigmaBright;
            const double vd = c.sigmaDim * c.sigmaDim;
            z[k] = (up[k] - down[k]) / (2 * steps[p]) / std::sqrt(vd + (vb - vd) * share[k]);
        }
        // Whitened by the AR(1) model: the Fisher matrix is then a plain sum of products.
        for (size_t k = n; k-- > 1;) derivative[static_cast<size_t>(p)][k] = (z[k] - phi * z[k - 1]) / innovation;
        derivative[static_cast<size_t>(p)][0] = z[0];
    }
    if (!c.gap) return {0, 0, 0, 0};
    std::vector<double> fisher(P * P, 0.0);
    for (int r = 0; r < P; ++r)
        for (int s = 0; s <= r; ++s) {
            double acc = 0;
            for (size_t k = 0; k < n; ++k) acc += derivative[static_cast<size_t>(r)][k] * derivative[static_cast<size_t>(s)][k];
            fisher[static_cast<size_t>(r * P + s)] = fisher[static_cast<size_t>(s * P + r)] = acc;
        }
    if (c.blurSigma <= 0) fisher[4 * P + 4] = 1.0;
    // Gauss-Jordan inverse.
    std::vector<double> inv(P * P, 0.0);
    for (int i = 0; i < P; ++i) inv[static_cast<size_t>(i * P + i)] = 1.0;
    for (int col = 0; col < P; ++col) {
        int pivot = col;
        for (int r = col + 1; r < P; ++r)
            if (std::abs(fisher[static_cast<size_t>(r * P + col)]) > std::abs(fisher[static_cast<size_t>(pivot * P + col)])) pivot = r;
        for (int j = 0; j < P; ++j) {
            std::swap(fisher[static_cast<size_t>(col * P + j)], fisher[static_cast<size_t>(pivot * P + j)]);
            std::swap(inv[static_cast<size_t>(col * P + j)], inv[static_cast<size_t>(pivot * P + j)]);
        }
        const double d = fisher[static_cast<size_t>(col * P + col)];
        for (int j = 0; j < P; ++j) {
            fisher[static_cast<size_t>(col * P + j)] /= d;
            inv[static_cast<size_t>(col * P + j)] /= d;
        }
        for (int r = 0; r < P; ++r) {
            if (r == col) continue;
            const double f = fisher[static_cast<size_t>(r * P + col)];
            for (int j = 0; j < P; ++j) {
                fisher[static_cast<size_t>(r * P + j)] -= f * fisher[static_cast<size_t>(col * P + j)];
                inv[static_cast<size_t>(r * P + j)] -= f * inv[static_cast<size_t>(col * P + j)];
            }
        }
    }
    return {std::sqrt(inv[0]), std::sqrt(inv[1 * P + 1]), std::sqrt(inv[2 * P + 2]),
            std::sqrt(inv[3 * P + 3])};
}

double HalfLevelCrossing(const std::vector<float>& y, double bright, double dim, double near,
                         double reach, bool falling)
{
    const double half = 0.5 * (bright + dim);
    double best = near + reach;  // nothing crossed: the far end of the window
    double bestDistance = 1e300;
    const int lo = std::max(0, static_cast<int>(std::floor(near - reach)));
    const int hi = std::min(static_cast<int>(y.size()) - 1, static_cast<int>(std::ceil(near + reach)));
    for (int k = lo; k < hi; ++k) {
        const double a = y[static_cast<size_t>(k)] - half;
        const double b = y[static_cast<size_t>(k + 1)] - half;
        const bool crosses = falling ? (a >= 0 && b < 0) : (a < 0 && b >= 0);
        if (!crosses) continue;
        const double at = k + a / (a - b);
        if (std::abs(at - near) < bestDistance) {
            bestDistance = std::abs(at - near);
            best = at;
        }
    }
    return best;
}

double HalfLevelLocator(const std::vector<float>& y, const ProfileCase& c, int edge)
{
    const double truth[4] = {c.start, c.disappearance, c.reappearance, c.end};
    const double at = truth[std::clamp(edge, 0, 3)];
    const EdgeLocation located = LocateEdge(y, at, CrossingRule::Inclusive);
    // No crossing near the truth: the locator misses by its whole search window.
    if (!located.inTable || !located.found) return at + 8.0;
    return located.position;
}

ProfileCase ClearEvent(uint64_t seed, double duration)
{
    ProfileCase c;
    c.length = 420;
    c.start = 50.3 + 0.37 * static_cast<double>(seed % 7);
    c.end = 370.6 - 0.29 * static_cast<double>(seed % 5);
    c.disappearance = 150.2 + 0.13 * static_cast<double>(seed % 11);
    c.reappearance = c.disappearance + duration;
    c.blurSigma = 1.0;
    c.sigmaBright = c.star / 8;
    c.sigmaDim = 0.7 * c.sigmaBright;
    c.seed = seed;
    return c;
}

std::vector<float> WithSecondLoss(std::vector<float> profile, const ProfileCase& c, double from, double to,
                                  double loss)
{
    ProfileCase without = c;
    without.gap = false;
    ProfileCase with = without;
    with.gap = true;
    with.disappearance = from;
    with.reappearance = to;
    with.remaining = 1.0 - loss;
    const std::vector<double> a = MeanProfile(without);
    const std::vector<double> b = MeanProfile(with);
    for (size_t k = 0; k < profile.size(); ++k) profile[k] -= static_cast<float>(a[k] - b[k]);
    return profile;
}

}  // namespace lumentrace::eventfit::synthetic
