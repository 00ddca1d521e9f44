#include "trailui/profile_plot.h"

#include <QPainter>

namespace lumentrace::trailui {

ProfilePlot::ProfilePlot(QWidget* parent) : QWidget(parent)
{
    setObjectName("profilePlot");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void ProfilePlot::SetProfile(trailpicture::ProfileCurve curve)
{
    curve_ = std::move(curve);
    curve_.intensity.resize(curve_.along.size());
    update();
}

void ProfilePlot::Clear()
{
    SetProfile({});
}

QRectF ProfilePlot::PlotArea() const
{
    return trailpicture::ProfileArea(rect(), QFontMetricsF(font()));
}

void ProfilePlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (curve_.along.empty()) {
        p.setPen(QColor(120, 120, 120));
        p.drawText(rect(), Qt::AlignCenter, tr("Click on a trail to extract its profile."));
        return;
    }
    trailpicture::DrawProfile(p, rect(), curve_);
}

} // namespace lumentrace::trailui
