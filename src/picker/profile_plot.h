#pragma once
// The extracted profile below the image, drawn as the report picture draws it
// (trailfigure/profile_drawing.h).

#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "trailfigure/profile_drawing.h"

namespace lumentrace::picker {

class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent = nullptr);

    void SetProfile(trailfigure::ProfileCurve curve);
    void Clear();

    // The event fit over the profile: the model per sample (at the profile's along
    // coordinates), the four edges' 95 % intervals shaded (along coordinates, low < high),
    // and a comparison star's profile, scaled to the target's level and aligned in time,
    // drawn beneath the target's. A new profile takes it away.
    struct Fit {
        std::vector<double> model;
        std::array<std::pair<double, double>, 4> intervals95{};
        // The secondary events' spans, from the first edge's 95 % low to the last's high
        // (along coordinates), shaded as the edges are.
        std::vector<std::pair<double, double>> secondary;
        std::vector<double> comparisonAlong;
        std::vector<double> comparison;
    };
    void SetFit(Fit fit);
    const Fit& FitShown() const { return fit_; }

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
    trailfigure::ProfileCurve curve_;
    Fit fit_;
};

} // namespace lumentrace::picker
