/*
 * Draws a greyscale image in a widget and turns mouse input into zooming, panning and picked
 * points. SetImage and SetStretchSlider rebuild the grey pixels and their halved copies through
 * Render; painting, zooming and panning reuse those and change only the position and scale held in
 * view_. Overlays stay in image coordinates and are mapped through view_ at each paint, so they
 * follow the image. Press, move and release share pressed_ and dragging_ to tell a drag, which
 * pans, from a click, which calls onPick or onPickComparison.
 */
#include "picker/image_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace lumentrace::picker {

namespace {

// A drag shorter than this (widget pixels) is still a click.
constexpr double kClickSlack = 4.0;
// Zoom per wheel notch (120 eighths of a degree).
constexpr double kZoomPerNotch = 1.25;

Point ToPoint(QPointF p)
{
    return {p.x(), p.y()};
}

// Half the size (rounded up), each pixel the mean of the 2 × 2 it covers; at an odd edge
// the mean of the pixels there are.
QImage Halved(const QImage& grey)
{
    const int w = (grey.width() + 1) / 2;
    const int h = (grey.height() + 1) / 2;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uchar* a = grey.constScanLine(2 * y);
        // At an odd height the last output row has no second source row, so b falls back on the
        // row a has: with 5 rows, y = 2 reads row 4 and min(5, 4) = 4. Without this the read would
        // pass the image's end.
        const uchar* b = grey.constScanLine(std::min(2 * y + 1, grey.height() - 1));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int x1 = std::min(2 * x + 1, grey.width() - 1);
            // The + 2 rounds to the nearest value: 10, 11, 11 and 11 sum to 43, and 45 / 4 gives
            // 11 where 43 / 4 would give 10.
            line[x] = static_cast<uchar>((a[2 * x] + a[x1] + b[2 * x] + b[x1] + 2) / 4);
        }
    }
    return out;
}

} // namespace

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("imageView");
    // Without tracking, Qt sends moves only while a button is held, and onPointer would stay
    // silent as the pointer hovers.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
    setCursor(Qt::CrossCursor);
}

void ImageWidget::SetImage(std::shared_ptr<const trail::Image> image)
{
    image_ = std::move(image);
    hasOverlay_ = false;
    if (image_) {
        // The levels come from the whole image and must be set before Render, which maps each
        // pixel through them.
        stretch_.SetLevels(MeasureLevels(image_->pixels));
        view_.Reset(image_->width, image_->height, width(), height());
    } else {
        view_.Reset(0, 0, width(), height());
    }
    Render();
    update();
}

void ImageWidget::SetStretchSlider(int slider)
{
    if (slider == stretch_.Slider()) return;
    stretch_.SetSlider(slider);
    Render();
    update();
}

void ImageWidget::SetOverlay(const TrailOverlay& overlay)
{
    overlay_ = overlay;
    hasOverlay_ = true;
    update();
}

void ImageWidget::ClearOverlay()
{
    hasOverlay_ = false;
    comparison_.reset();
    update();
}

void ImageWidget::SetComparisonOverlay(const std::optional<TrailOverlay>& overlay)
{
    comparison_ = overlay;
    update();
}

void ImageWidget::FitView()
{
    view_.Fit();
    update();
}

