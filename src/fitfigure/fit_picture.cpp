/*
 * Draws a fitted profile as one picture and encodes it as PNG, in memory or to a file.
 * RenderFitPicture adds up the heights of the panels, writes the title lines, then draws the whole
 * profile with its residuals, an optional comparison lane, close views of the four edges and the
 * colour key. An Axes value ties a pixel frame to a range of rows and values; the drawing helpers
 * take one and clip curves and bands to it. A frame paints its background white, so it has to come
 * before whatever is drawn in it. Row labels give way to UTC when the times yield a scale.
 */
#include "fitfigure/fit_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "fileio/replace_file.h"
#include "fitcommand/fit_text.h"
#include "numerics/statistics.h"

namespace lumentrace::fitfigure {

namespace {

using eventfit::Estimate;
using eventfit::FitResult;

// The panels and the legend take their colours from these same constants, so a change here keeps
// the key true to the plots.
const QColor kBackground(252, 252, 252);
const QColor kFrame(170, 170, 170);
const QColor kGrid(232, 232, 232);
const QColor kText(30, 30, 30);
const QColor kMuted(95, 95, 95);
const QColor kData(40, 80, 170);
const QColor kModel(215, 50, 30);
const QColor kTrailEdge(0, 140, 120);  // trail start and end
const QColor kEventEdge(235, 130, 0);  // disappearance and reappearance
const QColor kSecondary(140, 60, 170);  // secondary events
const QColor kOutlier(200, 0, 0);       // rows left out of the fit

// In the order of fit.edges; the close views use one index for both.
const char* const kEdgeNames[4] = {"trail start", "disappearance", "reappearance", "trail end"};

// `pattern` must hold exactly one conversion for a double, and may hold UTF-8 text around it.
// Output past 63 bytes is cut off.
QString Text(const char* pattern, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, v);
    return QString::fromUtf8(text);
}

// A tidy tick step (1, 2 or 5 times a power of ten) for about `ticks` ticks over `span`.
double TickStep(double span, int ticks)
{
    // Example: a span of 130 with 9 ticks gives raw 14.4 and power 10; 1 x 10 is too small, 2 x 10
    // is enough, so the step is 20. The floor of 1e-12 keeps the logarithm away from zero, and the
    // step is never below raw, so the ticks do not crowd.
    const double raw = std::max(span, 1e-12) / std::max(1, ticks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

// Shows as many decimals as the step needs: a step of 20 gives none, 0.2 gives one (-log10 is 0.7,
// rounded up) and 0.05 gives two.
QString TickText(double v, double step)
{
    // Ticks are reached by repeated addition, so the one at zero may come out as a tiny remainder
    // and print as "-0".
    if (std::fabs(v) < 1e-9 * step) v = 0;
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromUtf8(text);
}

// Edges 0 and 3 are the ends of the trail, 1 and 2 those of the event.
QColor EdgeColour(size_t edge) { return edge == 0 || edge == 3 ? kTrailEdge : kEventEdge; }

// One plot: rows a0..a1 across, values lo..hi up, drawn into `plot` (the inner frame).
struct Axes {
    // X and Y divide by the spans, so a1 must differ from a0 and hi from lo; Range, ResidualReach
    // and LaneScale are written to return usable spans. Y counts down from the bottom because
    // pixel rows grow downward.
    QRectF plot;
    double a0 = 0, a1 = 1, lo = 0, hi = 1;
    double X(double a) const { return plot.left() + (a - a0) / (a1 - a0) * plot.width(); }
    double Y(double v) const { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); }
};

// Rows between the row ticks of a plot: about one tick per 90 pixels.
double RowStep(const Axes& ax)
{
    // A plot 998 pixels wide asks for 11 ticks; over 200 rows that is a raw step of 18.2, rounded
    // up to 20. Narrow plots still ask for 3.
    return TickStep(ax.a1 - ax.a0, std::max(3, static_cast<int>(ax.plot.width() / 90)));
}

// Paints the white ground, the grid with its optional labels, and the border last so that grid
// lines do not cut it. The painter keeps the 11 pixel font and the frame pen afterwards; callers
// that write text next must set their own.
void DrawFrame(QPainter& painter, const Axes& ax, bool rowLabels, bool valueLabels,
               int valueTicks)
{
    painter.fillRect(ax.plot, Qt::white);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const double ys = TickStep(ax.hi - ax.lo, valueTicks);
    // Starts at the first multiple of the step inside the range. The small allowance at the top
    // keeps a last tick that rounding has pushed just past the limit.
    for (double v = std::ceil(ax.lo / ys) * ys; v <= ax.hi + 1e-9 * ys; v += ys) {
        painter.setPen(QPen(kGrid, 1));
        painter.drawLine(QPointF(ax.plot.left(), ax.Y(v)), QPointF(ax.plot.right(), ax.Y(v)));
        if (valueLabels) {
            painter.setPen(kMuted);
            painter.drawText(QRectF(ax.plot.left() - 66, ax.Y(v) - 7, 62, 14),
                             Qt::AlignRight | Qt::AlignVCenter, TickText(v, ys));
        }
    }
    // The same RowStep serves DrawRowLabelsAbove, so labels written there fall on these grid
    // lines.
    const double xs = RowStep(ax);
    for (double a = std::ceil(ax.a0 / xs) * xs; a <= ax.a1 + 1e-9 * xs; a += xs) {
        painter.setPen(QPen(kGrid, 1));
        painter.drawLine(QPointF(ax.X(a), ax.plot.top()), QPointF(ax.X(a), ax.plot.bottom()));
        if (rowLabels) {
            painter.setPen(kMuted);
            painter.drawText(QRectF(ax.X(a) - 40, ax.plot.bottom() + 3, 80, 14), Qt::AlignCenter,
                             TickText(a, xs));
        }
    }
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(ax.plot);
}

// The edges' 95 % intervals as shaded bands with the fitted position as a line.
void DrawEdges(QPainter& painter, const Axes& ax, const FitResult& fit)
{
    // All four edges are drawn in whichever panel is given, and the clip hides those outside it.
    // In a close view the neighbouring edges may therefore show up too.
    painter.save();
    painter.setClipRect(ax.plot);
    for (size_t e = 0; e < 4; ++e) {
        const Estimate& edge = fit.edges[e];
        QColor shade = EdgeColour(e);
        shade.setAlpha(70);
        // At least one pixel wide, so that a sharp edge still shows its band.
        double x0 = ax.X(edge.interval95.low), x1 = ax.X(edge.interval95.high);
        // Widened about its middle: a band from 100.2 to 100.4 becomes 99.8 to 100.8.
        if (x1 - x0 < 1) {
            const double mid = (x0 + x1) / 2;
            x0 = mid - 0.5;
            x1 = mid + 0.5;
        }
        painter.fillRect(QRectF(QPointF(x0, ax.plot.top()), QPointF(x1, ax.plot.bottom())), shade);
        painter.setPen(QPen(EdgeColour(e), 1.0, Qt::DashLine));
        painter.drawLine(QPointF(ax.X(edge.value), ax.plot.top()),
                         QPointF(ax.X(edge.value), ax.plot.bottom()));
    }
    painter.restore();
}

// Secondary events: a dip as a band over its 95 % outer bounds, a step as a line at its
// edge with the band of its interval.
void DrawSecondary(QPainter& painter, const Axes& ax, const FitResult& fit)
{
    painter.save();
    painter.setClipRect(ax.plot);
    QColor shade = kSecondary;
    shade.setAlpha(60);
    for (const eventfit::SecondaryEvent& e : fit.secondary) {
        // Outer bounds: a dip with its disappearance in 40.1 to 40.9 and its reappearance in 52.0
        // to 53.0 is shaded from 40.1 to 53.0. A step has one edge, so both bounds come from that
        // edge's interval.
        const double low = e.disappearance.interval95.low;
        const double high = e.reappearance ? e.reappearance->interval95.high : e.disappearance.interval95.high;
        double x0 = ax.X(low), x1 = ax.X(high);
        // Two pixels at least, or a short event would vanish in the view of the whole profile.
        if (x1 - x0 < 2) {
            const double mid = (x0 + x1) / 2;
            x0 = mid - 1;
            x1 = mid + 1;
        }
        painter.fillRect(QRectF(QPointF(x0, ax.plot.top()), QPointF(x1, ax.plot.bottom())), shade);
        painter.setPen(QPen(kSecondary, 1.0, Qt::DashLine));
        painter.drawLine(QPointF(ax.X(e.disappearance.value), ax.plot.top()),
                         QPointF(ax.X(e.disappearance.value), ax.plot.bottom()));
        if (e.reappearance)
            painter.drawLine(QPointF(ax.X(e.reappearance->value), ax.plot.top()),
                             QPointF(ax.X(e.reappearance->value), ax.plot.bottom()));
    }
    painter.restore();
}

// The rows left out as outliers: a cross at each one's value.
void DrawOutliers(QPainter& painter, const Axes& ax, const FitResult& fit, std::span<const float> profile)
{
    painter.save();
    painter.setClipRect(ax.plot);
    painter.setPen(QPen(kOutlier, 1.6));
    for (size_t k : fit.outliers) {
        // An index past the end would read outside the profile.
        if (k >= profile.size()) continue;
        // Held 5 pixels inside the frame: the arms reach 4 pixels, so the cross stays whole even
        // when the value lies at or beyond the scale's limit.
        const QPointF at(ax.X(static_cast<double>(k)), std::clamp(ax.Y(profile[k]), ax.plot.top() + 5, ax.plot.bottom() - 5));
        painter.drawLine(at + QPointF(-4, -4), at + QPointF(4, 4));
        painter.drawLine(at + QPointF(-4, 4), at + QPointF(4, -4));
    }
    painter.restore();
}

// The profile and the model between rows a0 and a1; dots for each sample when they are
// far enough apart to be seen one by one.
// The polyline through points first..last: `row(k)` and `value(k)` give each one's place.
template <class Row, class Value>
QPainterPath PathThrough(const Axes& ax, size_t first, size_t last, Row row, Value value)
{
    // `last` is included. With first > last the path stays empty, but a caller that computes last
    // as count - 1 must rule out a count of 0 first, since the unsigned result wraps to a huge
    // number.
    QPainterPath path;
    for (size_t k = first; k <= last; ++k) {
        const QPointF p(ax.X(row(k)), ax.Y(value(k)));
        if (k == first) path.moveTo(p);
        else path.lineTo(p);
    }
    return path;
}

// Draws the samples first and the model over them. Expects the frame to be painted already, and
// leaves the painter as it found it.
void DrawCurves(QPainter& painter, const Axes& ax, std::span<const float> profile,
                const std::vector<double>& model)
{
    painter.save();
    painter.setClipRect(ax.plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One row beyond the view is taken on either side, so that the lines run up to the frame and
    // are cut there: a view from 12.4 to 32.4 uses rows 12 to 33. The limits keep this within the
    // profile; an empty one gives last = -1 and nothing is drawn.
    const long first = std::max(0L, static_cast<long>(std::floor(ax.a0)));
    const long last = std::min(static_cast<long>(profile.size()) - 1,
                               static_cast<long>(std::ceil(ax.a1)));
    const double pixelsPerRow = ax.plot.width() / (ax.a1 - ax.a0);
    const auto row = [](size_t k) { return static_cast<double>(k); };
    const QPainterPath data = last >= first ? PathThrough(ax, static_cast<size_t>(first), static_cast<size_t>(last), row,
                                                          [&](size_t k) { return profile[k]; })
                                            : QPainterPath();
    QColor line = kData;
    // From 4 pixels per row on, the dots carry the samples and the line between them fades to a
    // guide.
    if (pixelsPerRow >= 4) line.setAlpha(110);
    painter.setPen(QPen(line, pixelsPerRow >= 4 ? 1.0 : 0.8));
    painter.drawPath(data);
    if (pixelsPerRow >= 4) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kData);
        // The radius is 1 pixel at 4 pixels per row and stops growing at 3, reached at 12, so
        // neighbouring dots do not touch.
        const double r = std::min(3.0, pixelsPerRow / 4);
        for (long k = first; k <= last; ++k)
            painter.drawEllipse(QPointF(ax.X(static_cast<double>(k)),
                                        ax.Y(profile[static_cast<size_t>(k)])),
                                r, r);
    }
    // A model of another length cannot be matched to the rows, so it is left out rather than read
    // past its end.
    if (model.size() == profile.size()) {
        const QPainterPath curve = last >= first ? PathThrough(ax, static_cast<size_t>(first), static_cast<size_t>(last),
                                                               row, [&](size_t k) { return model[k]; })
                                                 : QPainterPath();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(kModel, 1.8));
        painter.drawPath(curve);
    }
    painter.restore();
}

