/*
 * Turns a trail extraction into a curve and paints it as a plot with axes, ticks, marks and, when
 * there is one, a comparison lane below. CurveOf copies the samples into along and intensity
 * values; RangeOf measures these, and both the painting and AlongRange take their scale from it.
 * The painting goes from back to front: saturated columns, grid, labels and frame, start and end
 * marks, then, clipped to the plot area, shaded ranges, comparison, samples and model.
 */
#include "trailfigure/profile_drawing.h"

#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <limits>
#include <tuple>

#include "fitfigure/fit_picture.h"

namespace lumentrace::trailfigure {

namespace {

// The data ranges the two axes span. The defaults give each axis a width of 1, so mapping through
// an untouched range never divides by zero.
struct Range {
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
};

// Measures the samples alone: the model, the shaded ranges and the comparison don't widen the
// axes. An empty curve keeps 0 to 1 on both axes.
Range RangeOf(const ProfileCurve& c)
{
    Range r;
    if (c.along.empty()) return r;
    // The smallest and largest are searched for, because a trail whose time runs backwards has its
    // along values falling.
    const auto [lo, hi] = std::minmax_element(c.along.begin(), c.along.end());
    r.xMin = *lo;
    // At least one pixel wide, so that a single sample still gives xOf a width to divide by.
    r.xMax = std::max(*hi, *lo + 1);
    double yLo = INFINITY, yHi = -INFINITY;
    for (double v : c.intensity)
        if (std::isfinite(v)) yLo = std::min(yLo, v), yHi = std::max(yHi, v);
    // False when no intensity is finite; the y range then stays 0 to 1.
    if (yLo <= yHi) {
        // A flat curve still spans a range, in its own units whatever their scale.
        const double pad = std::max((yHi - yLo) * 0.06,
                                    std::max(1e-9 * std::max(std::fabs(yLo), std::fabs(yHi)),
                                             std::numeric_limits<double>::min()));
        // Zero stays the bottom of the axis unless the data go below it. Intensities from 200 to
        // 1200 give a pad of 60 and an axis from 0 to 1260.
        r.yMin = std::min(yLo - pad, 0.0);
        r.yMax = yHi + pad;
    }
    return r;
}

} // namespace

// The same RangeOf as the drawing uses, so a caller that turns plot positions into along
// coordinates agrees with what is painted.
std::pair<double, double> AlongRange(const ProfileCurve& curve)
{
    const Range r = RangeOf(curve);
    return {r.xMin, r.xMax};
}

ProfileCurve CurveOf(const trail::Extraction& e, const QString& axisName, const QString& valueName)
{
    ProfileCurve c;
    c.along.reserve(e.samples.size());
    c.intensity.reserve(e.samples.size());
    // A sample's column is the first of its bin in time order.
    const double toMiddle = (e.reverse ? -1 : 1) * (e.bin - 1) / 2.0;
    // With bins of 4, a sample at column 100 covers 100 to 103 and is placed at 101.5; in a
    // reversed trail it covers 100 down to 97 and is placed at 98.5.
    for (const trail::Sample& s : e.samples) {
        c.along.push_back(s.column + toMiddle);
        c.intensity.push_back(s.intensity);
    }
    c.start = e.trailStart;
    c.end = e.trailEnd;
    c.saturated = e.saturatedColumns;
    c.axisName = axisName;
    c.valueName = valueName;
    return c;
}

// Picks the first step of 1, 2, 2.5, 5 or 10 times a power of ten that is no smaller than the even
// spacing. For 0 to 4097 and a count of 8 the spacing is 512.1, so 500 is too small and the step
// becomes 1000: ticks at 0, 1000, 2000, 3000 and 4000.
std::vector<double> NiceTicks(double low, double high, int count)
{
    std::vector<double> ticks;
    // Written as a negation so that a NaN limit is turned away too; the loop below relies on a
    // finite, positive step.
    if (!(high > low) || count < 1 || !std::isfinite(high - low)) return ticks;
    const double raw = (high - low) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw) break;
    }
    // The small tolerance keeps a last tick that rounding has pushed just past the end, and a tick
    // that misses zero by rounding is set to 0 so that its label reads plainly.
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

// The left margin holds the tick labels and the turned axis name, the bottom one a line of tick
// labels and a line for the axis name. A tiny target still gets an area of 10 by 10, so the scales
// never collapse.
QRectF ProfileArea(const QRectF& target, const QFontMetricsF& fm)
{
    const double left = fm.horizontalAdvance("-0000000") + 14 + fm.height();
    return QRectF(target.left() + left, target.top() + 10,
                  std::max(10.0, target.width() - left - 16),
                  std::max(10.0, target.height() - 10 - 2.6 * fm.height()));
}

