#pragma once
// The noise of a profile as the fit models it: a per-sample standard deviation (one level
// on the trail, one off it) times a stationary autoregressive process of unit variance.

#include <cstddef>
#include <span>
#include <vector>

#include "eventfit/random_stream.h"

namespace lumentrace::eventfit {

struct ArModel {
    std::vector<double> coefficients;  // phi_1..phi_p: z_k = sum phi_j z_(k-j) + innovation
    double innovationSigma = 1.0;      // innovation's sigma for a unit-variance process
    // The first p samples' predictors from the samples before them, and their sigmas:
    // filled by FitArModel (or PrepareWhitening), so that whitening need not solve for them.
    std::vector<std::vector<double>> headCoefficients;
    std::vector<double> headSigmas;
};

// Fills the model's head predictors from its coefficients.
void PrepareWhitening(ArModel& model);

// The highest order tried.
inline constexpr size_t kMaximumArOrder = 3;

// Yule-Walker fit of standardized residuals, order 0..kMaximumArOrder chosen by the
// Schwarz (Bayesian) criterion; a model that is not stationary falls back to white noise.
ArModel FitArModel(std::span<const double> standardized);

// Autocorrelations rho_0..rho_(count-1) of the model.
std::vector<double> Autocorrelations(const ArModel& model, size_t count);

// A stationary draw of `out.size()` unit-variance samples (burn-in included).
void DrawAr(const ArModel& model, RandomStream& random, std::span<double> out);

// u_k = (z_k - sum phi_j z_(k-j)) / innovationSigma for k >= p; the first p samples are
// scaled by the process's own conditional sigmas so that all samples stay in the likelihood.
void Whiten(const ArModel& model, std::span<const double> z, std::span<double> u,
            size_t stride = 1);

}  // namespace lumentrace::eventfit