// `ax` must have a value range around zero, as the callers set it from ResidualReach; the zero
// line and the noise lines are placed on that scale.
void DrawResiduals(QPainter& painter, const Axes& ax, const FitResult& fit)
{
    painter.save();
    painter.setClipRect(ax.plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The measured noise on the trail, one standard deviation either side.
    painter.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
    for (double v : {-fit.noiseBright, fit.noiseBright})
        painter.drawLine(QPointF(ax.plot.left(), ax.Y(v)), QPointF(ax.plot.right(), ax.Y(v)));
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.drawLine(QPointF(ax.plot.left(), ax.Y(0)), QPointF(ax.plot.right(), ax.Y(0)));
    // Signed numbers on purpose: without residuals the last row is -1 and the loop below does not
    // run.
    const long first = std::max(0L, static_cast<long>(std::floor(ax.a0)));
    const long last = std::min(static_cast<long>(fit.residuals.size()) - 1,
                               static_cast<long>(std::ceil(ax.a1)));
    const double pixelsPerRow = ax.plot.width() / (ax.a1 - ax.a0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kData);
    // Dots stay between 0.7 and 2.5 pixels: at 1 pixel per row the quarter would be 0.25 and
    // hardly visible.
    const double r = std::clamp(pixelsPerRow / 4, 0.7, 2.5);
    for (long k = first; k <= last; ++k)
        painter.drawEllipse(QPointF(ax.X(static_cast<double>(k)),
                                    ax.Y(fit.residuals[static_cast<size_t>(k)])),
                            r, r);
    painter.restore();
}

// Value range of the profile between two rows, padded.
std::pair<double, double> Range(std::span<const float> profile, const std::vector<double>& model,
                                double a0, double a1)
{
    // The infinities stand for "nothing seen yet"; values that are not finite are passed over, so
    // one bad sample cannot ruin the scale.
    double lo = INFINITY, hi = -INFINITY;
    const long first = std::max(0L, static_cast<long>(std::floor(a0)));
    const long last =
        std::min(static_cast<long>(profile.size()) - 1, static_cast<long>(std::ceil(a1)));
    for (long k = first; k <= last; ++k) {
        const double v = profile[static_cast<size_t>(k)];
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        // The model counts as well, so that a fitted level outside the samples still fits in the
        // plot.
        if (model.size() == profile.size()) {
            const double m = model[static_cast<size_t>(k)];
            if (std::isfinite(m)) lo = std::min(lo, m), hi = std::max(hi, m);
        }
    }
    // Catches both a flat profile and one without a finite value. A constant 5 gives 5 to 6,
    // padded to 4.93 to 6.07; no value at all gives 0 to 1 before the padding.
    if (!(hi > lo)) {
        if (!std::isfinite(lo)) lo = 0;
        hi = lo + 1;
    }
    const double pad = 0.07 * (hi - lo);
    return {lo - pad, hi + pad};
}

// Residual range: a few noise levels, and wide enough for nearly every residual.
double ResidualReach(const FitResult& fit)
{
    std::vector<double> a;
    a.reserve(fit.residuals.size());
    for (double r : fit.residuals)
        if (std::isfinite(r)) a.push_back(std::fabs(r));
    // With noise 10 on the trail and 4 in the event the reach is at least 35, and it grows from
    // there if the residuals ask for more.
    double reach = 3.5 * std::max(fit.noiseBright, fit.noiseDim);
    if (!a.empty()) {
        reach = std::max(reach, 1.1 * numerics::RankValue(a, 0.995));
    }
    // A perfect fit without noise would give 0, and Axes::Y would divide by zero; that and a reach
    // that is not finite become 1.
    return reach > 0 && std::isfinite(reach) ? reach : 1.0;
}

// The sigma with `decimals` places, or two significant digits where those would show none.
QString Plus(const QString& value, double sigma, int decimals, const char* unit)
{
    // `value` arrives as finished text, so clock times and plain rows can both go through here;
    // the unit is written once, after the sigma.
    return value + QString::fromUtf8(" \u00b1") + QString::fromStdString(fitcommand::ShortFigure(sigma, decimals)) +
           QString::fromUtf8(unit);
}

// The comparison's lane: its profile on its own scale with the window it was compared over.
void DrawComparisonLane(QPainter& painter, const Axes& ax, const ComparisonLane& lane, bool rowLabels)
{
    // No value labels: the lane has its own scale, which says nothing about the profile above it.
    DrawFrame(painter, ax, rowLabels, false, 3);
    painter.save();
    painter.setClipRect(ax.plot);
    QColor shade = kEventEdge;
    shade.setAlpha(40);
    painter.fillRect(QRectF(QPointF(ax.X(lane.windowFrom), ax.plot.top()), QPointF(ax.X(lane.windowTo), ax.plot.bottom())),
                     shade);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Rows and values are paired by index, so the shorter list sets the count.
    const size_t count = std::min(lane.rows.size(), lane.values.size());
    painter.setPen(QPen(kSecondary, 1.0));
    // Guards the subtraction below, which would wrap for a count of 0.
    if (count > 0)
        painter.drawPath(PathThrough(ax, 0, count - 1, [&](size_t k) { return lane.rows[k]; },
                                     [&](size_t k) { return lane.values[k]; }));
    // Ends the clip and the antialiasing before the caption is written over the lane.
    painter.restore();
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(kSecondary);
    painter.drawText(QRectF(ax.plot.left() + 6, ax.plot.top() + 2, ax.plot.width() - 12, 14),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8("comparison star (own scale): ") + QString::fromStdString(lane.verdict));
}


}  // namespace

