#include "trailfit/picture/trail_fit_picture.h"

#include "fitpicture/fit_picture.h"

namespace lumentrace::trailfit {

std::string WriteTrailFitPicture(const std::filesystem::path& png, const TrailFit& fit)
{
    if (!fit.profile.ok) return png.string() + ": there is no fit to draw";
    fitpicture::FitPictureInput input;
    input.profile = fit.profile.intensities;
    input.fit = &fit.profile.fit;
    input.times = fit.profile.times ? &*fit.profile.times : nullptr;
    input.name = std::filesystem::path(fit.profile.given).filename().string();
    input.eventDate = fit.profile.eventDate;
    input.threshold = fit.threshold;
    return fitpicture::WriteFitPicture(png, input);
}

} // namespace lumentrace::trailfit
