#include "trailui/profile_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace lumentrace::trailui {

std::vector<double> NiceTicks(double low, double high, int count)
{
    std::vector<double> ticks;
    if (!(high > low) || count < 1 || !std::isfinite(high - low)) return ticks;
    const double raw = (high - low) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw) break;
    }
    for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step)
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent)
{
    setObjectName("profilePlot");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void ProfilePlot::SetProfile(std::vector<double> along, std::vector<double> intensity, double start,
                             double end, QString axisName)
{
    along_ = std::move(along);
    intensity_ = std::move(intensity);
    fit_ = {};  // a fit belongs to the profile it was made of
    intensity_.resize(along_.size());
    start_ = start;
    end_ = end;
    axisName_ = std::move(axisName);
    xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1;
    if (!along_.empty()) {
        const auto [lo, hi] = std::minmax_element(along_.begin(), along_.end());
        xMin_ = *lo;
        xMax_ = std::max(*hi, *lo + 1);
        double yLo = INFINITY, yHi = -INFINITY;
        for (double v : intensity_)
            if (std::isfinite(v)) yLo = std::min(yLo, v), yHi = std::max(yHi, v);
        if (yLo <= yHi) {
            const double pad = std::max((yHi - yLo) * 0.06, 1e-9);
            yMin_ = std::min(yLo - pad, 0.0);
            yMax_ = yHi + pad;
        }
    }
    update();
}

void ProfilePlot::Clear()
{
    SetProfile({}, {}, NAN, NAN, {});
}

QRectF ProfilePlot::PlotArea() const
{
    const QFontMetrics fm(font());
    const double left = fm.horizontalAdvance("-0000000") + 14 + fm.height();
    return QRectF(left, 10, std::max(10.0, width() - left - 16),
                  std::max(10.0, height() - 10 - 2.6 * fm.height()));
}

double ProfilePlot::XOf(const QRectF& area, double along) const
{
    return area.left() + (along - xMin_) / (xMax_ - xMin_) * area.width();
}

void ProfilePlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = PlotArea();
    const QFontMetrics fm(font());
    // The area once a paint: it measures the font, too dear for each of 4097 samples.
    auto xOf = [&](double along) { return XOf(area, along); };
    auto yOf = [&](double v) {
        return area.bottom() - (v - yMin_) / (yMax_ - yMin_) * area.height();
    };

    if (along_.empty()) {
        p.setPen(QColor(120, 120, 120));
        p.drawText(rect(), Qt::AlignCenter, tr("Click on a trail to extract its profile."));
        return;
    }

    // Grid and tick labels.
    p.setPen(QColor(228, 228, 228));
    const auto xTicks = NiceTicks(xMin_, xMax_, std::max(2, static_cast<int>(area.width() / 90)));
    const auto yTicks = NiceTicks(yMin_, yMax_, std::max(2, static_cast<int>(area.height() / 40)));
    for (double t : xTicks)
        p.drawLine(QPointF(xOf(t), area.top()), QPointF(xOf(t), area.bottom()));
    for (double t : yTicks)
        p.drawLine(QPointF(area.left(), yOf(t)), QPointF(area.right(), yOf(t)));
    p.setPen(QColor(60, 60, 60));
    for (double t : xTicks)
        p.drawText(QRectF(xOf(t) - 40, area.bottom() + 3, 80, fm.height()), Qt::AlignHCenter,
                   QString::number(t, 'g', 6));
    for (double t : yTicks)
        p.drawText(QRectF(fm.height(), yOf(t) - fm.height() / 2.0, area.left() - 6 - fm.height(),
                          fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(t, 'g', 5));
    p.drawText(QRectF(area.left(), area.bottom() + 3 + fm.height(), area.width(), fm.height()),
               Qt::AlignHCenter, axisName_);
    p.save();
    p.translate(fm.height() / 2.0 + 4, area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-area.height() / 2, -fm.height() / 2.0, area.height(), fm.height()),
               Qt::AlignHCenter, tr("intensity (image units)"));
    p.restore();
    p.setPen(QColor(150, 150, 150));
    p.drawRect(area);

    // Start and end of the trail.
    QPen mark(QColor(214, 96, 0), 1.5, Qt::DashLine);
    p.setPen(mark);
    for (double m : {start_, end_})
        if (std::isfinite(m))
            p.drawLine(QPointF(xOf(m), area.top()), QPointF(xOf(m), area.bottom()));

    p.setClipRect(area);
    auto curve = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
        QPainterPath path;
        bool pen = false;
        for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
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
    // The edges' 95 % intervals, shaded at least a pixel wide so that a sharp edge shows.
    if (!fit_.model.empty())
        for (const auto& [low, high] : fit_.intervals95) {
            const double x0 = xOf(low), x1 = xOf(high);
            const double middle = 0.5 * (x0 + x1), half = std::max(1.0, 0.5 * std::fabs(x1 - x0));
            p.fillRect(QRectF(middle - half, area.top(), 2 * half, area.height()),
                       QColor(255, 170, 60, 90));
        }
    if (!fit_.comparison.empty()) {
        p.setPen(QPen(QColor(220, 60, 220, 170), 1));
        p.drawPath(curve(fit_.comparisonAlong, fit_.comparison));
    }
    p.setPen(QPen(QColor(20, 70, 160), 1.2));
    p.drawPath(curve(along_, intensity_));
    if (!fit_.model.empty()) {
        p.setPen(QPen(QColor(210, 40, 30), 1.4));
        p.drawPath(curve(along_, fit_.model));
    }
}

void ProfilePlot::SetFit(Fit fit)
{
    fit_ = std::move(fit);
    update();
}

} // namespace lumentrace::trailui