// The secondary events, the outliers and the sensitivity, in one line.
QString OthersLine(const FitPictureInput& in)
{
    // `fit` must be set; it is used without a check here and in the other functions that take the
    // input.
    const FitResult& fit = *in.fit;
    QStringList parts;
    for (const eventfit::SecondaryEvent& e : fit.secondary) {
        // A dip reads "secondary dip rows 40.2 – 43.7 (d 0.35, p 0.0145)"; a step has no
        // reappearance and is named a rise or a drop at its one row.
        const QString p = QString::fromStdString(fitcommand::ProbabilityText(e.falseAlarmProbability));
        if (e.reappearance)
            parts << Text("secondary dip rows %.1f", e.disappearance.value) + Text(" \u2013 %.1f", e.reappearance->value) +
                         Text(" (d %.2f, p ", e.depthFraction) + p + QString::fromUtf8(")");
        else
            parts << QString::fromUtf8(e.rise ? "secondary rise" : "secondary drop") +
                         Text(" at row %.1f", e.disappearance.value) + QString::fromUtf8(" (p ") + p +
                         QString::fromUtf8(")");
    }
    // Said only when the main event was found. Without one the line may be empty, unless there are
    // outliers, secondary events or a measured sensitivity.
    if (fit.found && fit.secondary.empty()) parts << QString::fromUtf8("no secondary event");
    if (!fit.outliers.empty())
        parts << QString::number(fit.outliers.size()) +
                     QString::fromUtf8(fit.outliers.size() == 1 ? " outlier row left out" : " outlier rows left out");
    const eventfit::Sensitivity& s = fit.sensitivity;
    if (s.measured) parts << QString::fromStdString(fitcommand::SensitivityWords(s, in.secondsPerSample));
    return parts.join(QString::fromUtf8("    "));
}

