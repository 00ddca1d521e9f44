#include "picker/profile_plot.h"

#include <QPainter>

namespace lumentrace::picker {

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent)
{
    setObjectName("profilePlot");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void ProfilePlot::SetProfile(trailfigure::ProfileCurve curve)
{
    fit_ = {};  // a fit belongs to the profile it was made of
    curve_ = std::move(curve);
    curve_.intensity.resize(curve_.along.size());
    update();
}

void ProfilePlot::SetFit(Fit fit)
{
    fit_ = std::move(fit);
    curve_.model = fit_.model;
    curve_.shaded.assign(fit_.model.empty() ? 0 : fit_.intervals95.size(), {});
    for (size_t i = 0; i < curve_.shaded.size(); ++i) curve_.shaded[i] = fit_.intervals95[i];
    if (!fit_.model.empty()) curve_.shaded.insert(curve_.shaded.end(), fit_.secondary.begin(), fit_.secondary.end());
    curve_.beneathAlong = fit_.comparisonAlong;
    curve_.beneath = fit_.comparison;
    update();
}

void ProfilePlot::Clear()
{
    SetProfile({});
}

QRectF ProfilePlot::PlotArea() const
{
    return trailfigure::ProfileArea(rect(), QFontMetricsF(font()));
}

void ProfilePlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (curve_.along.empty()) {
        p.setPen(QColor(120, 120, 120));
        p.drawText(rect(), Qt::AlignCenter, tr("Click on a trail to extract its profile."));
        return;
    }
    trailfigure::DrawProfile(p, rect(), curve_);
}

} // namespace lumentrace::picker
