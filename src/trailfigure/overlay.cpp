#include "trailfigure/overlay.h"

#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace lumentrace::trailfigure {

TrailOverlay OverlayOf(const trail::Extraction& e)
{
    TrailOverlay overlay;
    overlay.vertical = e.line.vertical;
    overlay.first = e.firstColumn;
    overlay.last = e.lastColumn;
    overlay.intercept = e.line.intercept;
    overlay.slope = e.line.slope;
    overlay.halfWidth = e.geometry.halfWidth;
    overlay.skyInner = e.geometry.skyInner;
    overlay.skyOuter = e.geometry.skyOuter;
    overlay.start = e.trailStart;
    overlay.end = e.trailEnd;
    overlay.reverse = e.reverse;
    overlay.cosmicRays = e.cosmicRays;
    return overlay;
}

void DrawTrailOverlay(QPainter& p, const TrailOverlay& o,
                      const std::function<QPointF(double x, double y)>& toTarget,
                      const QString& startWord, const QString& endWord)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The target point of an along coordinate and an offset across from the line, pixels.
    auto across = [&](double along, double offset) {
        const double at = o.intercept + o.slope * along + offset;
        return o.vertical ? toTarget(at, along) : toTarget(along, at);
    };
    auto band = [&](double from, double to) {
        QPainterPath path;
        path.moveTo(across(o.first - 0.5, from));
        path.lineTo(across(o.last + 0.5, from));
        path.lineTo(across(o.last + 0.5, to));
        path.lineTo(across(o.first - 0.5, to));
        path.closeSubpath();
        return path;
    };

    // Sky bands: faint blue with their edges; the aperture's edges: green; the fitted
    // line: orange, thin enough to leave the trail visible.
    p.setPen(QPen(QColor(110, 170, 255, 190), 1, Qt::DashLine));
    p.setBrush(QColor(70, 150, 255, 28));
    p.drawPath(band(o.skyInner, o.skyOuter));
    p.drawPath(band(-o.skyOuter, -o.skyInner));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(90, 235, 130, 210), 1));
    p.drawLine(across(o.first - 0.5, -o.halfWidth), across(o.last + 0.5, -o.halfWidth));
    p.drawLine(across(o.first - 0.5, o.halfWidth), across(o.last + 0.5, o.halfWidth));
    p.setPen(QPen(QColor(255, 150, 40, 150), 1, Qt::DotLine));
    p.drawLine(across(o.first - 0.5, 0), across(o.last + 0.5, 0));

    // Cosmic rays left out: a small ring about each pixel, 4 target pixels across whatever
    // the zoom, so that a hit shows on a long trail seen whole.
    p.setPen(QPen(QColor(255, 60, 60, 220), 1));
    for (const auto& [x, y] : o.cosmicRays)
        p.drawEllipse(toTarget(x, y), 4.0, 4.0);

    // The trail's ends in time order as bars across it: where it starts in green, where it
    // ends in red with an arrowhead pointing the way time runs; each with its word.
    const double timeStart = o.reverse ? o.end : o.start;
    const double timeEnd = o.reverse ? o.start : o.end;
    if (!std::isfinite(timeStart) || !std::isfinite(timeEnd)) {
        p.restore();
        return;
    }
    const QColor startColour(60, 220, 90), endColour(255, 80, 80);
    p.setPen(QPen(startColour, 2));
    p.drawLine(across(timeStart, -o.skyOuter), across(timeStart, o.skyOuter));
    p.setPen(QPen(endColour, 2));
    p.drawLine(across(timeEnd, -o.skyOuter), across(timeEnd, o.skyOuter));
    const QPointF tip = across(timeEnd, 0);
    const QPointF back = across(timeStart, 0);
    const QLineF towards(tip, back);
    if (towards.length() > 1) {
        // Target pixels, whatever the zoom.
        QLineF side = towards;
        side.setLength(12);
        QPolygonF head;
        head << tip;
        side.setAngle(towards.angle() + 25);
        head << side.p2();
        side.setAngle(towards.angle() - 25);
        head << side.p2();
        p.setBrush(endColour);
        p.drawPolygon(head);
        p.setBrush(Qt::NoBrush);
    }
    // The words beside the bars' outer ends, on the side toward the other end, so that one
    // at the image's edge stays on the picture and clear of the arrowhead.
    auto word = [&](double at, double other, const QString& text, const QColor& colour) {
        const QPointF bar = across(at, -o.skyOuter);
        const QPointF inward = across(other, -o.skyOuter) - bar;
        const double length = std::hypot(inward.x(), inward.y());
        const QRectF box = p.fontMetrics().boundingRect(text);
        QPointF corner = bar - QPointF(box.width() / 2, 0);
        if (length > 0) {
            const QPointF unit = inward / length;
            // Target pixels from the bar to the near edge of the word.
            corner = bar + unit * (6 + box.width() / 2) - QPointF(box.width() / 2, 0);
        }
        // A dark rim keeps the word legible over the bands and the trail.
        const QPointF baseline = corner + QPointF(0, -6);
        p.setPen(QColor(0, 0, 0, 200));
        for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            p.drawText(baseline + d, text);
        p.setPen(colour);
        p.drawText(baseline, text);
    };
    word(timeStart, timeEnd, startWord, startColour);
    word(timeEnd, timeStart, endWord, endColour);
    p.restore();
}

} // namespace lumentrace::trailfigure