// Seconds of the day at a row, from the fitted disappearance and the seconds per row; the
// rate is 0 where the times give no scale.
struct TimeAxis {
    double row = 0, seconds = 0, perRow = 0;
    double At(double r) const { return seconds + (r - row) * perRow; }
};

// Anchors the scale at the fitted disappearance, for which both a row and a time are known, and
// runs it linearly both ways.
TimeAxis TimeAxisOf(const FitPictureInput& in)
{
    TimeAxis axis;
    // The default axis has a rate of 0, which RenderFitPicture takes as "no UTC".
    if (!in.times || in.times->outcome != EventTimesOutcome::Computed) return axis;
    const FitResult& fit = *in.fit;
    axis.row = fit.edges[1].value;
    axis.seconds = in.times->disappearance.seconds.value;
    const double rows = fit.edges[2].value - fit.edges[1].value;
    // The given seconds per sample come first. Failing that, the two event edges set the rate: a
    // disappearance at row 40 and a reappearance at row 60, 10 s later, give 0.5 s per row, so row
    // 30 lies 5 s before the disappearance.
    axis.perRow = in.secondsPerSample > 0 ? in.secondsPerSample
                  : rows > 0 ? (in.times->reappearance.seconds.value - axis.seconds) / rows
                             : 0;
    // DrawTimeLabels divides by the rate and steps forward in time, so a negative or non-finite
    // one is turned into "no scale".
    if (!(std::isfinite(axis.perRow) && axis.perRow > 0)) axis.perRow = 0;
    return axis;
}

