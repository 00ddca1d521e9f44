// The trail extraction's figures over many synthetic images with cosmic rays as a sensor
// has them, printed as the Markdown of docs/trail-extraction-figures.md:
//
//   extraction_figures [FOLDER]     (scratch images go to FOLDER, by default /tmp)
//
// The images are made in memory and read through cfitsio as a user's would be.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "synthetic_trail.h"
#include "trail/trail.h"

namespace {

namespace fs = std::filesystem;
using namespace lumentrace;

fs::path gFolder = "/tmp";

trail::TrailResult Run(const synthetic::SyntheticImage& image, const trail::TrailOptions& options,
                       bool withGain = true)
{
    synthetic::FitsWriteOptions fo;
    if (withGain) fo.cards.push_back({"GAIN", std::to_string(image.scene.gain)});
    const fs::path path = gFolder / "extraction_figures.fits";
    synthetic::WriteFits(path, image, fo);
    const trail::ReadResult read = trail::ReadImage(path);
    return trail::MakeTrailProfile(read.image, options);
}

// Largest |sample - truth| / sigma over the samples wholly on the trail, outside the gap.
double WorstDeviation(const synthetic::SyntheticImage& image, const trail::Extraction& ex)
{
    double worst = 0;
    for (const trail::Sample& s : ex.samples) {
        const int a = s.column;
        if (a < image.scene.startX + 3 || a > image.scene.endX - 3) continue;
        if (image.scene.gapEndX > image.scene.gapStartX && a > image.scene.gapStartX - 3 &&
            a < image.scene.gapEndX + 3)
            continue;
        const double truth = image.trueFlux[static_cast<size_t>(a - 1)];
        if (s.sigma > 0) worst = std::max(worst, std::fabs(s.intensity - truth) / s.sigma);
    }
    return worst;
}

struct SigmaFigures;
SigmaFigures SigmasOf(const synthetic::SyntheticImage& image, const trail::Extraction& ex);
double PullOf(const synthetic::SyntheticImage& image, const trail::Extraction& ex);

// Bright trails (S/N 20-60 per column) with 20-60 shaped cosmic rays: how many are refused.
void BrightTrails()
{
    int refused = 0, over5 = 0;
    double worst = 0, pulls = 0;
    const int runs = 120;
    for (int i = 0; i < runs; ++i) {
        synthetic::TrailScene s;
        s.seed = 1000 + static_cast<uint64_t>(i);
        s.tiltDeg = (i % 7) * 0.8 - 2.4;
        s.flux = 2000 + 400 * (i % 20);
        s.gapStartX = s.gapEndX = 0;
        s.cosmicRays = 20 + (i * 7) % 41;
        s.shapedCosmicRays = true;
        s.cosmicRayAdu = 3000 + 500 * (i % 30);
        const auto image = synthetic::MakeTrailImage(s);
        trail::TrailOptions o;
        o.extract.method = i % 2 ? trail::Method::Aperture : trail::Method::Optimal;
        const trail::TrailResult r = Run(image, o);
        if (!r.ok) {
            ++refused;
            std::printf("<!-- refused: seed %d: %s -->\n", static_cast<int>(s.seed), r.problem.c_str());
            continue;
        }
        const double w = WorstDeviation(image, r.extraction);
        worst = std::max(worst, w);
        pulls += PullOf(image, r.extraction);
        over5 += w > 5 ? 1 : 0;
        if (w > 5 && std::getenv("FIGURES_DEBUG")) {
            for (const trail::Sample& x : r.extraction.samples) {
                const double t = image.trueFlux[static_cast<size_t>(x.column - 1)];
                if (std::fabs(x.intensity - t) > 5 * x.sigma && x.column > s.startX + 3 && x.column < s.endX - 3)
                    std::printf("<!-- seed %d method %d column %d: %.1f sigma -->\n", static_cast<int>(s.seed),
                                i % 2, x.column, (x.intensity - t) / x.sigma);
            }
        }
    }
    std::printf("| %d bright trails, 20-60 shaped cosmic rays, both methods | %d refused | %d with "
                "a sample over 5 sigma | worst %.1f sigma; scatter %.3f of the sigma |\n",
                runs, refused, over5, worst, runs > refused ? pulls / (runs - refused) : 0.0);
}

// Thirty placed hits of five shapes on a clean trail, tilted 0 and 3 degrees.
void PlacedHits()
{
    const synthetic::HitShape shapes[] = {synthetic::HitShape::Single, synthetic::HitShape::ColumnPair,
                                          synthetic::HitShape::ColumnTriple,
                                          synthetic::HitShape::RowPair, synthetic::HitShape::Square};
    for (const double tilt : {0.0, 3.0})
        for (const trail::Method method : {trail::Method::Optimal, trail::Method::Aperture}) {
            synthetic::TrailScene s;
            s.tiltDeg = tilt;
            s.flux = 6000;
            s.gapStartX = s.gapEndX = 0;
            s.seed = 7;
            s.noise = true;
            const synthetic::SyntheticImage clean = synthetic::MakeTrailImage(s);
            for (int i = 0; i < 30; ++i) {
                synthetic::CosmicRayHit h;
                h.shape = shapes[i % 5];
                h.x = 200 + 28 * i;
                const double centre = clean.trueCentre[static_cast<size_t>(h.x - 1)];
                h.y = static_cast<int>(std::lround(centre)) - 1 + i % 3;
                h.adu = 400 + 300 * (i % 10);
                s.hits.push_back(h);
            }
            const auto image = synthetic::MakeTrailImage(s);
            trail::TrailOptions o;
            o.extract.method = method;
            const trail::TrailResult r = Run(image, o);
            std::printf("| 30 placed hits, tilt %.0f deg, %s | %s | worst %.1f sigma | %zu pixels "
                        "found as cosmic rays; scatter %.3f of the sigma |\n",
                        tilt, method == trail::Method::Optimal ? "optimal" : "aperture",
                        r.ok ? "extracted" : r.problem.c_str(),
                        r.ok ? WorstDeviation(image, r.extraction) : 0.0,
                        r.extraction.cosmicRays.size(), r.ok ? PullOf(image, r.extraction) : 0.0);
        }
}

// Flux ratio to the truth over the trail away from its ends (and gap).
double FluxRatio(const synthetic::SyntheticImage& image, const trail::Extraction& ex)
{
    double measured = 0, truth = 0;
    const synthetic::TrailScene& s = image.scene;
    for (const trail::Sample& x : ex.samples) {
        if (x.column < s.startX + 10 || x.column > s.endX - 10) continue;
        if (s.gapEndX > s.gapStartX && x.column > s.gapStartX - 5 && x.column < s.gapEndX + 5)
            continue;
        measured += x.intensity;
        truth += image.trueFlux[static_cast<size_t>(x.column - 1)];
    }
    return measured / truth;
}

// The stated sigmas against the best any extraction can reach, 1/sum(P^2/V) of the truth,
// and the samples' scatter about the truth against the stated sigmas: medians over the
// samples on the trail (bin 1).
struct SigmaFigures {
    double overOptimal = 0; // stated sigma over sqrt(1/sum(P^2/V))
    double pull = 0;        // rms of (sample - truth) / stated sigma
};

SigmaFigures SigmasOf(const synthetic::SyntheticImage& image, const trail::Extraction& ex)
{
    std::vector<double> ratios;
    double pulls = 0;
    int count = 0;
    const synthetic::TrailScene& s = image.scene;
    for (const trail::Sample& x : ex.samples) {
        if (x.column < s.startX + 10 || x.column > s.endX - 10 || !(x.sigma > 0)) continue;
        ratios.push_back(x.sigma / std::sqrt(image.OptimalVariance(x.column)));
        const double pull = (x.intensity - image.trueFlux[static_cast<size_t>(x.column - 1)]) / x.sigma;
        pulls += pull * pull;
        ++count;
    }
    if (ratios.empty()) return {};
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    return {ratios[ratios.size() / 2], std::sqrt(pulls / count)};
}

double PullOf(const synthetic::SyntheticImage& image, const trail::Extraction& ex)
{
    return SigmasOf(image, ex).pull;
}

// Noise realizations of a scene (seeds 1..runs), without a gain card unless `withGain`:
// refusals, mean and scatter of the flux ratio, the image farthest from the truth, and the
// sigmas.
void FluxOverSeeds(const char* name, synthetic::TrailScene s, const trail::TrailOptions& o,
                   int runs = 10, bool withGain = false)
{
    double sum = 0, squares = 0, snr = 0, worst = 0, overOptimal = 0, pull = 0;
    int ok = 0;
    for (int seed = 1; seed <= runs; ++seed) {
        s.seed = static_cast<uint64_t>(seed);
        const auto image = synthetic::MakeTrailImage(s);
        const trail::TrailResult r = Run(image, o, withGain);
        if (!r.ok) {
            std::printf("<!-- %s, seed %d: %s -->\n", name, seed, r.problem.c_str());
            continue;
        }
        const double f = FluxRatio(image, r.extraction);
        if (std::getenv("FIGURES_DEBUG")) std::printf("<!-- %s, seed %d: flux %.4f -->\n", name, seed, f);
        sum += f;
        squares += f * f;
        worst = std::max(worst, std::fabs(f - 1));
        snr += r.extraction.signalToNoise;
        const SigmaFigures sf = SigmasOf(image, r.extraction);
        overOptimal += sf.overOptimal;
        pull += sf.pull;
        ++ok;
    }
    const double mean = ok ? sum / ok : 0;
    const double rms = ok > 1 ? std::sqrt(std::max(0.0, (squares - ok * mean * mean) / (ok - 1))) : 0;
    std::printf("| %s, %d realizations | %d refused | flux %.4f of the truth, scatter %.2f %%, "
                "worst image %.2f %% off | S/N %.1f per sample; sigma %.3f of the optimal, "
                "scatter %.3f of the sigma |\n",
                name, runs, runs - ok, mean, 100 * rms, 100 * worst, ok ? snr / ok : 0,
                ok ? overOptimal / ok : 0, ok ? pull / ok : 0);
}

// The scenes of the hard cases, each over ten realizations.
void HardScenes()
{
    trail::TrailOptions plain;
    synthetic::TrailScene narrow;
    narrow.vertical = true;
    narrow.height = 180;
    narrow.centreY = 90;
    FluxOverSeeds("bright vertical trail, image 180 px across", narrow, plain);
    synthetic::TrailScene wide;
    wide.gapStartX = wide.gapEndX = 0;
    wide.sky = 600; // 900 e- at 1.5 e-/ADU
    wide.fwhm = 6;
    wide.flux = 250;
    // Forty: the scatter of a faint trail's flux is itself known to a tenth from forty.
    FluxOverSeeds("faint wide trail in a 900 e- sky, 900 columns", wide, plain, 40);
    wide.width = 4200;
    wide.centreX = 2100;
    wide.startX = 100;
    wide.endX = 3900; // 3800 columns: with the margins, within one profile's 4097 samples
    wide.height = 120;
    wide.centreY = 60;
    trail::TrailOptions nearWide;
    nearWide.find.near = std::pair(2100.0, 60.0);
    FluxOverSeeds("the same, 3800 columns", wide, nearWide, 40);
    synthetic::TrailScene edge;
    edge.centreY = 10;
    FluxOverSeeds("trail 10 px from the image's edge", edge, plain);
    // With the gain known its sigmas need no estimate of the star's photon noise.
    FluxOverSeeds("the same, with a gain card", edge, plain, 10, true);
    synthetic::TrailScene beside = wide;
    beside.sky = 300;
    beside.fwhm = 3;
    beside.flux = 95;
    beside.neighbourOffset = 30;
    beside.neighbourFluxRatio = 6;
    FluxOverSeeds("S/N 3 trail, a neighbour 6 times brighter 30 px away, 3800 columns", beside,
                  nearWide);
}

// The summary's count of trails on images whose cosmic rays lie anywhere, and images that
// hold no trail at all.
void TrailCounts()
{
    const int runs = 100;
    for (const int trails : {7, 1}) {
        const int hits = trails == 7 ? 40 : 60;
        int refused = 0, right = 0, most = 0;
        for (int i = 0; i < runs; ++i) {
            synthetic::TrailScene s;
            s.height = 400;
            s.centreY = 60;
            s.flux = 6000;
            s.gapStartX = s.gapEndX = 0;
            s.seed = 1 + static_cast<uint64_t>(i);
            for (int k = 1; k < trails; ++k)
                s.others.push_back({40.0 * k, 0.0, 0.3 + 0.1 * k});
            s.hits = synthetic::ScatteredHits(s.width, s.height, hits, s.seed);
            const trail::TrailResult r = Run(synthetic::MakeTrailImage(s), {});
            if (!r.ok) {
                ++refused;
                std::printf("<!-- %d trail%s, seed %d: %s -->\n", trails, trails == 1 ? "" : "s",
                            i + 1, r.problem.c_str());
                continue;
            }
            int counted = 1;
            for (const trail::Message& m : r.messages)
                if (m.text.rfind("The brightest of ", 0) == 0)
                    counted = std::atoi(m.text.c_str() + 17);
            right += counted == trails ? 1 : 0;
            most = std::max(most, counted);
        }
        std::printf("| %d trail%s, %d shaped cosmic rays anywhere on the image, %d images | %d "
                    "refused | %d of %d with %d trail%s counted | most counted %d |\n",
                    trails, trails == 1 ? "" : "s", hits, runs, refused, right, runs - refused,
                    trails, trails == 1 ? "" : "s", most);
    }
    // A round star (the shutter open for a pixel's drift) and no trail, with each choice of
    // direction and with a point on the star.
    int taken = 0, cases = 0;
    for (int i = 0; i < 5; ++i)
        for (int choice = 0; choice < 4; ++choice) {
            synthetic::TrailScene s;
            s.width = s.height = 400;
            s.centreX = s.centreY = 200;
            s.startX = 199.5;
            s.endX = 200.5;
            s.flux = 20000.0 * (1 + 4 * i);
            s.gapStartX = s.gapEndX = 0;
            s.seed = 1 + static_cast<uint64_t>(i);
            trail::TrailOptions o;
            if (choice == 1) o.find.direction = trail::Direction::Vertical;
            if (choice == 2) o.find.direction = trail::Direction::Horizontal;
            if (choice == 3) o.find.near = std::pair(200.0, 200.0);
            const trail::TrailResult r = Run(synthetic::MakeTrailImage(s), o);
            ++cases;
            if (r.ok) {
                ++taken;
                std::printf("<!-- round star %d, choice %d taken: %d columns fitted, %d rejected "
                            "-->\n",
                            i, choice, r.extraction.line.columnsUsed,
                            r.extraction.line.columnsRejected);
            }
        }
    std::printf("| round star, no trail, 5 brightnesses x (automatic, --vertical, --horizontal, "
                "--near on it) | %d of %d refused | - | |\n",
                cases - taken, cases);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) gFolder = argv[1];
    std::printf("| Case | Result | Deviation | Note |\n|---|---|---|---|\n");
    PlacedHits();
    BrightTrails();
    HardScenes();
    TrailCounts();
    return 0;
}
