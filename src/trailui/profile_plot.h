#pragma once
// The extracted profile below the image, drawn as the report picture draws it
// (trailpicture/profile_drawing.h).

#include <QWidget>
#include <vector>

#include "trailpicture/profile_drawing.h"

namespace lumentrace::trailui {

class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent = nullptr);

    void SetProfile(trailpicture::ProfileCurve curve);
    void Clear();

    const std::vector<double>& Along() const { return curve_.along; }
    const std::vector<double>& Intensity() const { return curve_.intensity; }
    double Start() const { return curve_.start; }
    double End() const { return curve_.end; }
    // The plot area inside the axes, widget pixels.
    QRectF PlotArea() const;

    QSize sizeHint() const override { return {900, 220}; }
    QSize minimumSizeHint() const override { return {300, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    trailpicture::ProfileCurve curve_;
};

} // namespace lumentrace::trailui