// "hh:mm:ss" of seconds of the day (past 86400 the next day's clock), with tenths for steps
// under a second.
QString ClockLabel(double seconds, double step)
{
    // Rounded to whole tenths before the split into fields, so that the carry reaches them all:
    // 59.96 s is 600 tenths and reads 00:01:00.0, not 00:00:60.0.
    const long long tenths = static_cast<long long>(std::llround(seconds * 10.0));
    const long long day = 864000;
    // The remainder of a negative number is negative in C++, hence the added day: -5 s is -50
    // tenths, becomes 863950 and reads 23:59:55.
    const long long t = (tenths % day + day) % day;
    char text[24];
    if (step < 1)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", t / 36000, t / 600 % 60,
                      t / 10 % 60, t % 10);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", t / 36000, t / 600 % 60, t / 10 % 60);
    return QString::fromLatin1(text);
}

// UTC labels with ticks under `ax` at `y`, steps of a round number of seconds.
void DrawTimeLabels(QPainter& painter, const Axes& ax, double y, const TimeAxis& time)
{
    // time.perRow must be above 0; the caller checks that before it asks for these labels.
    const double t0 = time.At(ax.a0), t1 = time.At(ax.a1);
    const int ticks = std::max(3, static_cast<int>(ax.plot.width() / 110));
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // Stays at an hour when even that step gives more ticks than wanted. Otherwise the smallest
    // fitting step wins: 998 pixels allow 9 ticks, so a span of 100 s skips 10 s (10 intervals)
    // and takes 15 s. The list starts at 0.1 s, the finest that ClockLabel can show.
    double step = 3600;
    for (double s : steps)
        if ((t1 - t0) / s <= ticks) {
            step = s;
            break;
        }
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    for (double t = std::ceil(t0 / step) * step; t <= t1 + 1e-9 * step; t += step) {
        // Back from time to row: the seconds since the left edge over the seconds per row, counted
        // from a0.
        const double x = ax.X(ax.a0 + (t - t0) / time.perRow);
        painter.setPen(QPen(kFrame, 1));
        painter.drawLine(QPointF(x, ax.plot.bottom()), QPointF(x, ax.plot.bottom() + 4));
        painter.setPen(kMuted);
        painter.drawText(QRectF(x - 45, y, 90, 14), Qt::AlignCenter, ClockLabel(t, step));
    }
}

// The row labels above `ax`, for the second axis when UTC runs below.
void DrawRowLabelsAbove(QPainter& painter, const Axes& ax)
{
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(kMuted);
    // `ax` has to be the Axes that the panel's frame was drawn with, or the labels would not stand
    // over its grid lines.
    const double xs = RowStep(ax);
    for (double a = std::ceil(ax.a0 / xs) * xs; a <= ax.a1 + 1e-9 * xs; a += xs)
        painter.drawText(QRectF(ax.X(a) - 40, ax.plot.top() - 16, 80, 14), Qt::AlignCenter,
                         TickText(a, xs));
    painter.drawText(QRectF(ax.plot.left() - 70, ax.plot.top() - 16, 64, 14),
                     Qt::AlignRight | Qt::AlignVCenter, QString::fromUtf8("row"));
}

