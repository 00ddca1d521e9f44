#pragma once
// The light-curve figure of a trail's fit, BASE-fit.png: lumentrace-fit's figure for the
// profile that the extraction writes. Qt Gui only: a Gui application must exist.

#include <filesystem>
#include <string>

#include "trailevent/trail_fit.h"

namespace lumentrace::trailfit {

// The figure of a fit whose profile was fitted (fit.profile.ok) as PNG bytes, for writing
// beside the other files at once; empty when it cannot be encoded.
std::string TrailFitPicturePng(const TrailFit& fit);

// Writes the figure; "" or the problem, naming the file (UTF-8).
std::string WriteTrailFitPicture(const std::filesystem::path& png, const TrailFit& fit);

} // namespace lumentrace::trailfit
