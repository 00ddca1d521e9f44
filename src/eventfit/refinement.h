#pragma once
// Maximum-likelihood refinement of the profile model: Levenberg-Marquardt on the
// prewhitened, noise-weighted residuals of chosen stretches of the profile.

#include <span>
#include <vector>

#include <atomic>

#include "eventfit/likelihood.h"
#include "eventfit/profile_model.h"

namespace lumentrace::eventfit {

struct RefineSetup {
    std::span<const double> data;        // the whole profile
    std::vector<ModelSpan> spans;        // stretches that enter the likelihood
    double trendCentre = 0;              // samples
    NoiseLevels noise;
    bool fixBlur = false;
    int maximumIterations = 60;
};

struct RefineResult {
    Parameters parameters{};
    // Covariance of the parameters from the curvature, kParameterCount squared, row-major;
    // the fixed blur's row and column are zero.
    std::vector<double> covariance;
    double chiSquare = 0;  // of the whitened residuals
    bool converged = false;
};

// Work space reused between calls on one thread.
struct RefineScratch {
    std::vector<double> mean, jacobian, light, z, jz, u, ju;
};

RefineResult Refine(const RefineSetup& setup, Parameters start, RefineScratch& scratch);

// The whitened misfit of the setup's spans at p, with the noise weights of weightsAt.
double ChiSquare(const RefineSetup& setup, const Parameters& p, const Parameters& weightsAt,
                 RefineScratch& scratch);

// Refine, after moving each edge to the best of a grid of nearby positions (the others
// held): noise leaves local minima a sample or so apart, and a start between them would
// otherwise decide which one the edge lands in.
// halfWidth and step in samples.
RefineResult RefineWithScan(const RefineSetup& setup, Parameters start, RefineScratch& scratch,
                            double halfWidth, double step);

// At low S/N the fit can settle on a wider, shallower dip that takes in a stretch of noise
// beside the event; moving one edge at a time cannot leave it, since the depth that suits
// the wide dip holds the other edge in place. Both dip edges are moved together over a
// grid (outwards by halfWidth, inwards as far as half the dip, in at most 25 steps a side
// and no finer than `step`, samples), the depth re-solved at each pair: the starts are the
// three best pairs away from p's own, for the fit to restart from.
std::vector<Parameters> DipCandidateStarts(const RefineSetup& setup, const Parameters& p, RefineScratch& scratch,
                                           double halfWidth, double step);

// Keeps the parameters in the model's domain: edges in order, a positive blur, a loss
// between a brightening by half and a little more than all of the star's light.
void Constrain(Parameters& p, double profileLength);

// The optimizer's whole course from a start: rounds of refinement with the noise and the
// outliers re-measured between them, the edge scans, and restarts from the best other dip
// edges and (for a blur under a fraction of a sample) from other blurs; the lowest misfit
// wins. setup.data must be writable through `cleaned`: outlier rows are set to the model
// there (`known` holds rows already set, e.g. by the running median), and all their rows
// are returned in `outliers` (sorted). setup.noise is left as measured last.
struct EventRefinement {
    RefineResult fit;
    std::vector<size_t> outliers;
};
EventRefinement RefineEvent(RefineSetup& setup, std::vector<double>& cleaned, std::vector<size_t> known,
                            Parameters start, int threads, const std::atomic<bool>* cancel);

}  // namespace lumentrace::eventfit