// The close views of the four edges side by side in `area` (their residuals below it,
// `residualHeight` pixels), one value scale for all.
void DrawCloseViews(QPainter& painter, const FitPictureInput& in, const QRectF& area, int residualHeight)
{
    const FitResult& fit = *in.fit;
    const double n = static_cast<double>(in.profile.size());
    const double zoomTop = area.top();
    QFont font = painter.font();
    // One value scale for the four close views, so that the first one's labels hold for all.
    const auto [zoomLow, zoomHigh] = Range(in.profile, fit.model, -0.5, n - 0.5);
    // Four views leave three gaps: 998 pixels give (998 - 66) / 4 = 233 for each view.
    const double gap = 22;
    const double zoomWidth = (area.width() - 3 * gap) / 4;
    const double reach = ResidualReach(fit);
    for (size_t e = 0; e < 4; ++e) {
        const Estimate& edge = fit.edges[e];
        const double spread = std::max(edge.interval997.high - edge.interval997.low, 0.0);
        // Half the width of the view in rows. A blur of 3 and a 99.7 % interval 8 rows wide give
        // the largest of 10, 15 and 20, so 20; a profile of 30 rows caps it at 15. The upper limit
        // is itself at least 10, because std::clamp needs its limits in order.
        const double half = std::clamp(std::max({10.0, 5 * fit.blurFwhm, 2.5 * spread}), 10.0,
                                       std::max(10.0, n / 2));
        Axes ax;
        // Centred on the edge, so a view near the profile's end may run past it; the curves simply
        // stop at the last row there.
        ax.a0 = edge.value - half;
        ax.a1 = edge.value + half;
        const double x = area.left() + static_cast<double>(e) * (zoomWidth + gap);
        ax.plot = QRectF(x, zoomTop, zoomWidth, area.height());
        ax.lo = zoomLow;
        ax.hi = zoomHigh;
        DrawFrame(painter, ax, false, e == 0, 4);
        DrawEdges(painter, ax, fit);
        DrawCurves(painter, ax, in.profile, fit.model);
        // A copy, so that the residuals share the view's rows and line up under it; only the scale
        // and the frame change.
        Axes res = ax;
        res.lo = -reach;
        res.hi = reach;
        res.plot = QRectF(x, zoomTop + area.height() + 4, zoomWidth, residualHeight);
        DrawFrame(painter, res, true, e == 0, 2);
        DrawResiduals(painter, res, fit);
        // Set again for every view, since DrawFrame has left the painter with its own smaller
        // font.
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(EdgeColour(e));
        // The two text lines start 36 and 19 pixels above the view; RenderFitPicture leaves 38
        // pixels there for them.
        painter.drawText(QRectF(x, zoomTop - 36, zoomWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(kEdgeNames[e]));
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(kText);
        // Only the two event edges have clock times to show; they share the line with the edge's
        // name, at its right end.
        if (in.times && (e == 1 || e == 2)) {
            const eventfit::TimeEstimate& t = e == 1 ? in.times->disappearance : in.times->reappearance;
            painter.drawText(QRectF(x, zoomTop - 36, zoomWidth, 16),
                             Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromStdString(t.utc) + QString::fromUtf8(" UTC"));
        }
        painter.drawText(QRectF(x, zoomTop - 19, zoomWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         Text("row %.2f", edge.value) + QString::fromUtf8("   95 %: ") +
                             Text("%.2f", edge.interval95.low) + QString::fromUtf8(" \u2013 ") +
                             Text("%.2f", edge.interval95.high));
    }

}

// The key to the colours along the figure's foot, centred on `y`, from `left`.
void DrawLegend(QPainter& painter, const FitResult& fit, double left, double y)
{
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    double x = left;
    // Draws one entry at x and moves x on by the 28 pixels of the swatch, the label's width and a
    // gap of 26: a label 50 pixels wide takes 104. It measures with the painter's current font,
    // which therefore has to be set before.
    auto item = [&](const QColor& colour, const QString& label, bool band) {
        if (band) {
            QColor shade = colour;
            shade.setAlpha(55);
            painter.fillRect(QRectF(x, y - 7, 22, 14), shade);
            painter.setPen(QPen(colour, 1.2, Qt::DashLine));
            painter.drawLine(QPointF(x + 11, y - 7), QPointF(x + 11, y + 7));
        } else {
            painter.setPen(QPen(colour, 2));
            painter.drawLine(QPointF(x, y), QPointF(x + 22, y));
        }
        painter.setPen(kText);
        const double w = painter.fontMetrics().horizontalAdvance(label);
        painter.drawText(QRectF(x + 28, y - 8, w + 4, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         label);
        x += 28 + w + 26;
    };
    item(kData, QString::fromUtf8("profile"), false);
    item(kModel, QString::fromUtf8("fitted model"), false);
    item(kTrailEdge, QString::fromUtf8("trail start and end, 95 % interval"), true);
    item(kEventEdge, QString::fromUtf8("disappearance and reappearance, 95 % interval"), true);
    // Drawn by hand because `item` has no dotted line; pen and colour repeat those of the noise
    // lines in DrawResiduals.
    painter.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
    painter.drawLine(QPointF(x, y), QPointF(x + 22, y));
    painter.setPen(kText);
    painter.drawText(QRectF(x + 28, y - 8, 400, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8("\u00b11 \u03c3 noise on the trail (residuals)"));
    x += 28 + painter.fontMetrics().horizontalAdvance(QString::fromUtf8("\u00b11 \u03c3 noise on the trail (residuals)")) + 26;
    // Comes last, so that the other entries keep their places whether or not there is a secondary
    // event.
    if (!fit.secondary.empty()) item(kSecondary, QString::fromUtf8("secondary event"), true);
}

// Scales the comparison lane by the values along the trail, leaving out the part near its ends,
// where the level may still be rising or falling.
std::pair<double, double> LaneScale(const std::vector<double>& along, const std::vector<double>& values,
                                    double trailStart, double trailEnd)
{
    // Trail ends that are not finite or not in order cannot select anything; every finite value
    // then counts.
    const bool span = std::isfinite(trailStart) && std::isfinite(trailEnd) && trailEnd > trailStart;
    // A trail from 20 to 120 gives a margin of 5, so the values from 25 to 115 set the scale.
    const double margin = span ? 0.05 * (trailEnd - trailStart) : 0;
    std::vector<double> v;
    for (size_t k = 0; k < along.size() && k < values.size(); ++k)
        if (std::isfinite(values[k]) && (!span || (along[k] >= trailStart + margin && along[k] <= trailEnd - margin)))
            v.push_back(values[k]);
    // No value to go by, for instance with a trail outside the lane's rows: any span that is not
    // zero will do.
    if (v.empty()) return {0, 1};
    const double lo = numerics::RankValue(v, 0.005), hi = numerics::RankValue(v, 0.995);
    // Equal values would give a range of 0 and a division by zero in Axes::Y; the least range
    // grows with the level, 1e-7 for a level of 100.
    const double range = std::max(hi - lo, 1e-9 * std::max(std::abs(hi), 1e-30));
    // More room above than below, because the caption runs along the lane's top: values from 100
    // to 200 give a scale from 85 to 260.
    return {lo - 0.15 * range, hi + 0.6 * range};
}

// Lays the picture out from top to bottom. The heights are fixed and only the optional parts
// change them, so `width` stretches the plots sideways alone.
QImage RenderFitPicture(const FitPictureInput& in, int width)
{
    // Narrower pictures would leave no room for the title lines and four close views.
    width = std::max(width, 800);
    const FitResult& fit = *in.fit;
    const TimeAxis time = TimeAxisOf(in);
    const bool utc = time.perRow > 0;
    const int headingShift = in.heading.empty() ? 0 : 20; // pixels, the heading's line
    // The 18 pixels make room for the row labels, which move above the plot when UTC runs below
    // it.
    const int titleHeight = 104 + headingShift + (utc ? 18 : 0);
    const int wholeHeight = 250, wholeResidualHeight = 70;
    const int zoomHeight = 230, zoomResidualHeight = 70;
    const int legendHeight = 28;
    const int laneHeight = in.comparison ? 84 : 0;  // pixels, with its gap above
    // The 40 holds the axis labels under the upper panels, the 38 the text above the close views
    // and the 36 the row labels below them. Without heading, UTC or comparison the sum is 866.
    // zoomTop further down repeats the first part of this sum, so the two must change together.
    const int height = titleHeight + wholeHeight + wholeResidualHeight + laneHeight + 40 + 38 + zoomHeight +
                       zoomResidualHeight + 36 + legendHeight;
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(kBackground);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font = painter.font();

    // Title: the file and the verdict, the times, the levels and the noise.
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kText);
    QString verdict = fit.verdict == eventfit::Verdict::Marginal
                          ? QString::fromUtf8("Marginal: the probability's range straddles the threshold")
                      : fit.found ? QString::fromUtf8("Significant event found")
                                  : QString::fromUtf8("No significant event (best candidate shown)");
    // Added after whichever verdict was chosen; a marginal result takes precedence over found or
    // not found.
    if (!in.verdictNote.empty()) verdict += QString::fromUtf8(", ") + QString::fromStdString(in.verdictNote);
    painter.drawText(QRectF(14, 6, width - 28, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(in.name) + QString::fromUtf8("  \u2014  ") + verdict +
                         QString::fromUtf8(",  false-alarm probability ") +
                         QString::fromStdString(fitcommand::ProbabilityText(fit.falseAlarmProbability)));
    font.setBold(false);
    font.setPixelSize(13);
    painter.setFont(font);
    if (!in.heading.empty())
        painter.drawText(QRectF(14, 30, width - 28, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(in.heading));
    QString line2;
    if (in.times) {
        const eventfit::FittedTimes& t = *in.times;
        // Each time with its own date: the mid-time's, and D's or R's where midnight
        // falls between them and it.
        const std::string midDate = eventfit::DateOfTime(in.eventDate, t.mid.seconds.value);
        // Example: with the disappearance before midnight and the mid-time after it, only the
        // disappearance gets a date in front; the date of the mid-time stands once at the end of
        // the line.
        const auto clock = [&](const eventfit::TimeEstimate& e) {
            const std::string date = eventfit::DateOfTime(in.eventDate, e.seconds.value);
            return QString::fromStdString(date != midDate ? date + " " + e.utc : e.utc);
        };
        line2 = QString::fromUtf8("D ") +
                Plus(clock(t.disappearance), t.disappearance.seconds.sigma, 3, " s") +
                QString::fromUtf8("    R ") +
                Plus(clock(t.reappearance), t.reappearance.seconds.sigma, 3, " s") +
                QString::fromUtf8("    duration ") +
                Plus(Text("%.3f", t.duration.value), t.duration.sigma, 3, " s") +
                QString::fromUtf8("    mid ") + QString::fromStdString(t.mid.utc) +
                QString::fromUtf8(" UTC") +
                (midDate.empty() ? QString()
                                 : QString::fromUtf8("  ") + QString::fromStdString(midDate));
    } else {
        line2 = QString::fromUtf8("rows:  D ") +
                Plus(Text("%.2f", fit.edges[1].value), fit.edges[1].sigma, 2, "") +
                QString::fromUtf8("    R ") +
                Plus(Text("%.2f", fit.edges[2].value), fit.edges[2].sigma, 2, "") +
                QString::fromUtf8("    trail ") + Text("%.2f", fit.edges[0].value) +
                QString::fromUtf8(" to ") + Text("%.2f", fit.edges[3].value) +
                QString::fromUtf8("    (no exposure times)");
    }
    painter.drawText(QRectF(14, 32 + headingShift, width - 28, 20), Qt::AlignLeft | Qt::AlignVCenter, line2);
    // A magnitude drop that is not finite is written as "total", since a number would have no
    // meaning there.
    const QString line3 =
        QString::fromUtf8("DNR ") + Text("%.1f", fit.dnr) +
        QString::fromUtf8("    magnitude drop ") +
        (std::isfinite(fit.magDrop) ? Text("%.2f", fit.magDrop) : QString::fromUtf8("total")) +
        QString::fromUtf8("    levels ") + Text("%.1f", fit.offLevel) + QString::fromUtf8(" / ") +
        Text("%.1f", fit.brightLevel) + QString::fromUtf8(" / ") + Text("%.1f", fit.dimLevel) +
        QString::fromUtf8(" (off trail / bright / dim)    blur FWHM ") +
        Text("%.2f", fit.blurFwhm) + QString::fromUtf8(" samples    noise ") +
        Text("%.4g", fit.noiseBright) + QString::fromUtf8(" / ") + Text("%.4g", fit.noiseDim) +
        QString::fromUtf8(" per sample, correlation ") + Text("%.2f", fit.noiseCorrelation);
    painter.setPen(kMuted);
    painter.drawText(QRectF(14, 54 + headingShift, width - 28, 20), Qt::AlignLeft | Qt::AlignVCenter, line3);
    painter.drawText(QRectF(14, 76 + headingShift, width - 28, 20), Qt::AlignLeft | Qt::AlignVCenter, OthersLine(in));

    // The left margin holds the value labels, which begin 66 pixels from the frame, and the
    // upright axis titles around x = 16.
    const double left = 84, right = width - 18.0;
    const double n = static_cast<double>(in.profile.size());

    // The whole profile, and its residuals below.
    {
        Axes ax;
        // Half a row beyond the first and last sample, so that their dots are not cut in two. An
        // empty profile still gets the span from -0.5 to 0.5, which keeps Axes::X from dividing by
        // zero.
        ax.a0 = -0.5;
        ax.a1 = std::max(n - 0.5, 0.5);
        ax.plot = QRectF(left, titleHeight, right - left, wholeHeight);
        std::tie(ax.lo, ax.hi) = Range(in.profile, fit.model, ax.a0, ax.a1);
        // The order sets what lies on top: frame, bands, curves, and the outlier crosses last so
        // that no line hides them.
        DrawFrame(painter, ax, false, true, 5);
        DrawEdges(painter, ax, fit);
        DrawSecondary(painter, ax, fit);
        DrawCurves(painter, ax, in.profile, fit.model);
        DrawOutliers(painter, ax, fit, in.profile);
        Axes res = ax;
        const double reach = ResidualReach(fit);
        res.lo = -reach;
        res.hi = reach;
        res.plot = QRectF(left, titleHeight + wholeHeight + 4, right - left, wholeResidualHeight);
        // Row labels belong under the lowest panel only, so they are left out here when a
        // comparison lane follows or when UTC takes their place.
        DrawFrame(painter, res, !utc && !in.comparison, true, 2);
        DrawResiduals(painter, res, fit);
        Axes lowest = res;  // the panel the time or row labels go under
        if (in.comparison) {
            // Keeps the rows of `res`, so that a moment in the lane stands right under the same
            // moment in the profile.
            lowest.plot = QRectF(left, res.plot.bottom() + 4, right - left, laneHeight - 4);
            std::tie(lowest.lo, lowest.hi) =
                LaneScale(in.comparison->rows, in.comparison->values, fit.edges[0].value, fit.edges[3].value);
            DrawComparisonLane(painter, lowest, *in.comparison, !utc);
        }
        // The times go under the lowest panel, the rows above the uppermost one, so each axis has
        // a side to itself.
        if (utc) {
            DrawTimeLabels(painter, lowest, lowest.plot.bottom() + 3, time);
            DrawRowLabelsAbove(painter, ax);
        }
        // The panels have changed the painter's font since the title, so it is set again for the
        // axis titles.
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(kMuted);
        painter.drawText(QRectF(left, lowest.plot.bottom() + 16, right - left, 16), Qt::AlignCenter,
                         utc ? QString::fromUtf8("UTC, from the fit's times (rows above: 0 is the profile's first line)")
                             : QString::fromUtf8("row (0 is the profile's first line)"));
        // Moves the origin to the middle of the panel's height and turns it, so the text box
        // centred on zero reads upward. The restore is needed before anything else is placed.
        painter.save();
        painter.translate(16, ax.plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-80, -8, 160, 16), Qt::AlignCenter, QString::fromUtf8("intensity"));
        painter.restore();
        painter.save();
        painter.translate(16, res.plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRectF(-60, -8, 120, 16), Qt::AlignCenter, QString::fromUtf8("residual"));
        painter.restore();
    }

    // A close view of each edge, 95 % interval shaded, residuals below.
    const double zoomTop = titleHeight + wholeHeight + wholeResidualHeight + laneHeight + 40 + 38;
    // The height passed covers the curves alone; the residual panels are drawn below that area.
    DrawCloseViews(painter, in, QRectF(left, zoomTop, right - left, zoomHeight), zoomResidualHeight);
    DrawLegend(painter, fit, left, height - legendHeight / 2.0 - 4);
    // Painting has to end before the image is handed back, since the painter still refers to it.
    painter.end();
    return picture;
}

// Encodes in memory and returns an empty string when that fails. The length is passed along
// because PNG data contains zero bytes.
std::string FitPicturePng(const FitPictureInput& input, int width)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!RenderFitPicture(input, width).save(&buffer, "PNG")) return {};
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Returns an empty string on success, otherwise one line that names the file and the problem. The
// picture is finished before the disk is touched, so a failure to make it leaves an existing file
// alone.
std::string WriteFitPicture(const std::filesystem::path& png, const FitPictureInput& input,
                            int width)
{
    const std::string bytes = FitPicturePng(input, width);
    if (bytes.empty()) return png.string() + ": the picture cannot be made";
    const std::string why = fileio::WriteReplacing(png, bytes);
    return why.empty() ? std::string() : png.string() + ": the picture cannot be written there (" + why + ")";
}

}  // namespace lumentrace::fitfigure
