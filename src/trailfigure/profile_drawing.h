#pragma once
// The extracted profile as the picker's plot and the report picture both draw it: intensity
// against image column (or row), the trail's start and end marked, columns with saturated
// pixels shaded.

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <cmath>
#include <utility>
#include <vector>

#include "trail/trail.h"

namespace lumentrace::trailfigure {

struct ProfileCurve {
    // One point a sample: along-trail coordinate (FITS pixels) and intensity (image units).
    std::vector<double> along;
    std::vector<double> intensity;
    double start = NAN; // the trail's start and end, along-trail coordinates; NaN: unknown
    double end = NAN;
    std::vector<int> saturated; // columns (rows) with saturated pixels: lower limits there
    QString axisName;           // under the along axis
    QString valueName;          // beside the intensity axis
    // An event fit drawn over the samples, when there is one: the model at each sample's
    // along coordinate, along ranges shaded (the edges' 95 % intervals), and another curve
    // drawn beneath the samples (a comparison star's, scaled and aligned in time).
    std::vector<double> model;
    std::vector<std::pair<double, double>> shaded;
    std::vector<double> beneathAlong;
    std::vector<double> beneath;
};

// The curve of an extraction: each sample at the middle of the columns it sums, in the
// coordinates of the trail's start and end.
ProfileCurve CurveOf(const trail::Extraction& extraction, const QString& axisName,
                     const QString& valueName);

// The along range the plot spans, FITS pixels: from the first sample's to the last one's.
std::pair<double, double> AlongRange(const ProfileCurve& curve);

// The plot area inside the axes of a plot drawn into `target` with `metrics`' font.
QRectF ProfileArea(const QRectF& target, const QFontMetricsF& metrics);

// Draws a curve that holds samples into `target` with the painter's font.
void DrawProfile(QPainter& painter, const QRectF& target, const ProfileCurve& curve);

// Round tick values covering [low, high], about `count` of them.
std::vector<double> NiceTicks(double low, double high, int count);

} // namespace lumentrace::trailfigure
