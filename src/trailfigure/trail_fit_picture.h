#pragma once
// The light-curve figure of a trail's fit, BASE-fit.png: lumentrace-fit's figure for the
// profile that the extraction writes. Qt Gui only: a Gui application must exist.

#include <filesystem>
#include <string>

#include "trailevent/trail_fit.h"

namespace lumentrace::trailfigure {

// The figure of a fit whose profile was fitted (fit.profile.ok) as PNG bytes, for writing
// beside the other files at once; empty when it cannot be encoded.
// `heading`: the observer, site, object and date line of the title (empty: none), UTF-8.
std::string TrailFitPicturePng(const trailevent::TrailFit& fit, const std::string& heading = {});

// Writes the figure; "" or the problem, naming the file (UTF-8).
std::string WriteTrailFitPicture(const std::filesystem::path& png, const trailevent::TrailFit& fit,
                                 const std::string& heading = {});

} // namespace lumentrace::trailfigure