void ImageWidget::Render()
{
    reduced_.clear();
    if (!image_ || image_->width <= 0 || image_->height <= 0) {
        rendered_ = QImage();
        return;
    }
    const int w = image_->width;
    const int h = image_->height;
    rendered_ = QImage(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        // FITS counts rows from the bottom and QImage from the top, so source row 0 goes to line h
        // - 1.
        uchar* line = rendered_.scanLine(h - 1 - y);
        const float* source =
            image_->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x)
            line[x] = stretch_.Grey(source[x]);
    }
    // Down to 64 pixels a side, less than any view shrinks an image to.
    for (const QImage* level = &rendered_; std::max(level->width(), level->height()) > 64;
         level = &reduced_.back())
        reduced_.push_back(Halved(*level));
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(32, 32, 36));
    if (rendered_.isNull()) {
        p.setPen(QColor(190, 190, 190));
        p.drawText(rect(), Qt::AlignCenter,
                   tr("Open a FITS image (File > Open, or drop it here),\nthen click on a trail."));
        return;
    }
    // Shrunk, the view draws the reduction with pixels no smaller than half a widget
    // pixel, smoothed; zoomed in, image pixels stay square blocks.
    const double scale = view_.Scale();
    // Level 0 is rendered_ and level n is reduced_[n - 1]. At scale 0.2 the products 0.4 and 0.8
    // pass the test and 1.6 stops it, so level 2 is drawn, its pixels 0.8 widget pixels wide.
    size_t level = 0;
    while (level < reduced_.size() && scale * static_cast<double>(2u << level) <= 1)
        ++level;
    const QImage& shown = level == 0 ? rendered_ : reduced_[level - 1];
    const double imagePixels = static_cast<double>(1u << level); // a side, per shown pixel
    const Point origin = view_.Origin();
    // The size comes from the reduction, not from the image: 5 pixels halve to 3, drawn 6 image
    // pixels wide, so that each full block stays over the pixels it averages.
    const QRectF target(origin.x, origin.y, shown.width() * imagePixels * scale,
                        shown.height() * imagePixels * scale);
    p.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    p.drawImage(target, shown);
    if (hasOverlay_) DrawOverlay(p);
    if (comparison_) {
        // Its aperture's edges and line in magenta, apart from the target's green and orange.
        const TrailOverlay& c = *comparison_;
        // The fitted line gives the across coordinate from the along one; a vertical trail swaps
        // the two into x and y.
        auto at = [&](double along, double offset) {
            const double across = c.intercept + c.slope * along + offset;
            const Point w = view_.ToWidget(c.vertical ? Point{across, along} : Point{along, across});
            return QPointF(w.x, w.y);
        };
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(240, 80, 240, 220), 1));
        for (const double edge : {-c.halfWidth, c.halfWidth})
            p.drawLine(at(c.first - 0.5, edge), at(c.last + 0.5, edge));
        p.setPen(QPen(QColor(240, 80, 240, 150), 1, Qt::DotLine));
        p.drawLine(at(c.first - 0.5, 0), at(c.last + 0.5, 0));
    }
}

void ImageWidget::DrawOverlay(QPainter& p) const
{
    DrawTrailOverlay(p, overlay_, [this](double x, double y) {
        const Point w = view_.ToWidget({x, y});
        return QPointF(w.x, w.y);
    }, tr("start"), tr("end"));
}

void ImageWidget::resizeEvent(QResizeEvent*)
{
    view_.Resize(width(), height());
}

void ImageWidget::wheelEvent(QWheelEvent* event)
{
    // Fine wheels send parts of a notch: a delta of 60 is half a notch and zooms by the root of
    // 1.25, about 1.118. A negative delta zooms out.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0 && view_.HasImage()) {
        view_.ZoomAt(ToPoint(event->position()), std::pow(kZoomPerNotch, notches));
        update();
    }
    event->accept();
}

void ImageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        dragging_ = false;
        pressAt_ = lastDrag_ = event->position();
    } else if (event->button() == Qt::RightButton && view_.HasImage()) {
        FitView(); // a right click shows the whole image again
    }
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_ && QLineF(pressAt_, at).length() > kClickSlack) {
            dragging_ = true;
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) {
            // lastDrag_ still holds the press point when the slack is first passed, so the first
            // pan makes up for those pixels too.
            view_.Pan(at.x() - lastDrag_.x(), at.y() - lastDrag_.y());
            lastDrag_ = at;
            update();
        }
    }
    if (onPointer) {
        int column = 0, row = 0;
        const bool on = image_ && view_.PixelAt(ToPoint(at), column, row);
        onPointer(on, column, row);
    }
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    // Once past the slack, a drag ends without a pick even if it returns to the press point.
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::CrossCursor);
        return;
    }
    const bool comparison = event->modifiers().testFlag(Qt::ShiftModifier);
    const auto& pick = comparison ? onPickComparison : onPick;
    if (image_ && pick) {
        int column = 0, row = 0;
        if (view_.PixelAt(ToPoint(event->position()), column, row))
            pick(view_.ToImage(ToPoint(event->position())));
    }
}

void ImageWidget::leaveEvent(QEvent*)
{
    if (onPointer) onPointer(false, 0, 0);
}

} // namespace lumentrace::picker
