#pragma once
// The picker's image: contrast-stretched pixels, wheel zoom around the pointer, drag to
// pan, a click to pick a trail, and the found trail drawn over it.

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "trail/trail.h"
#include "picker/image_view.h"
#include "trailfigure/overlay.h"
#include "trailfigure/stretch.h"

namespace lumentrace::picker {

using trailfigure::ContrastStretch;
using trailfigure::TrailOverlay;
using trailfigure::MeasureLevels;
using trailfigure::StretchLevels;

class ImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent = nullptr);

    // Shares the read image's pixels, so that a large image is held once.
    void SetImage(std::shared_ptr<const trail::Image> image);
    const trail::Image* Image() const { return image_.get(); }
    void SetStretchSlider(int slider);
    const ContrastStretch& Stretch() const { return stretch_; }
    void SetOverlay(const TrailOverlay& overlay);
    void ClearOverlay();
    bool HasOverlay() const { return hasOverlay_; }
    const TrailOverlay& Overlay() const { return overlay_; }
    // The comparison star's aperture, drawn in a colour of its own; none to remove it.
    void SetComparisonOverlay(const std::optional<TrailOverlay>& overlay);
    const std::optional<TrailOverlay>& ComparisonOverlay() const { return comparison_; }
    const ImageView& View() const { return view_; }
    void FitView();

    // A click (press and release without a drag) at image coordinates, FITS counting.
    std::function<void(Point image)> onPick;
    // The same with Shift held: a point on a comparison star's trail.
    std::function<void(Point image)> onPickComparison;
    // The pointer moved: the pixel under it, or false when off the image.
    std::function<void(bool onImage, int column, int row)> onPointer;

    QSize sizeHint() const override { return {900, 420}; }
    QSize minimumSizeHint() const override { return {240, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Render();
    void DrawOverlay(QPainter& painter) const;

    std::shared_ptr<const trail::Image> image_;
    QImage rendered_; // one grey pixel per image pixel, top row = last FITS row
    // rendered_ halved again and again by 2 × 2 means: element k holds 2^(k+1) image
    // pixels a side per pixel, so that a view shrunk far shows every pixel's share, not
    // one pixel in many.
    std::vector<QImage> reduced_;
    ContrastStretch stretch_;
    ImageView view_;
    TrailOverlay overlay_;
    bool hasOverlay_ = false;
    std::optional<TrailOverlay> comparison_;
    QPointF pressAt_;
    QPointF lastDrag_;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace lumentrace::picker
