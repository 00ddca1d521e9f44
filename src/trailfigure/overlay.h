#pragma once
// The overlay of a found trail: the fitted line, the aperture's edges, the sky bands, the
// cosmic rays left out and the trail's ends in time order, drawn alike over the picker's image and the report picture.

#include <QPainter>
#include <QPointF>
#include <QString>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "trail/trail.h"

namespace lumentrace::trailfigure {

// The found trail in image pixels: the fitted centre line across the trail as a function
// of the along-trail coordinate, the aperture's half-width and the sky bands' distances
// from the line.
struct TrailOverlay {
    bool vertical = false; // the trail runs along rows (y)
    double first = 0;      // along-trail extent drawn, FITS pixels
    double last = 0;
    double intercept = 0; // across = intercept + slope * along
    double slope = 0;
    double halfWidth = 0; // aperture half-width, pixels
    double skyInner = 0;  // sky bands from inner to outer distance, pixels
    double skyOuter = 0;
    double start = NAN; // where the trail begins and ends, along-trail pixels, start < end
    double end = NAN;
    bool reverse = false; // time runs from end to start
    std::vector<std::pair<int, int>> cosmicRays; // pixels left out as hits, (x, y) FITS
};

TrailOverlay OverlayOf(const trail::Extraction& extraction);

// Draws the overlay; `toTarget` maps an image point (FITS pixels) to the painter's
// coordinates, in which the lines keep their widths and the words their size. The ends are
// marked with `startWord` and `endWord`.
void DrawTrailOverlay(QPainter& painter, const TrailOverlay& overlay,
                      const std::function<QPointF(double x, double y)>& toTarget,
                      const QString& startWord, const QString& endWord);

} // namespace lumentrace::trailfigure
