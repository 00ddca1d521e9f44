#include "eventfit/noise_model.h"

#include <algorithm>
#include <cmath>

namespace lumentrace::eventfit {

namespace {

// Levinson-Durbin on autocorrelations rho_0..rho_p: the AR(p) coefficients and the
// innovation variance of each order.
struct Levinson {
    std::vector<std::vector<double>> coefficients;  // per order 0..p
    std::vector<double> variance;                   // per order, unit process variance
};

Levinson Recurse(const std::vector<double>& rho, size_t order)
{
    Levinson out;
    out.coefficients.push_back({});
    out.variance.push_back(1.0);
    std::vector<double> phi;
    double v = 1.0;
    for (size_t m = 1; m <= order; ++m) {
        double acc = rho[m];
        for (size_t j = 1; j < m; ++j) acc -= phi[j - 1] * rho[m - j];
        const double k = acc / v;
        if (!(std::abs(k) < 0.999)) break;
        std::vector<double> next(m);
        for (size_t j = 1; j < m; ++j) next[j - 1] = phi[j - 1] - k * phi[m - j - 1];
        next[m - 1] = k;
        phi = next;
        v *= 1.0 - k * k;
        out.coefficients.push_back(phi);
        out.variance.push_back(v);
    }
    return out;
}

}  // namespace

ArModel FitArModel(std::span<const double> z)
{
    const size_t n = z.size();
    ArModel model;
    if (n < 16) return model;
    std::vector<double> rho(kMaximumArOrder + 1, 0.0);
    double mean = 0;
    for (double v : z) mean += v;
    mean /= static_cast<double>(n);
    for (size_t lag = 0; lag <= kMaximumArOrder; ++lag) {
        double acc = 0;
        for (size_t k = lag; k < n; ++k) acc += (z[k] - mean) * (z[k - lag] - mean);
        rho[lag] = acc;
    }
    if (!(rho[0] > 0)) return model;
    for (size_t lag = kMaximumArOrder; lag + 1 > 0; --lag) rho[lag] /= rho[0];
    const Levinson fits = Recurse(rho, kMaximumArOrder);
    size_t best = 0;
    double bestCriterion = 0;
    for (size_t order = 0; order < fits.variance.size(); ++order) {
        // The Schwarz penalty, not Akaike's: a spurious order on white noise moves the sums' variance by
        // several per cent, which moved the false-alarm probabilities of noise-only trails low (below
        // 0.01 in 2.5 % and below 0.1 in 13.5 % of 200, against 2.0 % and 11 % with the Schwarz penalty).
        const double criterion = static_cast<double>(n) * std::log(fits.variance[order]) +
                                 std::log(static_cast<double>(n)) * static_cast<double>(order);
        if (order == 0 || criterion < bestCriterion) {
            best = order;
            bestCriterion = criterion;
        }
    }
    model.coefficients = fits.coefficients[best];
    model.innovationSigma = std::sqrt(fits.variance[best]);
    PrepareWhitening(model);
    return model;
}

std::vector<double> Autocorrelations(const ArModel& model, size_t count)
{
    std::vector<double> rho(count, 0.0);
    if (count == 0) return rho;
    const size_t p = model.coefficients.size();
    rho[0] = 1.0;
    if (p == 0) return rho;
    // rho_1..rho_p from the Yule-Walker equations, solved by iteration (the model is
    // stationary, so this converges), then the recursion beyond.
    std::vector<double> head(p + 1, 0.0);
    head[0] = 1.0;
    for (int iteration = 0; iteration < 500; ++iteration) {
        double change = 0;
        for (size_t m = 1; m <= p; ++m) {
            double acc = 0;
            for (size_t j = 1; j <= p; ++j) {
                const size_t lag = m > j ? m - j : j - m;
                acc += model.coefficients[j - 1] * head[lag];
            }
            change = std::max(change, std::abs(acc - head[m]));
            head[m] = acc;
        }
        if (change < 1e-14) break;
    }
    for (size_t m = 1; m < count; ++m) {
        if (m <= p) {
            rho[m] = head[m];
            continue;
        }
        double acc = 0;
        for (size_t j = 1; j <= p; ++j) acc += model.coefficients[j - 1] * rho[m - j];
        rho[m] = acc;
    }
    return rho;
}

void DrawAr(const ArModel& model, RandomStream& random, std::span<double> out)
{
    const size_t p = model.coefficients.size();
    if (p == 0) {
        for (double& v : out) v = random.Normal();
        return;
    }
    // Burn-in long enough for the start to be forgotten at any coefficient we accept.
    const size_t burn = 64 * p;
    double history[kMaximumArOrder] = {};
    auto step = [&]() {
        double value = model.innovationSigma * random.Normal();
        for (size_t j = 0; j < p; ++j) value += model.coefficients[j] * history[j];
        for (size_t j = p - 1; j > 0; --j) history[j] = history[j - 1];
        history[0] = value;
        return value;
    };
    for (size_t i = 0; i < burn; ++i) step();
    for (double& v : out) v = step();
}

void PrepareWhitening(ArModel& model)
{
    const size_t p = model.coefficients.size();
    model.headCoefficients.clear();
    model.headSigmas.clear();
    if (p == 0) return;
    const std::vector<double> rho = Autocorrelations(model, p + 1);
    const Levinson partial = Recurse(rho, p);
    for (size_t k = 0; k < p; ++k) {
        const size_t order = std::min(k, partial.coefficients.size() - 1);
        model.headCoefficients.push_back(partial.coefficients[order]);
        model.headSigmas.push_back(std::sqrt(partial.variance[order]));
    }
}

void Whiten(const ArModel& model, std::span<const double> z, std::span<double> u, size_t stride)
{
    const size_t p = model.coefficients.size();
    const size_t n = z.size() / stride;
    if (p == 0) {
        std::copy(z.begin(), z.end(), u.begin());
        return;
    }
    ArModel prepared;
    const ArModel* m = &model;
    if (model.headSigmas.size() != p) {
        prepared = model;
        PrepareWhitening(prepared);
        m = &prepared;
    }
    for (size_t k = 0; k < n; ++k) {
        const std::vector<double>& phi = k < p ? m->headCoefficients[k] : m->coefficients;
        const double inv = 1.0 / (k < p ? m->headSigmas[k] : m->innovationSigma);
        for (size_t c = 0; c < stride; ++c) {
            double acc = z[k * stride + c];
            for (size_t j = 1; j <= phi.size(); ++j) acc -= phi[j - 1] * z[(k - j) * stride + c];
            u[k * stride + c] = acc * inv;
        }
    }
}

}  // namespace lumentrace::eventfit