void DrawProfile(QPainter& p, const QRectF& target, const ProfileCurve& c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(p.font());
    // The area once a paint: it measures the font, too dear for each of 4097 samples.
    const QRectF area = ProfileArea(target, fm);
    const Range r = RangeOf(c);
    auto xOf = [&](double along) {
        return area.left() + (along - r.xMin) / (r.xMax - r.xMin) * area.width();
    };
    // A comparison star has a lane of its own below, on its own scale, so that its dip (a
    // cloud's) shows however its level compares with the target's.
    const bool lane = !c.beneath.empty();
    // An area 200 pixels high gives the lane 60 and leaves 140 for the target's curve.
    const double laneHeight = lane ? std::floor(0.3 * area.height()) : 0; // pixels
    const QRectF main = area.adjusted(0, 0, 0, -laneHeight);
    const QRectF laneArea(area.left(), main.bottom(), area.width(), laneHeight);
    auto yOf = [&](double v) {
        return main.bottom() - (v - r.yMin) / (r.yMax - r.yMin) * main.height();
    };

    // Columns with saturated pixels: their flux is a lower limit.
    for (const int a : c.saturated) {
        // Cut to the area by hand, as no clip is set yet. On a long trail a column can be narrower
        // than a pixel; it is still filled one pixel wide.
        const double from = std::max(xOf(a - 0.5), area.left());
        const double to = std::min(xOf(a + 0.5), area.right());
        if (to > from - 1)
            p.fillRect(QRectF(from, area.top(), std::max(1.0, to - from), area.height()),
                       QColor(230, 60, 200, 80));
    }

    // Grid and tick labels.
    p.setPen(QColor(228, 228, 228));
    // About one tick for 90 pixels across and one for 40 pixels up, and never fewer than two asked
    // for.
    const auto xTicks = NiceTicks(r.xMin, r.xMax, std::max(2, static_cast<int>(area.width() / 90)));
    const auto yTicks =
        NiceTicks(r.yMin, r.yMax, std::max(2, static_cast<int>(main.height() / 40)));
    for (double t : xTicks)
        p.drawLine(QPointF(xOf(t), area.top()), QPointF(xOf(t), area.bottom()));
    for (double t : yTicks)
        p.drawLine(QPointF(main.left(), yOf(t)), QPointF(main.right(), yOf(t)));
    p.setPen(QColor(60, 60, 60));
    for (double t : xTicks)
        p.drawText(QRectF(xOf(t) - 40, area.bottom() + 3, 80, fm.height()), Qt::AlignHCenter,
                   QString::number(t, 'g', 6));
    for (double t : yTicks)
        p.drawText(QRectF(target.left() + fm.height(), yOf(t) - fm.height() / 2.0,
                          area.left() - target.left() - 6 - fm.height(), fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(t, 'g', 5));
    p.drawText(QRectF(area.left(), area.bottom() + 3 + fm.height(), area.width(), fm.height()),
               Qt::AlignHCenter, c.axisName);
    // The painter is moved to the middle of the axis and turned, so the rectangle's width is the
    // plot's height.
    p.save();
    p.translate(target.left() + fm.height() / 2.0 + 4, main.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-main.height() / 2, -fm.height() / 2.0, main.height(), fm.height()),
               Qt::AlignHCenter, c.valueName);
    p.restore();
    p.setPen(QColor(150, 150, 150));
    p.drawRect(area);
    if (lane) p.drawLine(laneArea.topLeft(), laneArea.topRight());

    // Start and end of the trail.
    p.setPen(QPen(QColor(214, 96, 0), 1.5, Qt::DashLine));
    for (double m : {c.start, c.end})
        if (std::isfinite(m))
            p.drawLine(QPointF(xOf(m), area.top()), QPointF(xOf(m), area.bottom()));

    // The model or a shaded range may reach beyond the ranges measured from the samples; the clip
    // keeps them off the labels. The last restore lifts it.
    p.setClipRect(area);
    auto curve = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
        QPainterPath path;
        bool pen = false;
        for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
            // A value that isn't finite lifts the pen, which leaves a gap instead of a line across
            // the missing samples.
            if (!std::isfinite(ys[i])) {
                pen = false;
                continue;
            }
            const QPointF pt(xOf(xs[i]), yOf(ys[i]));
            if (pen)
                path.lineTo(pt);
            else
                path.moveTo(pt);
            pen = true;
        }
        return path;
    };
    // Shaded ranges at least a pixel wide, so that a sharp edge's interval shows.
    for (const auto& [low, high] : c.shaded) {
        const double x0 = xOf(low), x1 = xOf(high);
        const double middle = 0.5 * (x0 + x1), half = std::max(1.0, 0.5 * std::fabs(x1 - x0));
        p.fillRect(QRectF(middle - half, area.top(), 2 * half, area.height()),
                   QColor(255, 170, 60, 90));
    }
    if (lane) {
        Range cr;
        std::tie(cr.yMin, cr.yMax) = fitfigure::LaneScale(c.beneathAlong, c.beneath, std::min(c.start, c.end),
                                                           std::max(c.start, c.end));
        QPainterPath path = curve(c.beneathAlong, c.beneath);
        // From the target's lane to the comparison's: the same x, its own y range.
        const double inset = 3; // pixels, so that the curve clears the lane's frame
        const QRectF inner = laneArea.adjusted(0, inset, 0, -inset);
        QTransform toLane;
        toLane.translate(0, inner.bottom());
        // The path was made with the target's scale, so this undoes that scale and applies the
        // lane's: cr.yMin lands on the lane's bottom and cr.yMax on its top. With 140 pixels for 0
        // to 1000 and 54 for 0 to 500, the factor is 0.77, and the 70 pixels that 500 takes above
        // become 54.
        toLane.scale(1, inner.height() / main.height() * (r.yMax - r.yMin) / (cr.yMax - cr.yMin));
        toLane.translate(0, -yOf(cr.yMin));
        p.setPen(QPen(QColor(200, 40, 200), 1));
        // The path is mapped, not the painter, so the pen keeps its width.
        p.drawPath(toLane.map(path));
        p.setPen(QColor(120, 40, 120));
        // Above its light, which the lane's scale leaves room for.
        p.drawText(laneArea.adjusted(6, 2, -6, -2), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("comparison (own scale)"));
    }
    p.setPen(QPen(QColor(20, 70, 160), 1.2));
    p.drawPath(curve(c.along, c.intensity));
    if (!c.model.empty()) {
        p.setPen(QPen(QColor(210, 40, 30), 1.4));
        p.drawPath(curve(c.along, c.model));
    }
    p.restore();
}

} // namespace lumentrace::trailfigure
