#pragma once
// The sky's drift across the image: from the header's WCS (read with wcslib), or without
// one from the focal length, the pixel size and the pointing's declination. Stars drift
// west at 15.041 arcsec/s x cos(dec), so the trail's direction says where time runs and
// its rate in pixels per second checks the exposure's length. Qt-free.

#include <string>
#include <vector>

#include "trail/trail.h"

namespace lumentrace::trail {

// The drift at the trail's middle; the image's size bounds the trail. Never throws.
SkyDrift SkyDriftOf(const std::vector<HeaderCard>& header, const TrailLine& line, int width,
                    int height);

// A declination "+12 34 56.7", "-00:30:00" or "12.58" in degrees; false when not one.
bool ReadDeclination(const std::string& text, double& degrees);

} // namespace lumentrace::trail
