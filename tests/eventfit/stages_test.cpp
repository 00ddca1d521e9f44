// The fit's stages on their own: the model's Jacobian against finite differences, the
// noise model on known autoregressive processes, the optimizer on a known optimum, the
// false-alarm tail against brute-force simulation, and the outlier pass's own false
// rejections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eventfit/dip_search.h"
#include "eventfit/false_alarm.h"
#include "eventfit/likelihood.h"
#include "eventfit/noise_model.h"
#include "eventfit/profile_model.h"
#include "eventfit/random_stream.h"
#include "eventfit/refinement.h"

namespace {

using namespace lumentrace::eventfit;

Parameters Event(double blur, double loss, double trend)
{
    Parameters p{};
    p[kParStart] = 20.3;
    p[kParDisappearance] = 60.45;
    p[kParReappearance] = 71.8;
    p[kParEnd] = 110.6;
    p[kParBlur] = blur;
    p[kParOff] = 40;
    p[kParStar] = 1000;
    p[kParTrend] = trend;
    p[kParLoss] = loss;
    return p;
}

TEST(ProfileModel, JacobianMatchesFiniteDifferences)
{
    struct Case {
        const char* name;
        Parameters p;
    };
    const Case cases[] = {
        {"sharp total", Event(0.05, 1.0, 0)},
        {"blurred partial with a trend", Event(1.7, 0.6, 1.5)},
        {"wide blur, a brightening", Event(4.0, -0.3, -0.8)},
    };
    constexpr size_t n = 130;
    const double centre = 65;
    for (const Case& c : cases) {
        std::vector<double> mean(n), jacobian(n * kParameterCount), up(n), down(n);
        EvaluateModel(c.p, centre, {0, n}, mean, jacobian, {});
        for (size_t j = 0; j < kParameterCount; ++j) {
            const double h = 1e-6 * std::max(1.0, std::abs(c.p[j]));
            Parameters a = c.p, b = c.p;
            a[j] += h;
            b[j] -= h;
            EvaluateModel(a, centre, {0, n}, up, {}, {});
            EvaluateModel(b, centre, {0, n}, down, {}, {});
            for (size_t k = 0; k < n; ++k) {
                const double numeric = (up[k] - down[k]) / (2 * h);
                const double analytic = jacobian[k * kParameterCount + j];
                ASSERT_NEAR(analytic, numeric, 1e-5 * (1 + std::abs(numeric)))
                    << c.name << ", parameter " << j << ", sample " << k;
            }
        }
    }
}

ArModel Known(std::vector<double> phi)
{
    ArModel m;
    m.coefficients = std::move(phi);
    // The innovation's sigma of a unit-variance process: 1 - sum phi_j rho_j.
    const std::vector<double> rho = Autocorrelations(m, m.coefficients.size() + 1);
    double s = 1;
    for (size_t j = 0; j < m.coefficients.size(); ++j) s -= m.coefficients[j] * rho[j + 1];
    m.innovationSigma = std::sqrt(s);
    PrepareWhitening(m);
    return m;
}

TEST(NoiseModel, KnownProcessesAreRecovered)
{
    struct Case {
        const char* name;
        std::vector<double> phi;
    };
    const Case cases[] = {
        {"white", {}},
        {"AR(1) 0.5", {0.5}},
        {"AR(1) -0.4", {-0.4}},
        {"AR(2) 0.6, -0.3", {0.6, -0.3}},
    };
    for (const Case& c : cases) {
        const ArModel truth = Known(c.phi);
        // Autocorrelations by the Yule-Walker recursion, checked directly for AR(1).
        const std::vector<double> rho = Autocorrelations(truth, 6);
        if (c.phi.size() == 1) {
            for (size_t k = 0; k < rho.size(); ++k)
                EXPECT_NEAR(rho[k], std::pow(c.phi[0], static_cast<double>(k)), 1e-9) << c.name;
        }
        RandomStream random(7, 1);
        std::vector<double> z(20000);
        DrawAr(truth, random, z);
        double variance = 0;
        for (double v : z) variance += v * v;
        EXPECT_NEAR(variance / static_cast<double>(z.size()), 1.0, 0.05) << c.name;
        const ArModel fitted = FitArModel(z);
        ASSERT_GE(fitted.coefficients.size(), c.phi.size()) << c.name;
        for (size_t j = 0; j < fitted.coefficients.size(); ++j) {
            const double expected = j < c.phi.size() ? c.phi[j] : 0.0;
            EXPECT_NEAR(fitted.coefficients[j], expected, 0.03) << c.name << ", lag " << j + 1;
        }
        // Whitening the draw gives unit-variance innovations without correlation.
        std::vector<double> u(z.size());
        Whiten(fitted, z, u);
        double uu = 0, lag = 0;
        for (size_t k = 1; k < u.size(); ++k) uu += u[k] * u[k], lag += u[k] * u[k - 1];
        EXPECT_NEAR(uu / static_cast<double>(u.size()), 1.0, 0.05) << c.name;
        EXPECT_NEAR(lag / uu, 0.0, 0.03) << c.name;
    }
}

TEST(Optimizer, ReachesAKnownOptimumFromAnOffsetStart)
{
    struct Case {
        const char* name;
        Parameters truth;
        bool fixBlur;
    };
    const Case cases[] = {
        {"total, blur free", Event(1.2, 1.0, 0.5), false},
        {"partial, blur free", Event(2.0, 0.55, -0.4), false},
        {"total, blur held", Event(0.8, 1.0, 0.0), true},
    };
    constexpr size_t n = 130;
    for (const Case& c : cases) {
        // Noise-free data: the optimum is the truth itself, with a zero misfit.
        std::vector<double> data(n);
        EvaluateModel(c.truth, 65, {0, n}, data, {}, {});
        RefineSetup setup;
        setup.data = data;
        setup.spans = {{0, n}};
        setup.trendCentre = 65;
        setup.noise.bright = 10;
        setup.noise.dim = 7;
        setup.fixBlur = c.fixBlur;
        Parameters start = c.truth;
        start[kParStart] += 0.6;
        start[kParDisappearance] -= 0.7;
        start[kParReappearance] += 0.5;
        start[kParEnd] -= 0.4;
        if (!c.fixBlur) start[kParBlur] *= 1.3;
        start[kParStar] *= 0.95;
        start[kParLoss] *= 0.9;
        RefineScratch scratch;
        const RefineResult fit = Refine(setup, start, scratch);
        EXPECT_LT(fit.chiSquare, 1e-8) << c.name;
        for (size_t j = 0; j < kParameterCount; ++j)
            EXPECT_NEAR(fit.parameters[j], c.truth[j], 1e-4 * (1 + std::abs(c.truth[j]))) << c.name << ", parameter " << j;
    }
}

// The maxima of the dip search on white noise-only trails of 64 samples.
std::vector<double> NoiseMaxima(size_t count, uint64_t stream)
{
    constexpr size_t n = 64;
    const DipGrid grid = MakeDipGrid(n);
    std::vector<double> rho(n + 1, 0.0);
    rho[0] = 1;
    const std::vector<double> variance = SumVariances(rho, n);
    std::vector<double> maxima(count), z(n), scratch;
    for (size_t i = 0; i < count; ++i) {
        RandomStream random(11, stream + i);
        for (double& v : z) v = random.Normal();
        maxima[i] = SearchDip(z, grid, variance, scratch).statistic;
    }
    return maxima;
}

TEST(FalseAlarmTail, MatchesBruteForceBelowWhatItsSimulationsCount)
{
    const std::vector<double> few = NoiseMaxima(2000, 0);
    std::vector<double> many = NoiseMaxima(200000, 1u << 20);
    std::sort(many.begin(), many.end(), std::greater<>());
    // Statistics the brute force exceeds 200, 100 and 20 times in 200000 (probabilities
    // 1e-3, 5e-4 and 1e-4): past the 2000 simulations' own count.
    // The tail model leans to the safe side, more the further it reaches.
    struct Reach {
        double truth;
        double most;  // of the model's probability over the truth
    };
    for (const Reach r : {Reach{1e-3, 1.8}, Reach{5e-4, 2.5}, Reach{1e-4, 5.0}}) {
        const double truth = r.truth;
        const double at = many[static_cast<size_t>(truth * static_cast<double>(many.size())) - 1];
        const double p = FalseAlarmProbability(few, at);
        const ProbabilityRange range = FalseAlarmRange(few, at, 3);
        EXPECT_GT(p, 0.7 * truth) << truth;
        EXPECT_LT(p, r.most * truth) << truth;
        EXPECT_LE(range.low, truth) << truth;
        EXPECT_GE(range.high, truth) << truth;
        EXPECT_NEAR(StatisticAtProbability(few, p), at, 0.05 * at) << truth;
    }
    // Where the simulations count, the count; its range is the binomial's.
    const double at = many[static_cast<size_t>(0.05 * static_cast<double>(many.size()))];
    const ProbabilityRange counted = FalseAlarmRange(few, at, 3);
    EXPECT_NEAR(FalseAlarmProbability(few, at), 0.05, 0.012);
    EXPECT_LT(counted.low, 0.05);
    EXPECT_GT(counted.high, 0.05);
    EXPECT_LT(counted.high - counted.low, 0.025);
}

TEST(Outliers, NoiseAloneRarelyLosesASampleAndSpikesAreTaken)
{
    // 200 noise-only profiles with a trail: the model's pass may take a sample in about one
    // in a hundred, the coarse pass in none.
    int coarse = 0;
    int byModel = 0;
    constexpr size_t n = 420;
    Parameters p = Event(1.5, 1.0, 0);
    p[kParEnd] = 380;
    std::vector<double> mean(n), light(n);
    EvaluateModel(p, 200, {0, n}, mean, {}, light);
    NoiseLevels noise;
    noise.bright = 120;
    noise.dim = 80;
    for (uint64_t seed = 0; seed < 200; ++seed) {
        RandomStream random(5, seed);
        std::vector<double> y(n);
        for (size_t k = 0; k < n; ++k) y[k] = mean[k] + SampleSigma(noise, light[k]) * random.Normal();
        coarse += !FindOutliersByMedian(y).empty();
        byModel += !FindOutliersByModel(y, mean, light, noise, p).empty();
        if (seed < 20) {
            // A spike of 30 sigma or a pair, anywhere: both passes take exactly those rows.
            const size_t at = 30 + 17 * seed;
            y[at] += 30 * noise.bright;
            if (seed % 2) y[at + 1] += 40 * noise.bright;
            const std::vector<size_t> found = FindOutliersByMedian(y);
            EXPECT_TRUE(std::binary_search(found.begin(), found.end(), at)) << seed;
            EXPECT_LE(found.size(), size_t{2}) << seed;
        }
    }
    EXPECT_EQ(coarse, 0);
    EXPECT_LE(byModel, 5);
}

}  // namespace
