#pragma once
// The extracted profile below the image: intensity against image column (or row), with
// the trail's start and end marked.

#include <QWidget>
#include <array>
#include <utility>
#include <vector>

namespace lumentrace::trailui {

class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent = nullptr);

    // One point a sample: along-trail coordinate (FITS pixels) and intensity (image
    // units); start and end are along-trail coordinates, NaN when unknown.
    void SetProfile(std::vector<double> along, std::vector<double> intensity, double start,
                    double end, QString axisName);
    void Clear();

    // The event fit over the profile: the model per sample (at the profile's along
    // coordinates), the four edges' 95 % intervals shaded (along coordinates, low < high),
    // and a comparison star's profile, scaled to the target's level and aligned in time,
    // drawn beneath the target's.
    struct Fit {
        std::vector<double> model;
        std::array<std::pair<double, double>, 4> intervals95{};
        std::vector<double> comparisonAlong;
        std::vector<double> comparison;
    };
    void SetFit(Fit fit);
    const Fit& FitShown() const { return fit_; }

    const std::vector<double>& Along() const { return along_; }
    const std::vector<double>& Intensity() const { return intensity_; }
    double Start() const { return start_; }
    double End() const { return end_; }
    // The plot area inside the axes, widget pixels.
    QRectF PlotArea() const;

    QSize sizeHint() const override { return {900, 220}; }
    QSize minimumSizeHint() const override { return {300, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Widget x of an along-trail coordinate in the plot area `area`.
    double XOf(const QRectF& area, double along) const;

    std::vector<double> along_;
    std::vector<double> intensity_;
    double start_ = 0;
    double end_ = 0;
    double xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1;
    QString axisName_;
    Fit fit_;
};

// Round tick values covering [low, high], about `count` of them.
std::vector<double> NiceTicks(double low, double high, int count);

} // namespace lumentrace::trailui
